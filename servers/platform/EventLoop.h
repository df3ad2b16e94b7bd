#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "servers/FrameReader.h"
#include "servers/Log.h"
#include "servers/Service.h"

namespace vykd {

// Limits that protect the daemon from clients that stall or flood it.
struct ConnectionLimits {
    // A connection that neither completes a request nor takes its replies for this
    // long is dropped. 30 s is above the client's 20 s per-phase limit, so a slow but
    // healthy client is never cut off first.
    uint32_t idleTimeoutMs = 30000;
    // Most connections served at once; more are accepted and closed at once so that
    // the backlog does not fill with clients that would wait in vain.
    uint32_t maxConnections = 4096;
    // Replies waiting for a client that does not read: beyond this the client is dropped.
    uint32_t maxPendingOutputBytes = 4u << 20;
};

// One thread that serves every listener and every connection of the daemon with
// epoll: no thread per client, and a client that sends garbage or stalls loses only
// its own connection.
class EventLoop : public ReplyChannel {
public:
    EventLoop(Log& log, ConnectionLimits limits);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Binds and listens on "host:port" (port 0 picks a free one) for the service.
    // boundAddress receives the address actually bound, as "a.b.c.d:port".
    bool Listen(const std::string& address, Service* service, std::string& boundAddress,
                std::string& error);
    // Serves until Stop; returns false when the loop could not run at all.
    bool Run(std::string& error);
    // Callable from any thread and from a signal handler.
    void Stop();
    size_t ConnectionCount() const { return mConnectionCount.load(); }
    void Deliver(uint64_t connectionId, std::vector<Frame> replies, SessionAction action,
                 std::string logLine) override;

private:
    struct Connection {
        int fd = -1;
        std::string peer;
        Service* service = nullptr;
        std::unique_ptr<ServiceSession> session;
        FrameReader reader{4};
        std::deque<Frame> output;
        size_t outputOffset = 0;
        size_t outputBytes = 0;
        uint64_t lastActivityMs = 0;
        uint64_t id = 0;
        uint32_t interest = 0; // the epoll events asked for
        bool deferred = false; // a message is being answered elsewhere
        bool closing = false;  // close once the replies are out
    };
    struct Delivery {
        uint64_t connectionId;
        std::vector<Frame> replies;
        SessionAction action;
        std::string logLine;
    };
    struct Listener {
        int fd = -1;
        Service* service = nullptr;
        std::string address;
    };

    void Accept(Listener& listener);
    void OnReadable(Connection& connection);
    // Hands buffered messages to the session until one is deferred; false when the
    // connection was dropped.
    bool ProcessMessages(Connection& connection);
    // Queues replies and applies the action; false when the connection was dropped.
    bool Apply(Connection& connection, std::vector<Frame>& replies, SessionAction action,
               const std::string& logLine);
    void RunDeliveries();
    bool Flush(Connection& connection);
    void UpdateInterest(Connection& connection);
    void Drop(int fd, const std::string& reason);
    void DropIdle(uint64_t nowMs);

    Log& mLog;
    ConnectionLimits mLimits;
    int mEpoll = -1;
    int mWakeFd = -1;
    std::atomic<bool> mStopping{false};
    std::atomic<size_t> mConnectionCount{0};
    std::map<int, Listener> mListeners;
    std::map<int, std::unique_ptr<Connection>> mConnections;
    std::map<uint64_t, int> mConnectionIds;
    uint64_t mNextConnectionId = 1;
    std::mutex mDeliveryLock;
    std::vector<Delivery> mDeliveries;
};

} // namespace vykd
