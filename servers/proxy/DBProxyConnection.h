#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "servers/loop/Service.h"
#include "servers/proxy/PeerAuthServer.h"
#include "servers/proxy/PeerSession.h"

namespace vykd {

class DBProxyService;

// One connection of the database proxy: the peer authentication, then encrypted
// requests. OnMessage hands each message to the worker pool and answers Pending; the
// worker hands the answer back through the connection's channel.
class DBProxyConnection : public ServiceSession {
public:
    // What a message leads to; made on a worker thread.
    struct Answer {
        std::vector<Frame> replies;
        SessionAction action = SessionAction::Continue;
        std::string logLine;
        RequestOutcome outcome{RequestKind::DBProxy, 0};
    };

    // The connection's state, shared with the job in flight so that a connection
    // dropped meanwhile leaves the job something valid to finish with.
    class State {
    public:
        explicit State(DBProxyService& service);
        // Runs on a worker thread, one message of the connection at a time.
        Answer Handle(const std::vector<uint8_t>& body);

    private:
        Answer HandleRequest(const std::vector<uint8_t>& body, uint64_t nowMs);
        Answer Unauthenticated(const std::vector<uint8_t>& body);

        DBProxyService& mService;
        PeerAuthServer mAuth;
        bool mAuthenticated = false;
        // False while the connection has only named a reusable session: until one of its
        // frames opens, nothing says it comes from the session's account.
        bool mProven = false;
        uint32_t mUserId = 0;
        std::shared_ptr<PeerSession> mSession; // null for an authentication-only connection
    };

    explicit DBProxyConnection(DBProxyService& service);

    SessionAction OnMessage(const std::vector<uint8_t>& body, std::vector<Frame>& replies,
                            std::string& logLine) override;

    // The session-expired notice: [u32 1][u32 15][u16 the unknown session id]. It
    // travels in the clear, as the client has no session to read it with.
    static Frame SessionExpiredNotice(uint16_t sessionId, uint8_t lengthFieldSize);

private:
    DBProxyService& mService;
    std::shared_ptr<State> mState;
};

} // namespace vykd
