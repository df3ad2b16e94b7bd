#include "VYKAPI/platform/PlatformSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

namespace VYKAPI {

static_assert(sizeof(sockaddr_in) == sizeof(SocketAddress));
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(SocketAddress, port));
static_assert(offsetof(sockaddr_in, sin_addr) == offsetof(SocketAddress, address));
static_assert(AF_INET == kAddressFamilyInet);
static_assert(sizeof(SocketHandle) == sizeof(SOCKET));
static_assert(kInvalidSocketHandle == INVALID_SOCKET);

namespace {

const sockaddr* AsSystem(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

int SetIntOption(SocketHandle handle, int level, int name, int value) {
    return ::setsockopt(handle, level, name, reinterpret_cast<const char*>(&value), sizeof value) ==
                   0
               ? 0
               : -1;
}

// A Winsock select set of any size: the system reads a count followed by that many
// handles, so the set is allocated for the handles it must hold instead of the fixed
// FD_SETSIZE array of fd_set.
class SelectSet {
public:
    explicit SelectSet(size_t capacity) : mWords(1 + capacity) {}

    void Add(SOCKET handle) {
        SOCKET* handles = Handles();
        for (u_int i = 0; i < Count(); ++i) {
            if (handles[i] == handle) {
                return;
            }
        }
        handles[Count()] = handle;
        ++Count();
    }
    bool Contains(SOCKET handle) {
        SOCKET* handles = Handles();
        for (u_int i = 0; i < Count(); ++i) {
            if (handles[i] == handle) {
                return true;
            }
        }
        return false;
    }
    bool Empty() { return Count() == 0; }
    fd_set* Get() { return Empty() ? nullptr : reinterpret_cast<fd_set*>(mWords.data()); }

private:
    // fd_set is { u_int fd_count; SOCKET fd_array[]; } with the array aligned as a
    // SOCKET: word 0 holds the count, the words after it the handles.
    static_assert(offsetof(fd_set, fd_array) == sizeof(SOCKET));
    u_int& Count() { return *reinterpret_cast<u_int*>(mWords.data()); }
    SOCKET* Handles() { return mWords.data() + 1; }

    std::vector<SOCKET> mWords;
};

timeval ToTimeval(uint32_t timeoutMs) {
    timeval result;
    result.tv_sec = static_cast<long>(timeoutMs / 1000u);
    result.tv_usec = static_cast<long>(timeoutMs % 1000u * 1000u);
    return result;
}

} // namespace

int32_t PlatformLastSocketError() {
    // Winsock's numbers are the library's socket error numbers as they are.
    return WSAGetLastError();
}

SocketHandle PlatformCreateSocket(bool datagram) {
    // Not inherited by child processes, as with SOCK_CLOEXEC elsewhere.
    SOCKET handle = datagram ? ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
                             : ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle != INVALID_SOCKET) {
        SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    }
    return handle;
}

int PlatformSetLinger(SocketHandle handle, bool on, uint16_t seconds) {
    linger value;
    value.l_onoff = on ? 1 : 0;
    value.l_linger = seconds;
    return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0
               ? 0
               : -1;
}

int PlatformSetBroadcast(SocketHandle handle, bool on) {
    return SetIntOption(handle, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

int PlatformSetReuseAddress(SocketHandle handle, bool on) {
    return SetIntOption(handle, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int PlatformSetNonBlocking(SocketHandle handle, bool on) {
    u_long value = on ? 1 : 0;
    return ::ioctlsocket(handle, FIONBIO, &value) == 0 ? 0 : -1;
}

int PlatformSetSendBufferSize(SocketHandle handle, int bytes) {
    return SetIntOption(handle, SOL_SOCKET, SO_SNDBUF, bytes);
}

int PlatformSetReceiveBufferSize(SocketHandle handle, int bytes) {
    return SetIntOption(handle, SOL_SOCKET, SO_RCVBUF, bytes);
}

int PlatformBind(SocketHandle handle, const SocketAddress& address) {
    return ::bind(handle, AsSystem(address), sizeof address) == 0 ? 0 : -1;
}

int PlatformConnect(SocketHandle handle, const SocketAddress& address) {
    return ::connect(handle, AsSystem(address), sizeof address) == 0 ? 0 : -1;
}

int PlatformListen(SocketHandle handle, int backlog) {
    return ::listen(handle, backlog) == 0 ? 0 : -1;
}

SocketHandle PlatformAccept(SocketHandle handle, SocketAddress* peer) {
    sockaddr_in system{};
    int length = sizeof system;
    SOCKET accepted = ::accept(handle, reinterpret_cast<sockaddr*>(&system), &length);
    if (accepted == INVALID_SOCKET) {
        return kInvalidSocketHandle;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    if (peer) {
        std::memcpy(peer, &system, sizeof *peer);
    }
    return accepted;
}

int64_t PlatformSend(SocketHandle handle, const void* data, uint32_t length) {
    // Winsock takes an int count; a larger send is a partial send of the first 2^31-1.
    const int count = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
    const int sent = ::send(handle, static_cast<const char*>(data), count, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int64_t PlatformRecv(SocketHandle handle, void* buffer, uint32_t length) {
    const int count = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
    const int received = ::recv(handle, static_cast<char*>(buffer), count, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

int PlatformShutdownSend(SocketHandle handle) {
    return ::shutdown(handle, SD_SEND) == 0 ? 0 : -1;
}

int PlatformCloseSocket(SocketHandle handle) {
    return ::closesocket(handle) == 0 ? 0 : -1;
}

int PlatformGetSocketName(SocketHandle handle, SocketAddress& address) {
    sockaddr_in system{};
    int length = sizeof system;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&system), &length) != 0) {
        return -1;
    }
    std::memcpy(&address, &system, sizeof address);
    return 0;
}

int PlatformGetPendingError(SocketHandle handle, int32_t& pendingError) {
    int value = 0;
    int length = sizeof value;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value), &length) != 0) {
        return -1;
    }
    pendingError = value;
    return 0;
}

bool PlatformGetHostName(char* buffer, size_t size) {
    const int length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    if (::gethostname(buffer, length) != 0) {
        return false;
    }
    buffer[size - 1] = '\0';
    return true;
}

int PlatformPoll(PollEntry* entries, size_t count, uint32_t timeoutMs) {
    SelectSet readable(count);
    SelectSet writable(count);
    SelectSet exceptional(count);
    for (size_t i = 0; i < count; ++i) {
        const PollEntry& entry = entries[i];
        if (entry.events & kPollReadable) {
            readable.Add(entry.handle);
        }
        if (entry.events & kPollWritable) {
            writable.Add(entry.handle);
        }
        // A connect that failed shows in the exception set only.
        if (entry.events & (kPollException | kPollWritable)) {
            exceptional.Add(entry.handle);
        }
    }
    if (readable.Empty() && writable.Empty() && exceptional.Empty()) {
        // Winsock refuses a select without handles: wait out the time instead.
        Sleep(timeoutMs);
        return 0;
    }
    timeval timeout = ToTimeval(timeoutMs);
    const int ready = ::select(0, readable.Get(), writable.Get(), exceptional.Get(),
                               timeoutMs == 0xFFFFFFFFu ? nullptr : &timeout);
    if (ready == SOCKET_ERROR) {
        return -1;
    }
    int withEvents = 0;
    for (size_t i = 0; i < count; ++i) {
        PollEntry& entry = entries[i];
        entry.revents = 0;
        if (ready == 0) {
            continue;
        }
        if ((entry.events & kPollReadable) && readable.Contains(entry.handle)) {
            entry.revents |= kPollReadable;
        }
        if ((entry.events & kPollWritable) && writable.Contains(entry.handle)) {
            entry.revents |= kPollWritable;
        }
        if ((entry.events & (kPollException | kPollWritable)) &&
            exceptional.Contains(entry.handle)) {
            int32_t pending = 0;
            if (PlatformGetPendingError(entry.handle, pending) == 0 && pending != 0) {
                entry.revents |= kPollError;
            } else if (entry.events & kPollException) {
                entry.revents |= kPollException;
            }
        }
        if (entry.revents != 0) {
            ++withEvents;
        }
    }
    return withEvents;
}

int PlatformPollOne(SocketHandle handle, int16_t events, uint32_t timeoutMs) {
    PollEntry entry{handle, events, 0};
    int result = PlatformPoll(&entry, 1, timeoutMs);
    return result <= 0 ? result : entry.revents;
}

bool PlatformRaiseDescriptorLimit(uint32_t) {
    return true;
}

uint32_t PlatformGetDescriptorLimit() {
    return 0xFFFFFFFFu;
}

bool PlatformSetDescriptorLimit(uint32_t) {
    return true;
}

} // namespace VYKAPI
