#include "servers/platform/EventLoop.h"

#include "servers/AddressText.h"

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

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

EventLoop::EventLoop(Log& log, ConnectionLimits limits) : mLog(log), mLimits(limits) {
    mEpoll = epoll_create1(EPOLL_CLOEXEC);
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mEpoll >= 0 && mWakeFd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = mWakeFd;
        epoll_ctl(mEpoll, EPOLL_CTL_ADD, mWakeFd, &event);
    }
}

EventLoop::~EventLoop() {
    for (auto& [fd, connection] : mConnections) {
        close(fd);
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
    mListeners[fd] = Listener{fd, service, boundAddress};
    return true;
}

void EventLoop::Stop() {
    mStopping.store(true);
    uint64_t one = 1;
    // A full counter still wakes the loop, so the result does not matter.
    [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof one);
}

bool EventLoop::Run(std::string& error) {
    if (mEpoll < 0 || mWakeFd < 0) {
        error = "cannot create the event loop";
        return false;
    }
    std::vector<epoll_event> events(256);
    uint64_t lastScan = NowMs();
    while (!mStopping.load()) {
        int ready = epoll_wait(mEpoll, events.data(), static_cast<int>(events.size()), kIdleScanMs);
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
                RunDeliveries();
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
            if (flags & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
                OnReadable(connection);
                if (mConnections.find(fd) == mConnections.end()) {
                    continue;
                }
            }
            if (flags & EPOLLOUT) {
                if (!Flush(connection)) {
                    continue;
                }
                if (connection.closing && connection.output.empty()) {
                    Drop(fd, "");
                    continue;
                }
                UpdateInterest(connection);
            }
        }
        uint64_t now = NowMs();
        if (now - lastScan >= static_cast<uint64_t>(kIdleScanMs)) {
            DropIdle(now);
            lastScan = now;
        }
    }
    return true;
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
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                mLog.Write(std::string(listener.service->Name()) +
                           " accept failed: " + std::strerror(errno));
            }
            return;
        }
        std::string peer = FormatAddress(peerAddress);
        if (mConnections.size() >= mLimits.maxConnections) {
            mLog.Write(std::string(listener.service->Name()) + " " + peer +
                       " refused: too many connections");
            close(fd);
            continue;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->peer = peer;
        connection->service = listener.service;
        connection->session = listener.service->NewSession(peer);
        connection->reader = FrameReader(listener.service->LengthFieldSize());
        connection->lastActivityMs = NowMs();
        connection->id = mNextConnectionId++;
        connection->interest = EPOLLIN;
        connection->session->Attach(this, connection->id);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(mEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            close(fd);
            continue;
        }
        mConnectionIds[connection->id] = fd;
        mConnections[fd] = std::move(connection);
        mConnectionCount.store(mConnections.size());
    }
}

void EventLoop::OnReadable(Connection& connection) {
    const int fd = connection.fd;
    uint8_t chunk[kReadChunk];
    for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got == 0) {
            Drop(fd, "");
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
        if (!ProcessMessages(connection)) {
            return;
        }
        // A deferred or closing connection reads no further: what it already sent
        // waits in the reader, and a client cannot make the daemon buffer more.
        if (static_cast<size_t>(got) < sizeof chunk || connection.deferred || connection.closing) {
            break;
        }
    }
    if (!Flush(connection)) {
        return;
    }
    if (connection.closing && connection.output.empty()) {
        Drop(fd, "");
        return;
    }
    UpdateInterest(connection);
}

bool EventLoop::ProcessMessages(Connection& connection) {
    std::vector<uint8_t> body;
    while (!connection.deferred && !connection.closing) {
        FrameReader::Result result = connection.reader.Next(body);
        if (result == FrameReader::Result::NeedMore) {
            return true;
        }
        if (result == FrameReader::Result::Invalid) {
            Drop(connection.fd, "dropped: invalid frame length");
            return false;
        }
        std::vector<Frame> replies;
        std::string logLine;
        SessionAction action = connection.session->OnMessage(body, replies, logLine);
        if (!Apply(connection, replies, action, logLine)) {
            return false;
        }
    }
    return true;
}

bool EventLoop::Apply(Connection& connection, std::vector<Frame>& replies, SessionAction action,
                      const std::string& logLine) {
    if (!logLine.empty()) {
        mLog.Write(std::string(connection.service->Name()) + " " + connection.peer + " " + logLine);
    }
    if (action == SessionAction::Close) {
        Drop(connection.fd, "dropped: unreadable request");
        return false;
    }
    connection.lastActivityMs = NowMs();
    connection.deferred = action == SessionAction::Deferred;
    connection.closing = action == SessionAction::CloseAfterReplies;
    for (Frame& reply : replies) {
        connection.outputBytes += reply.size();
        connection.output.push_back(std::move(reply));
    }
    if (connection.outputBytes > mLimits.maxPendingOutputBytes) {
        Drop(connection.fd, "dropped: replies not taken");
        return false;
    }
    return true;
}

void EventLoop::Deliver(uint64_t connectionId, std::vector<Frame> replies, SessionAction action,
                        std::string logLine) {
    {
        std::lock_guard<std::mutex> hold(mDeliveryLock);
        mDeliveries.push_back(
            Delivery{connectionId, std::move(replies), action, std::move(logLine)});
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof one);
}

void EventLoop::RunDeliveries() {
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> hold(mDeliveryLock);
        deliveries.swap(mDeliveries);
    }
    for (Delivery& delivery : deliveries) {
        auto id = mConnectionIds.find(delivery.connectionId);
        if (id == mConnectionIds.end()) {
            continue; // the connection went away while its answer was being made
        }
        const int fd = id->second;
        Connection& connection = *mConnections.at(fd);
        if (!Apply(connection, delivery.replies, delivery.action, delivery.logLine) ||
            !ProcessMessages(connection) || !Flush(connection)) {
            continue;
        }
        if (connection.closing && connection.output.empty()) {
            Drop(fd, "");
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
    return true;
}

void EventLoop::UpdateInterest(Connection& connection) {
    uint32_t interest = 0;
    if (!connection.deferred && !connection.closing) {
        interest |= EPOLLIN;
    }
    if (!connection.output.empty()) {
        interest |= EPOLLOUT;
    }
    if (interest == connection.interest) {
        return;
    }
    epoll_event event{};
    event.events = interest;
    event.data.fd = connection.fd;
    epoll_ctl(mEpoll, EPOLL_CTL_MOD, connection.fd, &event);
    connection.interest = interest;
}

void EventLoop::Drop(int fd, const std::string& reason) {
    auto found = mConnections.find(fd);
    if (found == mConnections.end()) {
        return;
    }
    if (!reason.empty()) {
        mLog.Write(std::string(found->second->service->Name()) + " " + found->second->peer + " " +
                   reason);
    }
    epoll_ctl(mEpoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    mConnectionIds.erase(found->second->id);
    mConnections.erase(found);
    mConnectionCount.store(mConnections.size());
}

void EventLoop::DropIdle(uint64_t nowMs) {
    std::vector<int> stale;
    for (auto& [fd, connection] : mConnections) {
        if (nowMs - connection->lastActivityMs >= mLimits.idleTimeoutMs) {
            stale.push_back(fd);
        }
    }
    for (int fd : stale) {
        Drop(fd, "dropped: idle for " + std::to_string(mLimits.idleTimeoutMs) + " ms");
    }
}

} // namespace vykd
