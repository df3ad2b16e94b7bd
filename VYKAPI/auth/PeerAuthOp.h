#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/auth/AuthSession.h"
#include "VYKAPI/auth/PeerAuthClient.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/requests/ServerOp.h"

namespace VYKAPI {

// Connects a socket to a server and, for auth types other than 0, proves the login
// certificate to it; for auth types 1 and 2 the socket then carries a CryptTransform
// with the new session. A certificate that is about to expire is renewed first, and a
// server that refuses the certificate (-4, -19) gets one more exchange with a freshly
// fetched one.
class PeerAuthOp : public ServerOp {
public:
    // Margins in seconds: below the first a certificate is renewed before use; below
    // the second (asynchronous runs) a renewal starts while the old one is still used.
    static constexpr int32_t kExpiredMarginSeconds = 30;
    static constexpr int32_t kRenewMarginSeconds = 120;

    PeerAuthOp(const NetAddress& server, AuthContext* context, int authType, BlockingSocket* socket,
               bool sendSecondFormCertificate);
    ~PeerAuthOp() override;
    void RunHook() override;
    bool OnTrackedOpDone(AsyncOp* child, uint32_t tag) override;

    // After the run: the session made for auth types 1 and 2 (none otherwise).
    AuthSessionPtr GetSession() const { return mClient.GetSession(); }
    // The outcome of the certificate fetch this run made or waited for; read after
    // WS_PeerAuth_GetCertFailure.
    StatusCode GetCertStatus() const { return mCertStatus; }
    const NetAddress& GetServer() const { return mServer; }

private:
    void RunBlocking();
    void RunAsynchronous();
    // Blocking: one connect and authentication request; the reply's verdict.
    StatusCode BlockingFirstPass();
    void RequestCertificate();
    void RestartExchange();
    void StartExchange();
    void QueueSendAndReceive(ByteBuffer* frame);
    void OnCertificateWaiterDone(AsyncOp* waiter);
    void OnReply(ByteBuffer* reply);
    void Succeed();

    NetAddress mServer;
    StatusCode mCertStatus = WS_None;
    AuthPeerDataPtr mPeerData;
    PeerAuthClient mClient;
    AuthContextPtr mContext;
};

} // namespace VYKAPI
