#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vykd {

using Frame = std::vector<uint8_t>;

// What the connection does after a message was handled.
enum class SessionAction {
    Continue,          // send the replies (if any) and keep reading
    Close,             // the peer broke the protocol: drop the connection without replying
    CloseAfterReplies, // send the replies, then close (a refusal the peer must read)
    Deferred,          // the answer comes later through the ReplyChannel; the
                       // connection's next message waits for it
};

// Where a session that answered Deferred delivers its answer (the event loop).
class ReplyChannel {
public:
    virtual ~ReplyChannel() = default;
    // Callable from any thread. action is Continue, Close or CloseAfterReplies (or
    // Deferred again: the connection keeps waiting). An answer for a connection that
    // is gone is dropped.
    virtual void Deliver(uint64_t connectionId, std::vector<Frame> replies, SessionAction action,
                         std::string logLine) = 0;
};

// The per-connection side of a service: it sees each received message body and
// answers with complete frames (length field included, so that a session which
// encrypts its connection can wrap whole frames).
class ServiceSession {
public:
    virtual ~ServiceSession() = default;
    // logLine receives the detail of the one log line written for this request.
    virtual SessionAction OnMessage(const std::vector<uint8_t>& body, std::vector<Frame>& replies,
                                    std::string& logLine) = 0;
    // Called once, before the first message: the channel and id under which a
    // Deferred answer is delivered.
    virtual void Attach(ReplyChannel* /*channel*/, uint64_t /*connectionId*/) {}
};

// A service that the daemon runs on one or more listening addresses.
class Service {
public:
    virtual ~Service() = default;
    // The name used in the configuration file and in log lines ("directory").
    virtual const char* Name() const = 0;
    // Length-field size of the frames on this service's connections.
    virtual uint8_t LengthFieldSize() const = 0;
    virtual std::unique_ptr<ServiceSession> NewSession(const std::string& peer) = 0;
};

} // namespace vykd
