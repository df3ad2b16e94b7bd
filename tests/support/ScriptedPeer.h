#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/platform/PlatformSocket.h"

namespace VYKAPI::test {

using Bytes = std::vector<uint8_t>;

// A real loopback peer on its own thread: it listens on 127.0.0.1, accepts one
// connection and then runs the steps it is given, in order, as they arrive: send
// chosen bytes in chosen chunks with chosen pauses, read what arrives, close.
class ScriptedPeer {
public:
    // receiveBuffer > 0 shrinks the accepted connection's receive buffer.
    explicit ScriptedPeer(int receiveBuffer = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    NetAddress GetAddress() const;

    // Sends in chunks of chunkSize bytes (0: all at once), pausing between chunks.
    ScriptedPeer& Send(const Bytes& bytes, size_t chunkSize = 0, uint32_t pauseMs = 0);
    // Reads exactly count bytes (or until the connection ends) into Received().
    ScriptedPeer& Read(size_t count);
    // Reads until the other side closes.
    ScriptedPeer& ReadUntilClosed();
    ScriptedPeer& Pause(uint32_t ms);
    ScriptedPeer& Close();
    // Closes abortively (a reset instead of an orderly end).
    ScriptedPeer& Reset();

    // Waits (with a generous failure limit) until every step given so far has run.
    bool WaitIdle();
    Bytes Received();
    bool Accepted();
    // True once the other side's close was seen by a read.
    bool SawClose();

private:
    void Run();
    void Enqueue(std::function<void()> step);
    void SendAll(const uint8_t* data, size_t length);
    // Reads into the received bytes; false when the connection has ended.
    bool ReadSome(size_t most);

    SocketHandle mListener = kInvalidSocketHandle;
    SocketHandle mConnection = kInvalidSocketHandle;
    uint16_t mPort = 0;
    int mReceiveBuffer;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mSteps;
    size_t mStepsGiven = 0;
    size_t mStepsDone = 0;
    bool mStopping = false;
    bool mAccepted = false;
    bool mSawClose = false;
    Bytes mReceived;
    std::thread mThread;
};

// A port on 127.0.0.1 on which nothing listens.
uint16_t UnusedPort();

} // namespace VYKAPI::test
