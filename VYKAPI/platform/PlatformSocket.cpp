#include "VYKAPI/platform/PlatformSocket.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VYKAPI/platform/SocketErrors.h"

namespace VYKAPI {

static_assert(sizeof(sockaddr_in) == sizeof(SocketAddress));
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(SocketAddress, port));
static_assert(offsetof(sockaddr_in, sin_addr) == offsetof(SocketAddress, address));
static_assert(AF_INET == kAddressFamilyInet);
static_assert(sizeof(pollfd) == sizeof(PollEntry));
static_assert(offsetof(pollfd, events) == offsetof(PollEntry, events));
static_assert(offsetof(pollfd, revents) == offsetof(PollEntry, revents));
static_assert(POLLIN == kPollReadable && POLLPRI == kPollException && POLLOUT == kPollWritable);
static_assert(POLLERR == kPollError && POLLHUP == kPollHangUp && POLLNVAL == kPollInvalid);

namespace {

// Nothing is converted, so port and address must already be in network byte order.
sockaddr_in ToSystem(const SocketAddress& address) {
    sockaddr_in result;
    std::memcpy(&result, &address, sizeof result);
    return result;
}

int SetIntOption(SocketHandle handle, int level, int name, int value) {
    return ::setsockopt(handle, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

// poll takes a negative timeout as no limit, so 0xFFFFFFFF cast to int would wait forever; it
// becomes INT_MAX instead, just under 25 days.
int ClampTimeout(uint32_t timeoutMs) {
    return timeoutMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

} // namespace

int32_t PlatformLastSocketError() {
    return MapErrnoToSocketError(errno);
}

SocketHandle PlatformCreateSocket(bool datagram) {
    // Close-on-exec is set at creation, so a program started by another thread in between cannot
    // inherit the socket.
    int handle = datagram ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                          : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return handle < 0 ? kInvalidSocketHandle : handle;
}

int PlatformSetLinger(SocketHandle handle, bool on, uint16_t seconds) {
    linger value{on ? 1 : 0, seconds};
    return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : -1;
}

int PlatformSetBroadcast(SocketHandle handle, bool on) {
    return SetIntOption(handle, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int PlatformSetReuseAddress(SocketHandle handle, bool on) {
    return SetIntOption(handle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int PlatformSetNonBlocking(SocketHandle handle, bool on) {
    int value = on ? 1 : 0;
    return ::ioctl(handle, FIONBIO, &value) == 0 ? 0 : -1;
}

int PlatformSetSendBufferSize(SocketHandle handle, int bytes) {
    return SetIntOption(handle, SOL_SOCKET, SO_SNDBUF, bytes);
}

int PlatformSetReceiveBufferSize(SocketHandle handle, int bytes) {
    return SetIntOption(handle, SOL_SOCKET, SO_RCVBUF, bytes);
}

int PlatformBind(SocketHandle handle, const SocketAddress& address) {
    sockaddr_in system = ToSystem(address);
    return ::bind(handle, reinterpret_cast<const sockaddr*>(&system), sizeof system) == 0 ? 0 : -1;
}

int PlatformConnect(SocketHandle handle, const SocketAddress& address) {
    sockaddr_in system = ToSystem(address);
    int result;
    do {
        result = ::connect(handle, reinterpret_cast<const sockaddr*>(&system), sizeof system);
    } while (result != 0 && errno == EINTR);
    // A non-blocking stream socket usually gives -1 with EINPROGRESS here; once it is writable,
    // PlatformGetPendingError tells the outcome.
    return result == 0 ? 0 : -1;
}

int PlatformListen(SocketHandle handle, int backlog) {
    return ::listen(handle, backlog) == 0 ? 0 : -1;
}

SocketHandle PlatformAccept(SocketHandle handle, SocketAddress* peer) {
    sockaddr_in system{};
    socklen_t length = sizeof system;
    int accepted;
    do {
        accepted = ::accept4(handle, reinterpret_cast<sockaddr*>(&system), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        return kInvalidSocketHandle;
    }
    if (peer) {
        std::memcpy(peer, &system, sizeof *peer);
    }
    return accepted;
}

int64_t PlatformSend(SocketHandle handle, const void* data, uint32_t length) {
    ssize_t sent;
    do {
        // Without MSG_NOSIGNAL, sending on a stream the peer has closed could raise SIGPIPE, which
        // by default ends the process. Fewer bytes than length may be taken.
        sent = ::send(handle, data, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// On a stream, 0 for a non-zero length means the peer has finished sending; -1 also covers a
// non-blocking socket with nothing to read yet.
int64_t PlatformRecv(SocketHandle handle, void* buffer, uint32_t length) {
    ssize_t received;
    do {
        received = ::recv(handle, buffer, length, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

int PlatformShutdownSend(SocketHandle handle) {
    return ::shutdown(handle, SHUT_WR) == 0 ? 0 : -1;
}

int PlatformCloseSocket(SocketHandle handle) {
    // Not retried on EINTR: Linux has already released the descriptor, and a second close could
    // hit one just opened by another thread.
    return ::close(handle) == 0 ? 0 : -1;
}

int PlatformGetSocketName(SocketHandle handle, SocketAddress& address) {
    sockaddr_in system{};
    socklen_t length = sizeof system;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&system), &length) != 0) {
        return -1;
    }
    std::memcpy(&address, &system, sizeof address);
    return 0;
}

int PlatformGetPendingError(SocketHandle handle, int32_t& pendingError) {
    int value = 0;
    socklen_t length = sizeof value;
    // Reading SO_ERROR also clears it, so a pending error is reported once; the return value tells
    // only whether the query worked.
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &length) != 0) {
        return -1;
    }
    pendingError = MapErrnoToSocketError(value);
    return 0;
}

bool PlatformGetHostName(char* buffer, size_t size) {
    if (::gethostname(buffer, size) != 0) {
        return false;
    }
    // POSIX leaves open whether a cut-off name is terminated; size must be at least 1.
    buffer[size - 1] = '\0';
    return true;
}

int PlatformPoll(PollEntry* entries, size_t count, uint32_t timeoutMs) {
    return ::poll(reinterpret_cast<pollfd*>(entries), count, ClampTimeout(timeoutMs));
}

int PlatformPollOne(SocketHandle handle, int16_t events, uint32_t timeoutMs) {
    PollEntry entry{handle, events, 0};
    int result = PlatformPoll(&entry, 1, timeoutMs);
    // Errors and hang-ups are reported even when events did not ask for them, so a positive result
    // need not contain a requested flag.
    return result <= 0 ? result : entry.revents;
}

bool PlatformRaiseDescriptorLimit(uint32_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur >= wanted) {
        return true;
    }
    // Only the soft limit is raised, never past the hard one: with soft 1024, hard 2048 and 4096
    // wanted, this returns false and the limit stays 1024.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        return false;
    }
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

uint32_t PlatformGetDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    // No limit, or one beyond 32 bits, is reported as 0xFFFFFFFF, while a failed query gives 0.
    return limit.rlim_cur > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(limit.rlim_cur);
}

bool PlatformSetDescriptorLimit(uint32_t value) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    // This can also lower the limit; a value above the hard limit makes setrlimit fail.
    limit.rlim_cur = value;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace VYKAPI
