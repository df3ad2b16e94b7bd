#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/requests/ConnectionSession.h"
#include "VYKAPI/requests/ServerContext.h"
#include "VYKAPI/requests/ServerOp.h"

namespace VYKAPI {

// A request/reply exchange with one of a list of equivalent servers: one connection
// per attempt, failover to the next server when one does not answer properly. A
// subclass builds its messages in GetNextRequest and judges the replies in
// CheckResponse; the base class sends the request set by the caller and takes the
// first reply as the result.
class ServerRequestOp : public ServerOp {
public:
    // Each phase of an attempt (connect, send, receive) gets this long by default.
    static constexpr uint32_t kRequestPhaseTimeoutMs = 20000;

    explicit ServerRequestOp(ServerContext* serverContext = nullptr);
    ~ServerRequestOp() override;
    void RunHook() override;
    void CleanupHook() override;
    bool OnTrackedOpDone(AsyncOp* child, uint32_t tag) override;
    // Stores the next frame in the request field and returns WS_ServerReq_Send (send
    // it and ask again) or WS_ServerReq_Recv (send it, then wait for a reply).
    virtual StatusCode GetNextRequest();
    // Judges the reply field: 0 or a final status ends the operation;
    // WS_ServerReq_Recv, _Send, _TryNextServer and _ExitCommunicationLoop steer the
    // exchange. May throw ReadBufferException for a reply too short to read.
    virtual StatusCode CheckResponse();
    // Called before every attempt so that partial results of a failed server go.
    virtual void ResetForServer();

    void SetServerContext(ServerContext* context) { mServerContext = context; }
    ServerContextPtr GetServerContext() const { return mServerContext; }
    // The frame that the base class sends (length field included).
    void SetRequest(ByteBuffer* request) { mRequest = request; }
    SmartPtr<ByteBuffer> GetReply() const { return mReply; }
    // The certificate fetch's status when peer authentication could not get one.
    StatusCode GetCertFailureDetail() const { return mCertFailureDetail; }
    // The server of the current (or last) attempt.
    const NetAddress& GetServer() const { return mServer; }

protected:
    // Records this attempt's failure for the final verdict.
    void RecordServerError(StatusCode status);
    // For a reply whose header does not match: records WS_ServerReq_InvalidReplyHeader
    // and returns WS_ServerReq_TryNextServer.
    StatusCode InvalidReplyHeader();
    // Ends the operation with the status (and hands a reusable session back).
    void FinishRequest(StatusCode status);

    SmartPtr<ByteBuffer> mRequest;
    SmartPtr<ByteBuffer> mReply;

private:
    // Asynchronous mode: peer authentication of the current attempt has ended.
    void OnPeerAuthDone(AsyncOp* child);
    // Peer authentication could not get a certificate: no other server can do better.
    void FinishWithCertFailure(StatusCode certStatus);
    bool TryNextServer();
    bool ConnectStep();
    bool AuthenticateStep();
    StatusCode SendRequests();
    StatusCode ReceiveReply();
    // The verdict on the reply just received, the same in both modes: a session-expired
    // notice gives WS_ServerReq_SessionExpired; otherwise CheckResponse's, where a reply too
    // short to read is recorded as WS_ServerReq_UnpackFailure and abandons the server.
    StatusCode JudgeReply();
    // A session-expired notice on a connection opened with a cached session: the
    // next attempt goes to the same server with a fresh authentication.
    bool HandleSessionExpired();
    void QueueReceive();
    void DropSocket();
    // Lets go of closed sockets that nothing else holds any more.
    void ReleaseRetiredSockets();
    // Asynchronous mode: what follows a SendRequests that did not end in a receive.
    void AfterSendRequests(StatusCode result);

    std::vector<NetAddress> mServers;
    size_t mNextServer = 0;
    bool mAttempted = false;
    bool mCachedSessionInUse = false;
    bool mRetrySameServer = false;
    NetAddress mServer;
    // The session of the current connection (auth types 1 and 2).
    ConnectionSessionPtr mSession;
    StatusCode mCertFailureDetail = WS_None;
    bool mErrorsAllEqual = false;
    StatusCode mLastServerError = WS_None;
    ServerContextPtr mServerContext;
    // Closed sockets of abandoned attempts. Their cancelled operations still hold them
    // until the core has delivered those; a socket is let go only once this is the
    // last reference, so that it is never destroyed inside the core's queue (whose
    // lock would then be taken before the socket's, the reverse of Close).
    std::vector<SmartPtr<BlockingSocket>> mRetiredSockets;
};

} // namespace VYKAPI
