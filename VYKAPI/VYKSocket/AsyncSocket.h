#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VYKAPI/VYKSocket/MsgTransform.h"
#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/platform/CriticalSection.h"
#include "VYKAPI/platform/PlatformSocket.h"

namespace VYKAPI {

class SocketOp;

// A non-blocking IPv4 socket. Every call does one system call and reports a step
// that has not finished yet as WS_TimedOut; only the three Wait calls wait. Held
// through SmartPtr, like every counted object.
class AsyncSocket : public RefCount {
public:
    enum Type : int { Stream = 0, Datagram = 1 };
    // Every connection of this system frames its messages with a 4-byte length.
    static constexpr uint8_t kDefaultLengthFieldSize = 4;

    explicit AsyncSocket(int type = Stream);
    ~AsyncSocket() override;
    virtual void OnOpened();
    virtual void OnClosing();
    virtual void ReleaseCallbacks();
    // A new unopened socket of the same class and type.
    virtual AsyncSocket* Duplicate();

    StatusCode Open();
    StatusCode Bind(const NetAddress& address, bool reuseAddress);
    // Binds to the port on every local address.
    StatusCode Bind(uint16_t port, bool reuseAddress);
    // An op that connects passes itself: the close of an earlier connection that this
    // entails then leaves the op running (see QueueSocket).
    StatusCode Connect(const NetAddress& destination, SocketOp* onBehalfOf = nullptr);
    StatusCode WaitForConnect(uint32_t timeoutMs);
    // Wait until the socket may make progress, or the time is up; 0 returns at once.
    void WaitForWritable(uint32_t timeoutMs);
    void WaitForReadable(uint32_t timeoutMs);
    StatusCode Send(const void* data, uint32_t length, uint32_t& sent);
    StatusCode Recv(void* buffer, uint32_t length, uint32_t& received);
    void Close();
    // Closes on behalf of an op that is itself queued on this socket (see QueueSocket).
    void CloseFromOp(SocketOp* closer);

    // Listening side, for servers and test peers: a listening stream socket hands
    // out each waiting connection as a new socket of its own class (WS_TimedOut when
    // none is waiting).
    StatusCode Listen(int backlog);
    StatusCode Accept(SmartPtr<AsyncSocket>& accepted, NetAddress* peer = nullptr);
    StatusCode SetSendBufferSize(int bytes);
    StatusCode SetReceiveBufferSize(int bytes);

    uint16_t GetLocalPort() const;
    bool IsValid() const;
    SocketHandle GetHandle() const;
    int GetType() const { return mType; }
    bool IsConnected() const;
    StatusCode GetLastError() const;

    // Any value is accepted here; receiving a framed message refuses all but 1, 2, 4.
    void SetLengthFieldSize(uint8_t size);
    uint8_t GetLengthFieldSize() const;

    // The socket owns the transform from now on and deletes it with itself; a null
    // transform is ignored.
    void AddTransform(std::unique_ptr<MsgTransform> transform);
    // First added to last; stops at the first failure.
    StatusCode ApplySendTransforms(SmartPtr<ByteBuffer>& frame);
    // Last added to first; stops at the first failure.
    StatusCode ApplyRecvTransforms(SmartPtr<ByteBuffer>& body);

    CriticalSection& GetLock() VYKAPI_RETURN_CAPABILITY(mLock) { return mLock; }

protected:
    // The mapped error of the last failing system call, stored as the last error.
    StatusCode TakeSystemError() VYKAPI_REQUIRES(mLock);
    // The op on whose behalf the socket is being closed right now, if any (guarded by
    // the lock).
    SocketOp* GetClosingOp() const VYKAPI_REQUIRES(mLock) { return mClosingOp; }

    // Guards every field below but the type, which never changes.
    mutable CriticalSection mLock;

private:
    // The handle part of Close: shut the sending side, close the handle, clear the flag.
    void CloseHandle();
    StatusCode MapAndStore(int32_t socketError) VYKAPI_REQUIRES(mLock);
    StatusCode SetUpHandle() VYKAPI_REQUIRES(mLock);

    SocketHandle mHandle VYKAPI_GUARDED_BY(mLock) = kInvalidSocketHandle;
    const int mType;
    NetAddress mDestination VYKAPI_GUARDED_BY(mLock);
    uint8_t mLengthFieldSize VYKAPI_GUARDED_BY(mLock) = kDefaultLengthFieldSize;
    bool mConnected VYKAPI_GUARDED_BY(mLock) = false;
    StatusCode mLastError VYKAPI_GUARDED_BY(mLock) = WS_None;
    std::vector<std::unique_ptr<MsgTransform>> mTransforms VYKAPI_GUARDED_BY(mLock);
    SocketOp* mClosingOp VYKAPI_GUARDED_BY(mLock) = nullptr;
};

} // namespace VYKAPI
