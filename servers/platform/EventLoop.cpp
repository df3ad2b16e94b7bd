#include "servers/platform/EventLoop.h"

#include "VYKAPI/core/SecureWipe.h"
#include "servers/config/AddressText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vykd {

namespace {

// How often idle connections are looked for; a stalled client is dropped at most
// this much later than its limit.
constexpr int kIdleScanMs = 250;
constexpr int kListenBacklog = 1024;
constexpr size_t kReadChunk = 65536;
// Reads served for one connection per wake-up; a client that keeps sending yields
// to the others and is served again on the next round (epoll is level-triggered).
constexpr int kMaxReadsPerWake = 16;
// Refused connections are logged at most once per this interval (the rest counted).
constexpr uint64_t kRefusalLogIntervalMs = 1000;
// While accepting is paused for want of descriptors, how often it is tried again.
constexpr uint64_t kAcceptRetryMs = 1000;

// The library's socket address has the system's IPv4 layout, so the two convert
// by copying.
static_assert(sizeof(VYKAPI::SocketAddress) == sizeof(sockaddr_in));

sockaddr_in ToSockAddr(const VYKAPI::NetAddress& address) {
    sockaddr_in result{};
    std::memcpy(&result, address.GetSockAddr(), sizeof result);
    return result;
}

// "a.b.c.d:port".
std::string FormatAddress(const sockaddr_in& address) {
    VYKAPI::SocketAddress copy;
    std::memcpy(&copy, &address, sizeof copy);
    return VYKAPI::NetAddress(copy).ToString();
}

// Steady time, so setting the system clock neither drops connections nor keeps idle ones alive.
uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t NowNs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Lets a session hand back its result later, from another thread if need be. It holds the
// connection's id and a share of the queue, not the connection or the loop, so it may outlive
// both; a late task is then discarded.
class LoopChannel : public ConnectionChannel {
public:
    LoopChannel(std::shared_ptr<EventLoop::CompletionQueue> queue, uint64_t id)
        : mQueue(std::move(queue)), mId(id) {}
    void Complete(SessionTask task) override { mQueue->Post(mId, std::move(task)); }

private:
    std::shared_ptr<EventLoop::CompletionQueue> mQueue;
    uint64_t mId;
};

} // namespace

void EventLoop::CompletionQueue::Post(uint64_t connectionId, SessionTask task) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) {
        return;
    }
    tasks.emplace_back(connectionId, std::move(task));
    uint64_t one = 1;
    // Written with the mutex still held: the destructor sets closed under the same mutex before it
    // closes wakeFd, so the write cannot hit a descriptor that is closed or already reused.
    [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
}

EventLoop::EventLoop(Log& log, ConnectionLimits limits, DaemonMetrics* metrics)
    : mLog(log), mLimits(limits), mMetrics(metrics ? *metrics : DaemonMetrics::Process()) {
    mEpoll = epoll_create1(EPOLL_CLOEXEC);
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    mCompletions = std::make_shared<CompletionQueue>();
    mCompletions->wakeFd = mWakeFd;
    if (mEpoll >= 0 && mWakeFd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = mWakeFd;
        epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWakeFd, &event);
    }
}

EventLoop::~EventLoop() {
    {
        std::lock_guard<std::mutex> lock(mCompletions->mutex);
        mCompletions->closed = true;
        mCompletions->tasks.clear();
    }
    for (auto& [fd, connection] : mConnections) {
        close(fd);
        mMetrics.ConnectionClosed(connection->kind);
    }
    for (auto& [fd, listener] : mListeners) {
        close(fd);
    }
    if (mWakeFd >= 0) {
        close(mWakeFd);
    }
    if (mEpoll >= 0) {
        close(mEpoll);
    }
}

bool EventLoop::Listen(const std::string& address, Service* service, std::string& boundAddress,
                       std::string& error) {
    VYKAPI::NetAddress parsed;
    if (!ParseAddressText(address, parsed, error)) {
        return false;
    }
    sockaddr_in socketAddress = ToSockAddr(parsed);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        error = "cannot listen on " + address + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t length = sizeof socketAddress;
    getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length);
    boundAddress = FormatAddress(socketAddress);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    mListeners[fd] = Listener{fd, service, RequestKindOfService(service->Name()), boundAddress};
    return true;
}

void EventLoop::Stop() {
    if (mStopping.exchange(true)) {
        mStopNow.store(true);
    }
    uint64_t one = 1;
    // A full counter still wakes the loop, so the result does not matter.
    [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof one);
}

void EventLoop::RequestLogReopen() {
    mReopenRequested.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof one);
}

bool EventLoop::Run(std::string& error) {
    if (mEpoll < 0 || mWakeFd < 0) {
        error = "cannot create the event loop";
        return false;
    }
    std::vector<epoll_event> events(256);
    uint64_t lastScan = NowMs();
    uint64_t drainDeadline = 0;
    for (;;) {
        int timeout = kIdleScanMs;
        if (mStopping.load() && !mDraining) {
            BeginDrain();
            drainDeadline = mDrainStartMs + mShutdownGraceMs;
        }
        if (mDraining) {
            CloseQuietConnections();
            const uint64_t now = NowMs();
            if (mConnections.empty()) {
                mLog.Write("drained in " + std::to_string(now - mDrainStartMs) + " ms");
                break;
            }
            if (now >= drainDeadline || mStopNow.load()) {
                EndDrainUnfinished();
                break;
            }
            timeout = static_cast<int>(std::min<uint64_t>(kIdleScanMs, drainDeadline - now));
        }
        int ready = epoll_wait(mEpoll, events.data(), static_cast<int>(events.size()), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::string("epoll_wait: ") + std::strerror(errno);
            return false;
        }
        for (int i = 0; i < ready; ++i) {
            int fd = events[i].data.fd;
            if (fd == mWakeFd) {
                uint64_t count;
                [[maybe_unused]] ssize_t got = read(mWakeFd, &count, sizeof count);
                if (mReopenRequested.exchange(false) && mOnReopen) {
                    mOnReopen(mOnReopenContext);
                }
                RunCompletions();
                continue;
            }
            auto listener = mListeners.find(fd);
            if (listener != mListeners.end()) {
                Accept(listener->second);
                continue;
            }
            auto found = mConnections.find(fd);
            if (found == mConnections.end()) {
                continue; // dropped earlier in this round
            }
            Connection& connection = *found->second;
            uint32_t flags = events[i].events;
            if ((flags & EPOLLRDHUP) && connection.pending) {
                // The client left while its message waited for a worker: the work is
                // dropped before it is done for nobody.
                Drop(fd, "closed by the client before its answer");
                continue;
            }
            if (flags & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
                OnReadable(connection);
                if (mConnections.find(fd) == mConnections.end()) {
                    continue;
                }
            }
            if (flags & EPOLLOUT) {
                // With the answers out, the requests held back meanwhile are served.
                if (!Flush(connection) || !ProcessFrames(connection) || !Flush(connection)) {
                    continue;
                }
                UpdateInterest(connection);
            }
        }
        uint64_t now = NowMs();
        if (now - lastScan >= static_cast<uint64_t>(kIdleScanMs)) {
            DropIdle(now);
            LogRefusals(now);
            lastScan = now;
            // Descriptors may have been freed outside the loop: try again now and then.
            if (mAcceptPaused && now - mAcceptPausedAtMs >= kAcceptRetryMs) {
                ResumeAccepting();
            }
        }
    }
    return true;
}

void EventLoop::BeginDrain() {
    mDraining = true;
    mDrainStartMs = NowMs();
    // Clients whose connection the kernel completed already are served like the others;
    // closing the listeners refuses the later ones, which may try another server.
    for (auto& [fd, listener] : mListeners) {
        Accept(listener);
        epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
    }
    mListeners.clear();
    mAcceptPaused = false;
    LogRefusals(NowMs(), true);
    mLog.Write("stopping: no longer accepting; answering what " +
               std::to_string(mConnections.size()) + " connections sent (grace " +
               std::to_string(mShutdownGraceMs) + " ms)");
    if (mOnStop) {
        mOnStop();
    }
}

void EventLoop::CloseQuietConnections() {
    std::vector<int> quiet;
    for (auto& [fd, connection] : mConnections) {
        if (connection->pending || connection->closing || !connection->output.empty() ||
            connection->reader.Buffered() != 0) {
            continue;
        }
        // Bytes still in the kernel are a request already received: epoll hands them
        // over. Closing with them unread would also reset the connection, which can
        // cost the client the last answer.
        char byte;
        if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
            continue;
        }
        quiet.push_back(fd);
    }
    for (int fd : quiet) {
        // The answers are out: the peer reads them, then the end.
        shutdown(fd, SHUT_WR);
        Drop(fd, "closed: stopping", LogLevel::Debug);
    }
}

void EventLoop::EndDrainUnfinished() {
    size_t inWork = 0;
    for (auto& [fd, connection] : mConnections) {
        inWork += connection->pending ? 1 : 0;
    }
    // No more work starts; what is running ends and its answers are sent below, so that
    // nothing the workers did goes unanswered but what the clients no longer read.
    if (mOnQuiesce) {
        mOnQuiesce();
    }
    RunCompletions();
    size_t unanswered = 0;
    std::vector<int> remaining;
    for (auto& [fd, connection] : mConnections) {
        unanswered += connection->pending || !connection->output.empty() ? 1 : 0;
        remaining.push_back(fd);
    }
    mLog.Write(LogLevel::Warning, "shutdown grace of " + std::to_string(mShutdownGraceMs) +
                                      " ms over" + (mStopNow.load() ? " (stopped again)" : "") +
                                      ": closing " + std::to_string(remaining.size()) +
                                      " connections, " + std::to_string(unanswered) +
                                      " of them unanswered (" + std::to_string(inWork) +
                                      " had a request in work)");
    for (int fd : remaining) {
        shutdown(fd, SHUT_WR);
        Drop(fd, "closed: shutdown grace over", LogLevel::Debug);
    }
}

void EventLoop::Accept(Listener& listener) {
    for (;;) {
        sockaddr_in peerAddress{};
        socklen_t length = sizeof peerAddress;
        int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peerAddress), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                PauseAccepting(std::strerror(errno));
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                mLog.Write(LogLevel::Error, std::string(listener.service->Name()) +
                                                " accept failed: " + std::strerror(errno));
            }
            return;
        }
        std::string peer = FormatAddress(peerAddress);
        const uint32_t serviceLimit = listener.service->MaxConnections();
        if (serviceLimit != 0 && mOpenByService[listener.service] >= serviceLimit &&
            listener.service->EvictsIdleWhenFull()) {
            EvictIdle(listener.service);
        }
        const bool counted = serviceLimit == 0;
        const uint32_t address = peerAddress.sin_addr.s_addr;
        const char* refusal = nullptr;
        if (counted ? mOpenCounted >= mLimits.maxConnections
                    : mOpenByService[listener.service] >= serviceLimit) {
            refusal = " refused: too many connections";
        } else if (counted && mOpenByAddress.count(address) != 0 &&
                   mOpenByAddress[address] >= mLimits.maxConnectionsPerAddress) {
            refusal = " refused: too many connections from its address";
        }
        if (refusal) {
            close(fd);
            mMetrics.ConnectionRefused(listener.kind);
            NoteRefusal(std::string(listener.service->Name()) + " " + peer + refusal);
            continue;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->id = mNextConnectionId++;
        connection->events = EPOLLIN;
        connection->peer = peer;
        connection->address = address;
        connection->counted = counted;
        connection->service = listener.service;
        connection->kind = listener.kind;
        const uint32_t idleLimit = listener.service->IdleTimeoutMs();
        connection->idleTimeoutMs = idleLimit != 0 ? idleLimit : mLimits.idleTimeoutMs;
        connection->session = listener.service->NewSession(peer);
        connection->session->AttachChannel(
            std::make_shared<LoopChannel>(mCompletions, connection->id));
        connection->reader = listener.service->Framed()
                                 ? FrameReader(listener.service->LengthFieldSize())
                                 : FrameReader::Unframed();
        connection->lastActivityMs = NowMs();
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            close(fd);
            continue;
        }
        mConnectionFds[connection->id] = fd;
        ++mOpenByService[listener.service];
        if (counted) {
            ++mOpenCounted;
            ++mOpenByAddress[address];
        }
        mMetrics.ConnectionAccepted(listener.kind);
        if (mLog.Enabled(LogLevel::Debug)) {
            mLog.Write(LogLevel::Debug,
                       std::string(listener.service->Name()) + " " + peer + " connected");
        }
        mConnections[fd] = std::move(connection);
        mConnectionCount.store(mConnections.size());
    }
}

void EventLoop::NoteRefusal(const std::string& line) {
    // One line per refused connection would let a client that connects in a loop fill
    // the disk: the first of a burst is logged, the rest are counted into one line per
    // interval (the metrics count each).
    const uint64_t now = NowMs();
    if (mRefusalsUnlogged == 0 && now - mRefusalLoggedAtMs >= kRefusalLogIntervalMs) {
        mLog.Write(LogLevel::Warning, line);
        mRefusalLoggedAtMs = now;
        return;
    }
    ++mRefusalsUnlogged;
    mLastRefusal = line;
    LogRefusals(now);
}

void EventLoop::LogRefusals(uint64_t nowMs, bool now) {
    if (mRefusalsUnlogged == 0 || (!now && nowMs - mRefusalLoggedAtMs < kRefusalLogIntervalMs)) {
        return;
    }
    mLog.Write(LogLevel::Warning, std::to_string(mRefusalsUnlogged) +
                                      " more connections refused since the last such line; "
                                      "the last: " +
                                      mLastRefusal);
    mRefusalsUnlogged = 0;
    mRefusalLoggedAtMs = nowMs;
}

void EventLoop::PauseAccepting(const std::string& reason) {
    if (mAcceptPaused) {
        return;
    }
    for (auto& [fd, listener] : mListeners) {
        epoll_event event{};
        event.data.fd = fd;
        epoll_ctl(mEpoll, EPOLL_CTL_MOD, fd, &event);
    }
    mAcceptPaused = true;
    mAcceptPausedAtMs = NowMs();
    // Logged once per episode: the retries that find no descriptor either are counted.
    if (mAcceptPauses++ == 0) {
        mLog.Write(LogLevel::Warning, "accepting paused: " + reason + " with " +
                                          std::to_string(mConnections.size()) +
                                          " connections open; new clients wait until one closes");
    }
}

// Called by Drop, which has just freed a descriptor, and by the timed retry in Run. It leaves
// mAcceptPauses alone, so a failed retry still counts towards the same episode.
void EventLoop::ResumeAccepting() {
    if (!mAcceptPaused) {
        return;
    }
    for (auto& [fd, listener] : mListeners) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(mEpoll, EPOLL_CTL_MOD, fd, &event);
    }
    mAcceptPaused = false;
}

void EventLoop::OnReadable(Connection& connection) {
    const int fd = connection.fd;
    uint8_t chunk[kReadChunk];
    // What arrived may be a secret (a login request): zeroed before this frame returns.
    size_t received = 0;
    struct WipeOnExit {
        uint8_t* bytes;
        size_t& count;
        ~WipeOnExit() { VYKAPI::SecureWipe(bytes, count); }
    } wipeChunk{chunk, received};
    for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            received = std::max(received, static_cast<size_t>(got));
        }
        if (got == 0) {
            Drop(fd, "closed by the peer", LogLevel::Debug);
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            Drop(fd, std::string("receive failed: ") + std::strerror(errno));
            return;
        }
        connection.reader.Feed(chunk, static_cast<size_t>(got));
        if (!ProcessFrames(connection)) {
            return;
        }
        if (static_cast<size_t>(got) < sizeof chunk || !connection.output.empty()) {
            break;
        }
    }
    if (!Flush(connection)) {
        return;
    }
    UpdateInterest(connection);
}

bool EventLoop::ProcessFrames(Connection& connection) {
    std::vector<uint8_t> body;
    while (!connection.pending && !connection.closing) {
        // The next request waits until the answers before it are with the system: a
        // client that does not read its answers gets no more of them built, and its
        // requests wait in its own socket buffers, not in the daemon's memory.
        if (!connection.output.empty()) {
            if (!Flush(connection)) {
                return false;
            }
            if (!connection.output.empty()) {
                break;
            }
        }
        FrameReader::Result result = connection.reader.Next(body);
        if (result == FrameReader::Result::NeedMore) {
            break;
        }
        if (result == FrameReader::Result::Invalid) {
            mMetrics.RequestDone({connection.kind, RequestOutcome::kDropped}, 0);
            Drop(connection.fd, "dropped: invalid frame length");
            return false;
        }
        std::vector<Frame> replies;
        std::string logLine;
        connection.requestStartNs = NowNs();
        SessionAction action = connection.session->OnMessage(body, replies, logLine);
        // The body may be a secret (a login request): zeroed before the next frame is
        // read into it (or it is freed), which may move it to a larger block.
        VYKAPI::SecureWipe(body.data(), body.size());
        if (!Apply(connection, action, replies, logLine)) {
            return false;
        }
    }
    return true;
}

bool EventLoop::Apply(Connection& connection, SessionAction action, std::vector<Frame>& replies,
                      const std::string& logLine) {
    const int fd = connection.fd;
    if (!logLine.empty()) {
        mLog.Write(std::string(connection.service->Name()) + " " + connection.peer + " " + logLine);
    }
    CountRequests(connection, action);
    if (action == SessionAction::Close) {
        Drop(fd, "dropped: unreadable request");
        return false;
    }
    connection.pending = action == SessionAction::Pending;
    connection.closing = action == SessionAction::ReplyAndClose;
    // A stream's session sees every arrival, complete request or not: only an answer
    // counts as progress there, so that a client dripping bytes is still cut off.
    if (connection.service->Framed() || !replies.empty()) {
        connection.lastActivityMs = NowMs();
    }
    for (Frame& reply : replies) {
        connection.outputBytes += reply.size();
        connection.output.push_back(std::move(reply));
    }
    if (connection.outputBytes > mLimits.maxPendingOutputBytes) {
        Drop(fd, "dropped: replies not taken");
        return false;
    }
    return true;
}

void EventLoop::CountRequests(Connection& connection, SessionAction action) {
    std::vector<RequestOutcome>& outcomes = connection.session->Outcomes();
    if (outcomes.empty()) {
        // A framed service answers every message it keeps the connection for; one it
        // closes on without a word was not answered.
        if (action == SessionAction::Close) {
            mMetrics.RequestDone({connection.kind, RequestOutcome::kDropped},
                                 NowNs() - connection.requestStartNs);
        }
        return;
    }
    const uint64_t elapsed = NowNs() - connection.requestStartNs;
    for (const RequestOutcome& outcome : outcomes) {
        mMetrics.RequestDone(outcome, elapsed);
    }
    outcomes.clear();
}

void EventLoop::RunCompletions() {
    std::deque<std::pair<uint64_t, SessionTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(mCompletions->mutex);
        // The whole queue is taken in one swap and the tasks run without the mutex, so other
        // threads can post meanwhile, and a task that posts does not deadlock.
        tasks.swap(mCompletions->tasks);
    }
    for (auto& [id, task] : tasks) {
        auto found = mConnectionFds.find(id);
        if (found == mConnectionFds.end()) {
            continue; // the client left while its message was being handled
        }
        Connection& connection = *mConnections.at(found->second);
        std::vector<Frame> replies;
        std::string logLine;
        SessionAction action = task(*connection.session, replies, logLine);
        // The order matters: Apply clears pending, ProcessFrames then handles the frames that
        // waited, and Flush sends all the replies together. The first false ends the chain,
        // because the connection no longer exists.
        if (!Apply(connection, action, replies, logLine) || !ProcessFrames(connection) ||
            !Flush(connection)) {
            continue;
        }
        UpdateInterest(connection);
    }
}

bool EventLoop::Flush(Connection& connection) {
    while (!connection.output.empty()) {
        Frame& front = connection.output.front();
        ssize_t sent = send(connection.fd, front.data() + connection.outputOffset,
                            front.size() - connection.outputOffset, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            Drop(connection.fd, std::string("send failed: ") + std::strerror(errno));
            return false;
        }
        connection.lastActivityMs = NowMs();
        connection.outputOffset += static_cast<size_t>(sent);
        connection.outputBytes -= static_cast<size_t>(sent);
        if (connection.outputOffset == front.size()) {
            connection.output.pop_front();
            connection.outputOffset = 0;
        }
    }
    if (connection.closing) {
        // The refusal is out: half-close so the peer reads it before the end.
        shutdown(connection.fd, SHUT_WR);
        Drop(connection.fd, "closed after a refusal", LogLevel::Debug);
        return false;
    }
    return true;
}

void EventLoop::UpdateInterest(Connection& connection) {
    // A busy session reads nothing more until it has answered: its frames wait in
    // the kernel's buffer, which also slows down a client that floods.
    bool wantsWrite = !connection.output.empty();
    // A busy session still hears of the client's leaving (EPOLLRDHUP), so its queued
    // work can be cancelled. While answers wait for the client, nothing more is read.
    uint32_t events = (connection.closing   ? 0u
                       : connection.pending ? uint32_t{EPOLLRDHUP}
                       : wantsWrite         ? 0u
                                            : uint32_t{EPOLLIN}) |
                      (wantsWrite ? uint32_t{EPOLLOUT} : 0u);
    if (events == connection.events) {
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = connection.fd;
    epoll_ctl(mEpoll, EPOLL_CTL_MOD, connection.fd, &event);
    connection.events = events;
    connection.wantsWrite = wantsWrite;
}

void EventLoop::Drop(int fd, const std::string& reason, LogLevel level) {
    auto found = mConnections.find(fd);
    if (found == mConnections.end()) {
        return;
    }
    if (mLog.Enabled(level)) {
        mLog.Write(level, std::string(found->second->service->Name()) + " " + found->second->peer +
                              " " + reason);
    }
    epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    if (const std::shared_ptr<ConnectionChannel>& channel = found->second->session->Channel()) {
        channel->MarkClosed();
    }
    mMetrics.ConnectionClosed(found->second->kind);
    --mOpenByService[found->second->service];
    if (found->second->counted) {
        --mOpenCounted;
        auto byAddress = mOpenByAddress.find(found->second->address);
        if (--byAddress->second == 0) {
            mOpenByAddress.erase(byAddress);
        }
    }
    mConnectionFds.erase(found->second->id);
    mConnections.erase(found);
    mConnectionCount.store(mConnections.size());
    if (mAcceptPaused) {
        if (mAcceptPauses > 1) {
            mLog.Write("accepting resumed after " + std::to_string(mAcceptPauses) +
                       " pauses for want of descriptors");
        } else {
            mLog.Write("accepting resumed");
        }
        mAcceptPauses = 0;
        ResumeAccepting();
    }
}

void EventLoop::DropIdle(uint64_t nowMs) {
    std::vector<int> stale;
    for (auto& [fd, connection] : mConnections) {
        // A connection whose message is being worked on is not idle.
        if (!connection->pending &&
            nowMs - connection->lastActivityMs >= connection->idleTimeoutMs) {
            stale.push_back(fd);
        }
    }
    for (int fd : stale) {
        const Connection& connection = *mConnections.at(fd);
        Drop(fd, connection.service->LogsRoutineCloses()
                     ? "dropped: idle for " + std::to_string(connection.idleTimeoutMs) + " ms"
                     : std::string());
    }
}

bool EventLoop::EvictIdle(const Service* service) {
    const Connection* oldest = nullptr;
    for (const auto& [fd, connection] : mConnections) {
        // Idle: nothing being worked on and no answer still going out. For a stream
        // service the activity is its last answer, so a client dripping half a request
        // is as idle as one that sends nothing.
        if (connection->service == service && !connection->pending && !connection->closing &&
            connection->output.empty() &&
            (!oldest || connection->lastActivityMs < oldest->lastActivityMs ||
             (connection->lastActivityMs == oldest->lastActivityMs &&
              connection->id < oldest->id))) {
            oldest = connection.get();
        }
    }
    if (!oldest) {
        return false;
    }
    Drop(oldest->fd, service->LogsRoutineCloses() ? "closed: idle longest, for a new connection"
                                                  : std::string());
    return true;
}

} // namespace vykd
