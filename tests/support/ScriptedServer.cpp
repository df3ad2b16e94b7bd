/*
 * Accepts loopback connections and runs a test's script on each, on a thread of its own, so a test
 * can face a server that answers, hangs up or stays silent. An accept loop polls the listening
 * socket and starts the connection threads; the scripts can read length-prefixed frames, whose
 * bodies are also recorded for the test. mMutex guards the thread list and the recorded requests,
 * which several threads touch. The waits for new connections and for a client's close wake at
 * least every 20 ms to look at the stopping flag, so they end soon after the destructor sets it.
 */
#include "tests/support/ScriptedServer.h"

#include <chrono>

#include "VYKAPI/VYKSocket/NetAddress.h"

namespace VYKAPI::test {

namespace {

SocketHandle ListenOnLoopback(uint16_t& port) {
    SocketHandle fd = PlatformCreateSocket(false);
    if (fd == kInvalidSocketHandle) {
        return fd;
    }
    // Port 0 lets the system pick a free port; the bound name is read back to learn which.
    if (PlatformBind(fd, *NetAddress("127.0.0.1", 0).GetSockAddr()) != 0) {
        PlatformCloseSocket(fd);
        return kInvalidSocketHandle;
    }
    SocketAddress bound{};
    PlatformGetSocketName(fd, bound);
    port = NetAddress(bound).GetPort();
    return fd;
}

} // namespace

bool ScriptedServer::Connection::ReadExactly(uint8_t* out, size_t count, int limitMs) {
    // One deadline covers all the pieces, so a peer that trickles bytes cannot extend the limit; a
    // poll that times out loops back to the check.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    size_t done = 0;
    while (done < count) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            return false;
        }
        if (PlatformPollOne(mFd, kPollReadable, static_cast<uint32_t>(left)) <= 0) {
            continue;
        }
        int64_t got = PlatformRecv(mFd, out + done, static_cast<uint32_t>(count - done));
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool ScriptedServer::Connection::ReadFrame(Bytes& body, int limitMs) {
    uint8_t field[4];
    if (!ReadExactly(field, 4, limitMs)) {
        return false;
    }
    // The length is little-endian and counts its own 4 bytes: 0A 00 00 00 means a 6-byte body.
    // Empty bodies and lengths above 1 MiB are refused before the resize.
    uint32_t length =
        field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
    if (length <= 4 || length > (1u << 20)) {
        return false;
    }
    body.resize(length - 4);
    if (!ReadExactly(body.data(), body.size(), limitMs)) {
        return false;
    }
    // Recorded before the script can answer, so a client holding the reply finds its request in
    // Requests().
    mServer->RecordRequest(body);
    return true;
}

bool ScriptedServer::Connection::Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t sent =
            PlatformSend(mFd, bytes.data() + done, static_cast<uint32_t>(bytes.size() - done));
        if (sent <= 0) {
            return false;
        }
        done += static_cast<size_t>(sent);
    }
    return true;
}

void ScriptedServer::Connection::WaitForClose(const std::atomic<bool>& stopping) {
    uint8_t sink[256];
    while (!stopping.load()) {
        if (PlatformPollOne(mFd, kPollReadable, 20) > 0 &&
            PlatformRecv(mFd, sink, sizeof sink) <= 0) {
            return;
        }
    }
}

ScriptedServer::ScriptedServer(Script script) : mScript(std::move(script)) {
    mListenFd = ListenOnLoopback(mPort);
    PlatformListen(mListenFd, 64);
    mAcceptThread = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    mStopping.store(true);
    // The accept thread is joined first, so no connection thread can be added after the swap. The
    // joins run without mMutex, which a script still reading a frame needs in RecordRequest.
    mAcceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        threads.swap(mConnectionThreads);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    PlatformCloseSocket(mListenFd);
}

void ScriptedServer::AcceptLoop() {
    while (!mStopping.load()) {
        if (PlatformPollOne(mListenFd, kPollReadable, 20) <= 0) {
            continue;
        }
        SocketHandle fd = PlatformAccept(mListenFd, nullptr);
        if (fd == kInvalidSocketHandle) {
            continue;
        }
        ++mAccepted;
        std::lock_guard<std::mutex> lock(mMutex);
        mConnectionThreads.emplace_back([this, fd] {
            Connection connection(fd, this);
            // Returning from the script hangs up. mScript is shared by all connection threads, so
            // state it captures by reference needs its own locking.
            mScript(connection, mStopping);
            PlatformCloseSocket(fd);
        });
    }
}

std::vector<ScriptedServer::Bytes> ScriptedServer::Requests() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

void ScriptedServer::RecordRequest(const Bytes& body) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.push_back(body);
}

std::string ScriptedServer::RefusingAddress() {
    uint16_t port = 0;
    // bound, never listening: connects are refused
    SocketHandle fd = ListenOnLoopback(port);
    PlatformCloseSocket(fd);
    return "127.0.0.1:" + std::to_string(port);
}

ScriptedServer::Script ScriptedServer::Answer(std::vector<Bytes> replyBodies) {
    return [replyBodies](Connection& connection, const std::atomic<bool>& stopping) {
        Bytes request;
        if (!connection.ReadFrame(request)) {
            return;
        }
        for (const Bytes& body : replyBodies) {
            Bytes frame;
            // For a 6-byte body the length is 10, sent as 0A 00 00 00, the form ReadFrame expects.
            uint32_t length = static_cast<uint32_t>(body.size() + 4);
            for (int i = 0; i < 4; ++i) {
                frame.push_back(static_cast<uint8_t>(length >> (8 * i)));
            }
            frame.insert(frame.end(), body.begin(), body.end());
            connection.Send(frame);
        }
        connection.WaitForClose(stopping);
    };
}

ScriptedServer::Script ScriptedServer::CloseAfterRequest() {
    return [](Connection& connection, const std::atomic<bool>&) {
        Bytes request;
        connection.ReadFrame(request);
    };
}

ScriptedServer::Script ScriptedServer::NeverAnswer() {
    return [](Connection& connection, const std::atomic<bool>& stopping) {
        connection.WaitForClose(stopping);
    };
}

} // namespace VYKAPI::test
