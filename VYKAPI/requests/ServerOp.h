#pragma once

#include <cstdint>

#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/core/AsyncOpWithTracker.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

class PeerAuthenticator;

// Base of every operation that talks to a server: the connection of the current
// attempt, how it is authenticated, and the per-phase time limits.
class ServerOp : public AsyncOpWithTracker {
public:
    // Tags under which children are tracked.
    static constexpr uint32_t kSocketOpTag = 1;
    static constexpr uint32_t kPeerAuthTag = 2;

    enum AuthType : int {
        AuthNone = 0,         // plain connection
        AuthReuseSession = 1, // authenticated; a session cached for the server is reused
        AuthNewSession = 2,   // authenticated with a new session for every connection
        AuthOnly = 3,         // authenticated, then the connection stays plain
    };

    // Limit of each phase (connect, send, receive) unless a subclass sets its own.
    static constexpr uint32_t kDefaultPhaseTimeoutMs = 60000;

    ServerOp() = default;
    ~ServerOp() override;
    void RunHook() override;
    // Kills every tracked child.
    void CleanupHook() override;
    bool OnTrackedOpDone(AsyncOp* child, uint32_t tag) override;

    // Identity, certificate and cached sessions of authenticated connections: the login's
    // AuthContext, seen through what a request needs of it.
    void SetAuthContext(PeerAuthenticator* context);
    PeerAuthenticator* GetAuthContext() const { return mAuthContext.get(); }
    void SetAuthType(int authType) { mAuthType = authType; }
    int GetAuthType() const { return mAuthType; }
    void SetLengthFieldSize(uint8_t size) { mLengthFieldSize = size; }
    uint8_t GetLengthFieldSize() const { return mLengthFieldSize; }
    void SetTimeouts(uint32_t connectMs, uint32_t sendMs, uint32_t receiveMs) {
        mConnectTimeout = connectMs;
        mSendTimeout = sendMs;
        mReceiveTimeout = receiveMs;
    }
    uint32_t GetConnectTimeout() const { return mConnectTimeout; }
    uint32_t GetSendTimeout() const { return mSendTimeout; }
    uint32_t GetReceiveTimeout() const { return mReceiveTimeout; }

protected:
    // Blocking mode: the smaller of the phase's own limit and what is left of the
    // whole operation's; asynchronous mode: the phase's own limit (the operation's
    // timer bounds the whole).
    uint32_t PhaseLimit(uint32_t phaseTimeoutMs);

    SmartPtr<BlockingSocket> mSocket;
    SmartPtr<PeerAuthenticator> mAuthContext;
    int mAuthType = AuthNone;
    uint8_t mLengthFieldSize = AsyncSocket::kDefaultLengthFieldSize;
    uint32_t mConnectTimeout = kDefaultPhaseTimeoutMs;
    uint32_t mSendTimeout = kDefaultPhaseTimeoutMs;
    uint32_t mReceiveTimeout = kDefaultPhaseTimeoutMs;
};

} // namespace VYKAPI
