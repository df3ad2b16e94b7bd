#include "VYKAPI/VYKSocket/AsyncSocket.h"

#include <utility>

#include "VYKAPI/platform/SocketErrors.h"

namespace VYKAPI {

// Any value other than Datagram becomes Stream, so the rest of the code has just two cases to tell
// apart.
AsyncSocket::AsyncSocket(int type) : mType(type == Datagram ? Datagram : Stream) {}

AsyncSocket::~AsyncSocket() {
    // Only the handle: a virtual call from here would reach this class's OnClosing, not a
    // subclass's, so each subclass does its part of a close in its own destructor.
    CloseHandle();
    mTransforms.clear();
}

void AsyncSocket::OnOpened() {}

void AsyncSocket::OnClosing() {}

void AsyncSocket::ReleaseCallbacks() {}

AsyncSocket* AsyncSocket::Duplicate() {
    // A derived class has to override this, or Accept on it would hand out plain AsyncSocket
    // objects.
    return new AsyncSocket(mType);
}

StatusCode AsyncSocket::MapAndStore(int32_t socketError) {
    // "Would block" and "in progress" only mean that the step is not finished yet.
    if (socketError == kSockErrWouldBlock || socketError == kSockErrInProgress) {
        mLastError = WS_TimedOut;
    } else {
        // Other errors keep their platform number, so a returned status can be a raw socket error
        // as well as a WS_ value.
        mLastError = static_cast<StatusCode>(socketError);
    }
    return mLastError;
}

StatusCode AsyncSocket::TakeSystemError() {
    // Has to follow the failing call directly, because another system call in between could
    // replace the error.
    return MapAndStore(PlatformLastSocketError());
}

// Shared by Open and Accept, so created and accepted handles get the same options. Non-blocking
// mode matters most: the calls run with the lock held, and a blocking one would stall every other
// user of the socket.
StatusCode AsyncSocket::SetUpHandle() {
    // Linger off: a close is graceful and never waits.
    if (mType == Stream && PlatformSetLinger(mHandle, false, 0) != 0) {
        return TakeSystemError();
    }
    if (mType == Datagram && PlatformSetBroadcast(mHandle, true) != 0) {
        return TakeSystemError();
    }
    if (PlatformSetNonBlocking(mHandle, true) != 0) {
        return TakeSystemError();
    }
    return WS_Success;
}

StatusCode AsyncSocket::Open() {
    AutoCrit lock(mLock);
    // Reopening goes through Close, so that the old handle is released and OnClosing runs for it.
    if (mHandle != kInvalidSocketHandle) {
        Close();
    }
    mHandle = PlatformCreateSocket(mType == Datagram);
    if (mHandle == kInvalidSocketHandle) {
        return TakeSystemError();
    }
    StatusCode status = SetUpHandle();
    if (status != WS_Success) {
        return status;
    }
    // The hook runs last and under the lock, when the handle is fully configured.
    OnOpened();
    return WS_Success;
}

StatusCode AsyncSocket::Bind(const NetAddress& address, bool reuseAddress) {
    AutoCrit lock(mLock);
    if (mHandle == kInvalidSocketHandle) {
        StatusCode status = Open();
        if (status != WS_Success) {
            return status;
        }
    }
    // Address reuse is looked at when the address is bound, so the option has to be set before
    // PlatformBind.
    if (reuseAddress && PlatformSetReuseAddress(mHandle, true) != 0) {
        return TakeSystemError();
    }
    if (PlatformBind(mHandle, *address.GetSockAddr()) != 0) {
        return TakeSystemError();
    }
    return WS_Success;
}

StatusCode AsyncSocket::Bind(uint16_t port, bool reuseAddress) {
    NetAddress any;
    // The port goes in high byte first: 8080 (0x1F90) becomes 1F 90. The four zero bytes are the
    // address 0.0.0.0.
    uint8_t bytes[6] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 0, 0, 0, 0};
    any.SetFromBytes(bytes);
    return Bind(any, reuseAddress);
}

StatusCode AsyncSocket::Connect(const NetAddress& destination, SocketOp* onBehalfOf) {
    AutoCrit lock(mLock);
    // Every connect of a stream socket uses a fresh handle.
    if (mType == Stream && mConnected) {
        CloseFromOp(onBehalfOf);
    }
    if (mHandle == kInvalidSocketHandle) {
        StatusCode status = Open();
        if (status != WS_Success) {
            return status;
        }
    }
    mDestination = destination;
    // Set before the outcome is known, so it means that a connect was begun, not that it
    // succeeded. Even after a failed attempt the next Connect of a stream socket therefore starts
    // with a fresh handle.
    mConnected = true;
    // A stream connect usually cannot finish at once on a non-blocking handle; the caller then
    // gets WS_TimedOut and learns the outcome from WaitForConnect.
    if (PlatformConnect(mHandle, *destination.GetSockAddr()) != 0) {
        return TakeSystemError();
    }
    return WS_Success;
}

StatusCode AsyncSocket::WaitForConnect(uint32_t timeoutMs) {
    SocketHandle handle;
    {
        AutoCrit lock(mLock);
        if (mHandle == kInvalidSocketHandle) {
            return WS_AsyncSocket_InvalidSocket;
        }
        // The handle is copied so that the poll runs without the lock; other threads can use or
        // close the socket meanwhile.
        handle = mHandle;
    }
    int events = PlatformPollOne(handle, kPollWritable | kPollException, timeoutMs);
    if (events <= 0) {
        return WS_TimedOut;
    }
    // A connect that failed shows as an error condition (where Winsock puts it into the
    // exception set); its reason is the pending error.
    if ((events & (kPollError | kPollHangUp | kPollInvalid)) == 0) {
        return (events & kPollWritable) != 0 ? WS_Success : WS_TimedOut;
    }
    int32_t pending = 0;
    // With no pending error to report, the generic failure is returned and the stored last error
    // stays as it was.
    if (PlatformGetPendingError(handle, pending) != 0 || pending == 0) {
        return WS_AsyncSocket_ConnectFailed;
    }
    AutoCrit lock(mLock);
    return MapAndStore(pending);
}

void AsyncSocket::WaitForWritable(uint32_t timeoutMs) {
    if (timeoutMs == 0) {
        return;
    }
    // GetHandle gives the lock back before the poll starts, so a long wait does not hold up other
    // calls.
    SocketHandle handle = GetHandle();
    if (handle != kInvalidSocketHandle) {
        PlatformPollOne(handle, kPollWritable, timeoutMs);
    }
}

void AsyncSocket::WaitForReadable(uint32_t timeoutMs) {
    if (timeoutMs == 0) {
        return;
    }
    SocketHandle handle = GetHandle();
    if (handle != kInvalidSocketHandle) {
        PlatformPollOne(handle, kPollReadable, timeoutMs);
    }
}

StatusCode AsyncSocket::Send(const void* data, uint32_t length, uint32_t& sent) {
    AutoCrit lock(mLock);
    sent = 0;
    if (mHandle == kInvalidSocketHandle) {
        return WS_AsyncSocket_InvalidSocket;
    }
    int64_t result = PlatformSend(mHandle, data, length);
    if (result < 0) {
        return TakeSystemError();
    }
    // The count is set even when the status is not WS_Success. If a stream takes 40 of 100 bytes,
    // sent is 40 with WS_TimedOut, and the caller must go on at offset 40.
    sent = static_cast<uint32_t>(result);
    if (sent == length) {
        return WS_Success;
    }
    // A stream takes the rest later; a datagram that went out short is lost.
    return mType == Stream ? WS_TimedOut : WS_AsyncSocket_PartialSendTo;
}

StatusCode AsyncSocket::Recv(void* buffer, uint32_t length, uint32_t& received) {
    AutoCrit lock(mLock);
    received = 0;
    if (mHandle == kInvalidSocketHandle) {
        return WS_AsyncSocket_InvalidSocket;
    }
    int64_t result = PlatformRecv(mHandle, buffer, length);
    if (result < 0) {
        return TakeSystemError();
    }
    // On a stream, zero bytes mean that the peer has finished sending.
    if (result == 0) {
        return WS_AsyncSocket_Shutdown;
    }
    // A short stream read returns WS_TimedOut together with data: 40 of 100 bytes give received =
    // 40, which the caller must keep before it asks for the other 60.
    received = static_cast<uint32_t>(result);
    // One datagram is one complete receive; a stream delivers the rest later.
    if (mType == Datagram || received == length) {
        return WS_Success;
    }
    return WS_TimedOut;
}

void AsyncSocket::Close() {
    AutoCrit lock(mLock);
    OnClosing();
    CloseHandle();
}

void AsyncSocket::CloseHandle() {
    AutoCrit lock(mLock);
    if (mHandle != kInvalidSocketHandle) {
        PlatformShutdownSend(mHandle);
        // The descriptor is released by this one close whatever it reports; closing
        // it again could close a descriptor that another socket has been given since.
        PlatformCloseSocket(mHandle);
        mHandle = kInvalidSocketHandle;
    }
    mConnected = false;
}

void AsyncSocket::CloseFromOp(SocketOp* closer) {
    AutoCrit lock(mLock);
    // The earlier value is put back afterwards, so nested closes each see their own op and none
    // stays set once the close is over.
    SocketOp* previous = mClosingOp;
    mClosingOp = closer;
    Close();
    mClosingOp = previous;
}

StatusCode AsyncSocket::Listen(int backlog) {
    AutoCrit lock(mLock);
    if (mHandle == kInvalidSocketHandle) {
        StatusCode status = Open();
        if (status != WS_Success) {
            return status;
        }
    }
    if (PlatformListen(mHandle, backlog) != 0) {
        return TakeSystemError();
    }
    return WS_Success;
}

StatusCode AsyncSocket::Accept(SmartPtr<AsyncSocket>& accepted, NetAddress* peer) {
    AutoCrit lock(mLock);
    if (mHandle == kInvalidSocketHandle) {
        return WS_AsyncSocket_InvalidSocket;
    }
    SocketAddress address{};
    SocketHandle handle = PlatformAccept(mHandle, &address);
    if (handle == kInvalidSocketHandle) {
        return TakeSystemError();
    }
    // The handle is stored directly instead of calling Open, which would create a second one. The
    // new socket does its own cleanup if the setup fails.
    SmartPtr<AsyncSocket> socket(Duplicate());
    {
        AutoCrit socketLock(socket->mLock);
        socket->mHandle = handle;
        StatusCode status = socket->SetUpHandle();
        if (status != WS_Success) {
            socket->Close();
            return status;
        }
        socket->mDestination.SetFromSockAddr(address);
        socket->mConnected = true;
        // The destination and the connected flag are set first, so the hook sees a complete
        // connection.
        socket->OnOpened();
    }
    // Both outputs are written after the setup has succeeded; a failure leaves them untouched.
    if (peer) {
        peer->SetFromSockAddr(address);
    }
    accepted = socket;
    return WS_Success;
}

StatusCode AsyncSocket::SetSendBufferSize(int bytes) {
    AutoCrit lock(mLock);
    if (mHandle == kInvalidSocketHandle) {
        return WS_AsyncSocket_InvalidSocket;
    }
    return PlatformSetSendBufferSize(mHandle, bytes) == 0 ? WS_Success : TakeSystemError();
}

StatusCode AsyncSocket::SetReceiveBufferSize(int bytes) {
    AutoCrit lock(mLock);
    if (mHandle == kInvalidSocketHandle) {
        return WS_AsyncSocket_InvalidSocket;
    }
    return PlatformSetReceiveBufferSize(mHandle, bytes) == 0 ? WS_Success : TakeSystemError();
}

uint16_t AsyncSocket::GetLocalPort() const {
    AutoCrit lock(mLock);
    if (mHandle == kInvalidSocketHandle) {
        return 0;
    }
    SocketAddress address{};
    // Asking the system also gives the real port after a bind to port 0. A result of 0 means no
    // handle or a failed query.
    if (PlatformGetSocketName(mHandle, address) != 0) {
        return 0;
    }
    return NetAddress(address).GetPort();
}

bool AsyncSocket::IsValid() const {
    AutoCrit lock(mLock);
    return mHandle != kInvalidSocketHandle;
}

SocketHandle AsyncSocket::GetHandle() const {
    AutoCrit lock(mLock);
    return mHandle;
}

bool AsyncSocket::IsConnected() const {
    AutoCrit lock(mLock);
    return mConnected;
}

StatusCode AsyncSocket::GetLastError() const {
    AutoCrit lock(mLock);
    return mLastError;
}

void AsyncSocket::SetLengthFieldSize(uint8_t size) {
    AutoCrit lock(mLock);
    mLengthFieldSize = size;
}

uint8_t AsyncSocket::GetLengthFieldSize() const {
    AutoCrit lock(mLock);
    return mLengthFieldSize;
}

void AsyncSocket::AddTransform(std::unique_ptr<MsgTransform> transform) {
    if (!transform) {
        return;
    }
    AutoCrit lock(mLock);
    mTransforms.push_back(std::move(transform));
}

StatusCode AsyncSocket::ApplySendTransforms(SmartPtr<ByteBuffer>& frame) {
    AutoCrit lock(mLock);
    for (auto& transform : mTransforms) {
        StatusCode status = transform->TransformSend(frame);
        if (status != WS_Success) {
            return status;
        }
    }
    return WS_Success;
}

StatusCode AsyncSocket::ApplyRecvTransforms(SmartPtr<ByteBuffer>& body) {
    AutoCrit lock(mLock);
    // Reverse order undoes the sender's steps: with A added before B, a frame is sent through A
    // then B, so its body must pass B then A.
    for (auto it = mTransforms.rbegin(); it != mTransforms.rend(); ++it) {
        StatusCode status = (*it)->TransformRecv(body);
        if (status != WS_Success) {
            return status;
        }
    }
    return WS_Success;
}

} // namespace VYKAPI
