#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "servers/loop/RequestOutcome.h"

namespace vykd {

using Frame = std::vector<uint8_t>;

// What the connection does after a message was handled.
enum class SessionAction {
    Continue,      // send the replies (if any) and keep reading
    Close,         // the peer broke the protocol: drop the connection without replying
    ReplyAndClose, // send the replies (a refusal), then close; nothing more is read
    Pending,       // work goes on off the loop thread; the session answers through its
                   // channel, and no further message is handed to it until then
};

class ServiceSession;

// Work that finishes a message on the loop thread, with the session, its replies and
// its log line, as OnMessage would have.
using SessionTask = std::function<SessionAction(ServiceSession& session,
                                                std::vector<Frame>& replies, std::string& logLine)>;

// The way back to the loop for a session whose message is handled on another thread.
class ConnectionChannel {
public:
    virtual ~ConnectionChannel() = default;
    // Callable from any thread, also after the connection or the loop has gone: the
    // task then never runs.
    virtual void Complete(SessionTask task) = 0;

    // Set by the loop once the connection has closed, so that work queued for it can
    // be skipped instead of done for nobody (a login's password hash).
    bool IsClosed() const { return mClosed.load(std::memory_order_acquire); }
    void MarkClosed() { mClosed.store(true, std::memory_order_release); }

private:
    std::atomic<bool> mClosed{false};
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

    // Set by the loop when the connection is accepted.
    void AttachChannel(std::shared_ptr<ConnectionChannel> channel) {
        mChannel = std::move(channel);
    }
    const std::shared_ptr<ConnectionChannel>& Channel() const { return mChannel; }

    // Says what the message being handled amounted to, for the daemon's counters; the
    // loop takes the notes when it applies the answer. A stream may finish several
    // requests in one call.
    void NoteOutcome(const RequestOutcome& outcome) { mOutcomes.push_back(outcome); }
    std::vector<RequestOutcome>& Outcomes() { return mOutcomes; }

private:
    std::shared_ptr<ConnectionChannel> mChannel;
    std::vector<RequestOutcome> mOutcomes;
};

// A service that the daemon runs on one or more listening addresses.
class Service {
public:
    virtual ~Service() = default;
    // The name used in the configuration file and in log lines ("directory").
    virtual const char* Name() const = 0;
    // Length-field size of the frames on this service's connections.
    virtual uint8_t LengthFieldSize() const = 0;
    // False for a service without frames, whose sessions get the bytes as they arrive.
    virtual bool Framed() const { return true; }
    // Tighter limits than the loop's for this service's connections; 0 keeps the loop's.
    virtual uint32_t IdleTimeoutMs() const { return 0; }
    virtual uint32_t MaxConnections() const { return 0; }
    // At its own limit, a new connection closes the service's connection idle longest
    // (no answer waiting to go out) instead of being refused: for a service whose
    // clients may hold idle connections, so that idle ones cannot lock new ones out.
    virtual bool EvictsIdleWhenFull() const { return false; }
    // False: a connection closed for idleness (or to make room) is not logged.
    virtual bool LogsRoutineCloses() const { return true; }
    virtual std::unique_ptr<ServiceSession> NewSession(const std::string& peer) = 0;
};

} // namespace vykd
