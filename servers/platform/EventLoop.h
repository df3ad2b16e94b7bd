#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "servers/counters/DaemonMetrics.h"
#include "servers/loop/FrameReader.h"
#include "servers/loop/Log.h"
#include "servers/loop/Service.h"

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
    // Most of them from one client address, so that one client cannot take them all.
    // A service with a limit of its own (the metrics endpoint) counts under that only,
    // so that its health checks are answered however many clients the others have.
    uint32_t maxConnectionsPerAddress = 256;
    // Most bytes of answer waiting for one client: the next request is read only once
    // the answers before it are sent, so this bounds the answer to one request.
    uint32_t maxPendingOutputBytes = 4u << 20;
};

// One thread that serves every listener and every connection of the daemon with
// epoll: no thread per client, and a client that sends garbage or stalls loses only
// its own connection.
class EventLoop {
public:
    // Counts into metrics (the daemon's own figures when null).
    EventLoop(Log& log, ConnectionLimits limits, DaemonMetrics* metrics = nullptr);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Binds and listens on "host:port" (port 0 picks a free one) for the service.
    // boundAddress receives the address actually bound, as "a.b.c.d:port".
    bool Listen(const std::string& address, Service* service, std::string& boundAddress,
                std::string& error);
    // Serves until Stop, then drains: stops accepting (after taking the connections
    // already waiting in the backlog), answers every request already received, closes
    // each connection once it has nothing more to answer, and returns when none is
    // left or the shutdown grace time has passed. Returns false when the loop could
    // not run at all.
    bool Run(std::string& error);
    // Callable from any thread and from a signal handler. A second call while the
    // loop drains ends the drain at once, as if the grace time had passed.
    void Stop();
    // How long a stop waits for the requests already received (0: not at all).
    void SetShutdownGraceMs(uint32_t graceMs) { mShutdownGraceMs = graceMs; }
    // Called on the loop thread when a stop begins.
    void SetStopHandler(std::function<void()> onStop) { mOnStop = std::move(onStop); }
    // Called when the grace time has passed with requests still in work: it must keep
    // work from starting and wait for the work already running, whose answers the
    // loop then sends before it closes the connections.
    void SetQuiesceHandler(std::function<void()> onQuiesce) { mOnQuiesce = std::move(onQuiesce); }
    // Has the loop call onReopen on its own thread (callable from a signal handler).
    void RequestLogReopen();
    void SetLogReopenHandler(void (*onReopen)(void*), void* context) {
        mOnReopen = onReopen;
        mOnReopenContext = context;
    }
    size_t ConnectionCount() const { return mConnectionCount.load(); }
    // Whether accepting is paused for want of descriptors (on the loop's thread).
    bool AcceptPaused() const { return mAcceptPaused; }

    // Tasks that sessions hand back from other threads; shared with their channels so
    // that a late task after the loop has gone is dropped safely.
    struct CompletionQueue {
        std::mutex mutex;
        std::deque<std::pair<uint64_t, SessionTask>> tasks;
        int wakeFd = -1;
        bool closed = false;
        void Post(uint64_t connectionId, SessionTask task);
    };

private:
    struct Connection {
        int fd = -1;
        uint64_t id = 0;
        bool pending = false; // a message is being handled off the loop thread
        bool closing = false; // close once the replies are sent
        uint32_t events = 0;  // the epoll interest set now
        std::string peer;
        uint32_t address = 0; // the peer's, in network order
        bool counted = false; // under the daemon's and the per-address limits
        Service* service = nullptr;
        RequestKind kind = RequestKind::Directory; // the service's, for its counters
        uint32_t idleTimeoutMs = 0;
        uint64_t requestStartNs = 0; // when the message being handled was complete
        std::unique_ptr<ServiceSession> session;
        FrameReader reader{4};
        std::deque<Frame> output;
        size_t outputOffset = 0;
        size_t outputBytes = 0;
        uint64_t lastActivityMs = 0;
        bool wantsWrite = false;
    };
    struct Listener {
        int fd = -1;
        Service* service = nullptr;
        RequestKind kind = RequestKind::Directory;
        std::string address;
    };

    void Accept(Listener& listener);
    // Out of descriptors: the listeners are taken out of the poll set until a
    // connection closes (or a retry finds a descriptor), instead of spinning on
    // accept errors.
    void PauseAccepting(const std::string& reason);
    // Logs a refused connection, or counts it while refusals come thick and fast.
    void NoteRefusal(const std::string& line);
    // The count of the refusals not logged, once the interval has passed (or now).
    void LogRefusals(uint64_t nowMs, bool now = false);
    void ResumeAccepting();
    void OnReadable(Connection& connection);
    // Hands buffered frames to the session while it is not busy; false when the
    // connection was dropped.
    bool ProcessFrames(Connection& connection);
    // Applies what the session answered; false when the connection was dropped.
    bool Apply(Connection& connection, SessionAction action, std::vector<Frame>& replies,
               const std::string& logLine);
    void RunCompletions();
    bool Flush(Connection& connection);
    void UpdateInterest(Connection& connection);
    void Drop(int fd, const std::string& reason, LogLevel level = LogLevel::Info);
    // The stop: listeners taken out, the stop handler told.
    void BeginDrain();
    // Closes, without a word lost, each connection that has nothing in work, nothing
    // to send and nothing received; during the drain.
    void CloseQuietConnections();
    // The grace time is over: what finished is sent, the rest closed.
    void EndDrainUnfinished();
    void DropIdle(uint64_t nowMs);
    // Closes the service's connection idle longest; false when every one is busy.
    bool EvictIdle(const Service* service);
    // Counts the requests that the session noted (a dropped one when it noted none).
    void CountRequests(Connection& connection, SessionAction action);

    Log& mLog;
    ConnectionLimits mLimits;
    DaemonMetrics& mMetrics;
    // Connections open per service, for the services' own limits.
    std::map<const Service*, uint32_t> mOpenByService;
    // Connections open under the daemon's limits, in all and per peer address.
    size_t mOpenCounted = 0;
    std::map<uint32_t, uint32_t> mOpenByAddress;
    int mEpoll = -1;
    int mWakeFd = -1;
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mStopNow{false}; // a second stop
    bool mDraining = false;
    uint64_t mDrainStartMs = 0;
    uint32_t mShutdownGraceMs = 0;
    std::function<void()> mOnStop;
    std::function<void()> mOnQuiesce;
    std::atomic<bool> mReopenRequested{false};
    uint64_t mRefusalLoggedAtMs = 0;
    uint64_t mRefusalsUnlogged = 0;
    std::string mLastRefusal;
    bool mAcceptPaused = false;
    uint64_t mAcceptPausedAtMs = 0;
    uint64_t mAcceptPauses = 0; // pauses since the last one was logged
    void (*mOnReopen)(void*) = nullptr;
    void* mOnReopenContext = nullptr;
    std::atomic<size_t> mConnectionCount{0};
    std::map<int, Listener> mListeners;
    std::map<int, std::unique_ptr<Connection>> mConnections;
    std::map<uint64_t, int> mConnectionFds;
    uint64_t mNextConnectionId = 1;
    std::shared_ptr<CompletionQueue> mCompletions;
};

} // namespace vykd
