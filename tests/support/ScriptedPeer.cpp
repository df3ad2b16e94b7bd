/*
 * Runs a test's script against one real connection: the public step methods only queue closures,
 * and the peer's thread accepts a client and then runs them one by one. mMutex guards the queue,
 * the step counters, the flags and the received bytes, and mChanged announces changes to them.
 * mConnection has no lock because only the peer's thread touches it until the destructor has
 * joined that thread.
 */
#include "tests/support/ScriptedPeer.h"

#include <algorithm>
#include <chrono>

namespace VYKAPI::test {

namespace {

// Failure limits only: a healthy run never comes near them.
constexpr uint32_t kAcceptLimitMs = 20000;
// Bounds each wait for readiness, not a whole step, so a long transfer that keeps moving may take
// longer.
constexpr uint32_t kIoLimitMs = 20000;

SocketAddress Loopback(uint16_t port) {
    NetAddress address("127.0.0.1", port);
    return *address.GetSockAddr();
}

} // namespace

ScriptedPeer::ScriptedPeer(int receiveBuffer) : mReceiveBuffer(receiveBuffer) {
    mListener = PlatformCreateSocket(false);
    PlatformSetReuseAddress(mListener, true);
    if (mReceiveBuffer > 0) {
        // Set on the listener so that the accepted connection starts with it.
        PlatformSetReceiveBufferSize(mListener, mReceiveBuffer);
    }
    // Port 0 lets the system choose a free port, which is read back below for GetAddress.
    PlatformBind(mListener, Loopback(0));
    PlatformListen(mListener, 4);
    SocketAddress bound{};
    PlatformGetSocketName(mListener, bound);
    mPort = NetAddress(bound).GetPort();
    // Started last, since Run uses the listener at once. A client may connect even before Run
    // polls: the listen backlog holds it.
    mThread = std::thread([this] { Run(); });
}

// Steps already queued still run before the join returns, so a pending read can delay destruction
// until its own limit. The sockets are closed only after the join, when no step can be using them.
ScriptedPeer::~ScriptedPeer() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    mThread.join();
    if (mConnection != kInvalidSocketHandle) {
        PlatformCloseSocket(mConnection);
    }
    PlatformCloseSocket(mListener);
}

NetAddress ScriptedPeer::GetAddress() const {
    return NetAddress("127.0.0.1", mPort);
}

void ScriptedPeer::Run() {
    // Accept in short slices so that a test that never connects can still end.
    for (uint32_t waited = 0; waited < kAcceptLimitMs; waited += 50) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // With steps still queued, stopping does not cut the accept wait short: the client
            // they are meant for may yet connect.
            if (mStopping && mSteps.empty()) {
                return;
            }
        }
        if (PlatformPollOne(mListener, kPollReadable, 50) > 0) {
            mConnection = PlatformAccept(mListener, nullptr);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAccepted = mConnection != kInvalidSocketHandle;
    }
    mChanged.notify_all();
    for (;;) {
        std::function<void()> step;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [this] { return mStopping || !mSteps.empty(); });
            // An empty queue here means that stopping woke the wait; while steps remain they are
            // run first.
            if (mSteps.empty()) {
                return;
            }
            step = std::move(mSteps.front());
            mSteps.pop_front();
        }
        // Runs without the lock, because read steps take mMutex themselves. After Close, Reset or
        // a failed accept the remaining steps are skipped but still counted, so WaitIdle can
        // finish.
        if (mConnection != kInvalidSocketHandle) {
            step();
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mStepsDone;
        }
        mChanged.notify_all();
    }
}

void ScriptedPeer::Enqueue(std::function<void()> step) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSteps.push_back(std::move(step));
        // Counted under the same lock as the push, so WaitIdle cannot find the counters equal
        // while this step is pending.
        ++mStepsGiven;
    }
    mChanged.notify_all();
}

void ScriptedPeer::SendAll(const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        if (PlatformPollOne(mConnection, kPollWritable, kIoLimitMs) <= 0) {
            return;
        }
        int64_t sent = PlatformSend(mConnection, data + done, static_cast<uint32_t>(length - done));
        if (sent <= 0) {
            return;
        }
        done += static_cast<size_t>(sent);
    }
}

// A timeout also returns false but leaves mSawClose unset; a receive error sets it just as an
// orderly close does. The lock is taken only after the blocking calls, so Received stays usable
// meanwhile.
bool ScriptedPeer::ReadSome(size_t most) {
    if (PlatformPollOne(mConnection, kPollReadable, kIoLimitMs) <= 0) {
        return false;
    }
    uint8_t buffer[65536];
    int64_t got =
        PlatformRecv(mConnection, buffer, static_cast<uint32_t>(std::min(most, sizeof buffer)));
    std::lock_guard<std::mutex> lock(mMutex);
    if (got <= 0) {
        mSawClose = true;
        return false;
    }
    mReceived.insert(mReceived.end(), buffer, buffer + got);
    return true;
}

ScriptedPeer& ScriptedPeer::Send(const Bytes& bytes, size_t chunkSize, uint32_t pauseMs) {
    // The bytes are captured by copy, since the step runs after the caller has moved on. Ten bytes
    // with chunkSize 4 go out as 4, 4 and 2 with two pauses; empty input sends nothing.
    Enqueue([this, bytes, chunkSize, pauseMs] {
        size_t chunk = chunkSize == 0 ? bytes.size() : chunkSize;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            if (at != 0 && pauseMs != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            SendAll(bytes.data() + at, std::min(chunk, bytes.size() - at));
        }
    });
    return *this;
}

ScriptedPeer& ScriptedPeer::Read(size_t count) {
    Enqueue([this, count] {
        size_t target;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Fixed when the step runs, not when it is queued: with 6 bytes already held, Read(10)
            // aims for 16. Asking only for the remainder leaves later bytes for the next read
            // step.
            target = mReceived.size() + count;
        }
        for (;;) {
            size_t have;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                have = mReceived.size();
            }
            if (have >= target || !ReadSome(target - have)) {
                return;
            }
        }
    });
    return *this;
}

ScriptedPeer& ScriptedPeer::ReadUntilClosed() {
    Enqueue([this] {
        while (ReadSome(65536)) {
        }
    });
    return *this;
}

ScriptedPeer& ScriptedPeer::Pause(uint32_t ms) {
    Enqueue([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    return *this;
}

ScriptedPeer& ScriptedPeer::Close() {
    Enqueue([this] {
        PlatformCloseSocket(mConnection);
        // Marks the connection as gone, so that later steps are skipped and the destructor does
        // not close the handle twice.
        mConnection = kInvalidSocketHandle;
    });
    return *this;
}

ScriptedPeer& ScriptedPeer::Reset() {
    Enqueue([this] {
        // Lingering with a zero timeout makes the close drop unsent data and send a reset.
        PlatformSetLinger(mConnection, true, 0);
        PlatformCloseSocket(mConnection);
        mConnection = kInvalidSocketHandle;
    });
    return *this;
}

bool ScriptedPeer::WaitIdle() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30),
                             [this] { return mStepsDone == mStepsGiven; });
}

Bytes ScriptedPeer::Received() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

bool ScriptedPeer::Accepted() {
    std::unique_lock<std::mutex> lock(mMutex);
    // Waits longer than the accept limit in Run, so a late client is still reported. The flag
    // stays true after the connection closes.
    mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mAccepted; });
    return mAccepted;
}

bool ScriptedPeer::SawClose() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSawClose;
}

uint16_t UnusedPort() {
    // Bound but never listening: a connect to it is refused.
    SocketHandle handle = PlatformCreateSocket(false);
    PlatformBind(handle, Loopback(0));
    SocketAddress bound{};
    PlatformGetSocketName(handle, bound);
    PlatformCloseSocket(handle);
    return NetAddress(bound).GetPort();
}

} // namespace VYKAPI::test
