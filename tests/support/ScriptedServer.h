#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/platform/PlatformSocket.h"

namespace VYKAPI::test {

// A loopback TCP server for request tests. Each accepted connection is handed to the
// script on a thread of its own; the script reads frames and answers as a real or a
// broken server would.
class ScriptedServer {
public:
    using Bytes = std::vector<uint8_t>;
    class Connection {
    public:
        Connection(SocketHandle fd, ScriptedServer* server) : mFd(fd), mServer(server) {}
        // One frame with a 4-byte length counting itself (recorded in Requests);
        // false when the peer closed or nothing complete came within the limit.
        bool ReadFrame(Bytes& body, int limitMs = 10000);
        bool Send(const Bytes& bytes);
        // Waits until the client closes (or the server stops).
        void WaitForClose(const std::atomic<bool>& stopping);

    private:
        bool ReadExactly(uint8_t* out, size_t count, int limitMs);
        SocketHandle mFd;
        ScriptedServer* mServer;
    };
    using Script = std::function<void(Connection&, const std::atomic<bool>& stopping)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(mPort); }
    uint16_t Port() const { return mPort; }
    int Accepted() const { return mAccepted.load(); }
    // Request bodies received by every connection, in arrival order.
    std::vector<Bytes> Requests();
    void RecordRequest(const Bytes& body);

    // An address on which nothing listens: connecting to it is refused.
    static std::string RefusingAddress();

    // Scripts shared by several tests.
    static Script Answer(std::vector<Bytes> replyBodies);
    static Script CloseAfterRequest();
    static Script NeverAnswer();

private:
    void AcceptLoop();

    Script mScript;
    SocketHandle mListenFd = kInvalidSocketHandle;
    uint16_t mPort = 0;
    std::atomic<bool> mStopping{false};
    std::atomic<int> mAccepted{0};
    std::thread mAcceptThread;
    std::mutex mMutex;
    std::vector<std::thread> mConnectionThreads;
    std::vector<Bytes> mRequests;
};

} // namespace VYKAPI::test
