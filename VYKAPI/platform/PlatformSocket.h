#pragma once

#include <cstddef>
#include <cstdint>

namespace VYKAPI {

// The BSD socket calls the socket layer needs, with our own plain types so that no
// system header leaks past this folder. Calls that can fail return -1 (or
// kInvalidSocketHandle); PlatformLastSocketError then gives the reason as a socket
// error number (SocketErrors.h), as Winsock's last-error query would.

#if defined(_WIN32)
// Winsock's SOCKET and INVALID_SOCKET.
using SocketHandle = uintptr_t;
constexpr SocketHandle kInvalidSocketHandle = ~static_cast<uintptr_t>(0);
#else
using SocketHandle = int;
constexpr SocketHandle kInvalidSocketHandle = -1;
#endif

// The 16-byte IPv4 socket address: family (host order), port and address (network
// byte order), eight zero bytes. The same layout as the system's own.
struct SocketAddress {
    uint16_t family;
    uint16_t port;
    uint8_t address[4];
    uint8_t zero[8];
};
static_assert(sizeof(SocketAddress) == 16, "the IPv4 socket address is 16 bytes");

constexpr uint16_t kAddressFamilyInet = 2;
// What the dotted-decimal parser yields for a text that is no address.
constexpr uint32_t kInetAddrNone = 0xFFFFFFFFu;

int32_t PlatformLastSocketError();

// A TCP stream socket or, with datagram, a UDP socket; both IPv4.
SocketHandle PlatformCreateSocket(bool datagram);
int PlatformSetLinger(SocketHandle handle, bool on, uint16_t seconds);
int PlatformSetBroadcast(SocketHandle handle, bool on);
int PlatformSetReuseAddress(SocketHandle handle, bool on);
int PlatformSetNonBlocking(SocketHandle handle, bool on);
int PlatformSetSendBufferSize(SocketHandle handle, int bytes);
int PlatformSetReceiveBufferSize(SocketHandle handle, int bytes);
int PlatformBind(SocketHandle handle, const SocketAddress& address);
int PlatformConnect(SocketHandle handle, const SocketAddress& address);
int PlatformListen(SocketHandle handle, int backlog);
// The peer address is filled in when peer is not null.
SocketHandle PlatformAccept(SocketHandle handle, SocketAddress* peer);
// Sends never raise SIGPIPE: a closed peer is reported as an error instead.
// Both return the byte count, or -1.
int64_t PlatformSend(SocketHandle handle, const void* data, uint32_t length);
int64_t PlatformRecv(SocketHandle handle, void* buffer, uint32_t length);
int PlatformShutdownSend(SocketHandle handle);
int PlatformCloseSocket(SocketHandle handle);
int PlatformGetSocketName(SocketHandle handle, SocketAddress& address);
// The socket's pending error (SO_ERROR) as a socket error number; 0 when none.
int PlatformGetPendingError(SocketHandle handle, int32_t& pendingError);

// Dotted-decimal IPv4 text to an address in network byte order, or kInetAddrNone.
uint32_t PlatformInetAddr(const char* text);
// The first IPv4 address of a host name, in network byte order (blocking lookup).
bool PlatformResolveHost(const char* name, uint8_t address[4]);
bool PlatformGetHostName(char* buffer, size_t size);

// Waiting on many sockets at once, without a limit on descriptor numbers or counts.
// On POSIX systems this is poll(2), and the entry has the layout of the system's poll
// entry, so that arrays pass without copying; on Windows it is select over sets as
// large as the entries need (Winsock's sets are a count followed by the handles).
struct PollEntry {
    SocketHandle handle;
    int16_t events;
    int16_t revents;
};

constexpr int16_t kPollReadable = 0x001;  // data, or a peer that closed
constexpr int16_t kPollException = 0x002; // urgent data
constexpr int16_t kPollWritable = 0x004;
// Reported whatever was asked for:
constexpr int16_t kPollError = 0x008;
constexpr int16_t kPollHangUp = 0x010;
constexpr int16_t kPollInvalid = 0x020; // not an open descriptor

// Returns the number of entries with events, 0 when the time passed, -1 on failure.
int PlatformPoll(PollEntry* entries, size_t count, uint32_t timeoutMs);
// One socket: the events it reported, 0 when none within the time, -1 on failure.
int PlatformPollOne(SocketHandle handle, int16_t events, uint32_t timeoutMs);

// Windows reports a connect that failed in the exception set only: there an entry
// that asks for kPollWritable is also watched for it, and a failed connect (or any
// pending socket error) comes back as kPollError.

// Raises the process's open-descriptor limit to at least wanted when the hard limit
// allows it; returns whether the limit now reaches wanted. Windows has no such limit
// on sockets: there it reports success and the limit reads as the largest value.
bool PlatformRaiseDescriptorLimit(uint32_t wanted);
// The current (soft) open-descriptor limit, and setting it within the hard limit.
uint32_t PlatformGetDescriptorLimit();
bool PlatformSetDescriptorLimit(uint32_t limit);

} // namespace VYKAPI
