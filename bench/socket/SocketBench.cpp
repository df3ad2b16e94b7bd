// Sockets over loopback, each beside its floor measured in the same run:
// - the round trip of one framed message (1 KB and 64 KB bodies) sent and received
//   asynchronously through a QueueSocket, with the polling and with the
//   readiness-waiting socket thread, beside a plain blocking-socket echo of the same
//   bytes;
// - one pass of SocketThreadEx over 10 to 5000 idle registered ops, beside one
//   plain poll over the same descriptors.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/SocketThreadEx.h"
#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/VYKSocket/SocketThreadSimple.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/platform/NativeEvent.h"
#include "VYKAPI/platform/PlatformSocket.h"

using namespace VYKAPI;

namespace {

bool SendAll(SocketHandle handle, const uint8_t* data, size_t length) {
    while (length > 0) {
        int64_t sent = PlatformSend(handle, data, static_cast<uint32_t>(length));
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool RecvAll(SocketHandle handle, uint8_t* data, size_t length) {
    while (length > 0) {
        int64_t got = PlatformRecv(handle, data, static_cast<uint32_t>(length));
        if (got <= 0) {
            return false;
        }
        data += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Echoes every frame (4-byte length counting itself) back on the same connection,
// with plain blocking sockets on a thread per connection.
class EchoServer {
public:
    EchoServer() {
        mListener = PlatformCreateSocket(false);
        PlatformSetReuseAddress(mListener, true);
        NetAddress any("127.0.0.1", 0);
        PlatformBind(mListener, *any.GetSockAddr());
        PlatformListen(mListener, 16);
        SocketAddress bound{};
        PlatformGetSocketName(mListener, bound);
        mAddress = NetAddress("127.0.0.1", NetAddress(bound).GetPort());
        mAcceptor = std::thread([this] { AcceptLoop(); });
    }
    ~EchoServer() {
        mStopping = true;
        mAcceptor.join();
        for (std::thread& worker : mWorkers) {
            worker.join();
        }
        PlatformCloseSocket(mListener);
    }
    const NetAddress& GetAddress() const { return mAddress; }

private:
    void AcceptLoop() {
        while (!mStopping) {
            if (PlatformPollOne(mListener, kPollReadable, 50) <= 0) {
                continue;
            }
            SocketHandle connection = PlatformAccept(mListener, nullptr);
            if (connection != kInvalidSocketHandle) {
                mWorkers.emplace_back([connection] { Echo(connection); });
            }
        }
    }
    static void Echo(SocketHandle connection) {
        std::vector<uint8_t> frame;
        for (;;) {
            uint8_t header[4];
            if (!RecvAll(connection, header, 4)) {
                break;
            }
            uint32_t length =
                header[0] | (header[1] << 8) | (header[2] << 16) | (uint32_t{header[3]} << 24);
            frame.resize(length);
            std::copy(header, header + 4, frame.begin());
            if (length < 4 || !RecvAll(connection, frame.data() + 4, length - 4) ||
                !SendAll(connection, frame.data(), length)) {
                break;
            }
        }
        PlatformCloseSocket(connection);
    }

    SocketHandle mListener;
    NetAddress mAddress;
    std::atomic<bool> mStopping{false};
    std::thread mAcceptor;
    std::vector<std::thread> mWorkers;
};

EchoServer& Server() {
    static EchoServer server;
    return server;
}

SmartPtr<ByteBuffer> MakeFrame(size_t bodySize) {
    WriteBuffer writer(4, true);
    writer.SkipBytes(static_cast<uint32_t>(bodySize));
    for (size_t i = 0; i < bodySize; ++i) {
        writer.SetByte(static_cast<uint32_t>(i), static_cast<uint8_t>(i * 13));
    }
    return writer.ToByteBuffer(true);
}

void Floor_Echo(benchmark::State& state) {
    SmartPtr<ByteBuffer> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    SocketHandle handle = PlatformCreateSocket(false);
    if (PlatformConnect(handle, *Server().GetAddress().GetSockAddr()) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint8_t> reply(frame->GetSize());
    for (auto _ : state) {
        // The server answers only once it has the whole frame, so one thread can
        // send it all and then read the echo.
        if (!SendAll(handle, frame->GetData(), frame->GetSize()) ||
            !RecvAll(handle, reply.data(), reply.size())) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    PlatformCloseSocket(handle);
    state.SetBytesProcessed(state.iterations() * int64_t(frame->GetSize()) * 2);
}

void QueueRoundTrip(benchmark::State& state, bool extended) {
    VYKAPICore core(true, true, extended, &CreateSocketThread);
    core.Startup();
    SmartPtr<ByteBuffer> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    if (socket->BlockingConnect(Server().GetAddress(), 10000) != WS_Success) {
        state.SkipWithError("connect failed");
        return;
    }
    SmartPtr<SignalCompletion> completion = MakeRef<SignalCompletion>();
    for (auto _ : state) {
        SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, frame);
        SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
        completion->Reset();
        receive->SetCompletion(completion);
        socket->QueueOp(send, 10000);
        socket->QueueOp(receive, 10000);
        completion->Wait();
        if (completion->LastStatus() != WS_Success ||
            receive->GetMessage()->GetSize() + 4 != frame->GetSize()) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(frame->GetSize()) * 2);
}

void Queue_Simple(benchmark::State& state) {
    QueueRoundTrip(state, false);
}
void Queue_Ex(benchmark::State& state) {
    QueueRoundTrip(state, true);
}

// N idle datagram sockets, each with a receive op waiting on it.
struct IdleOps {
    std::vector<SmartPtr<AsyncSocket>> sockets;
    std::vector<SmartPtr<RecvBytesOp>> ops;
    std::vector<PollEntry> entries;
    explicit IdleOps(int count) {
        for (int i = 0; i < count; ++i) {
            sockets.push_back(MakeRef<AsyncSocket>(AsyncSocket::Datagram));
            sockets.back()->Open();
            ops.push_back(MakeRef<RecvBytesOp>(sockets.back(), 1));
            // Pending without a core: nothing but the socket thread serves it.
            ops.back()->RunAsync(AsyncOp::kNoTimeout);
            entries.push_back(PollEntry{sockets.back()->GetHandle(), kPollReadable, 0});
        }
    }
};

void Ex_Pass(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    if (!PlatformRaiseDescriptorLimit(static_cast<uint32_t>(count) + 200)) {
        state.SkipWithError("descriptor limit");
        return;
    }
    SocketThreadEx thread;
    IdleOps idle(count);
    for (auto& op : idle.ops) {
        thread.AddOp(op);
    }
    thread.Pump(0); // takes the wake-up bytes of the registrations
    for (auto _ : state) {
        thread.Pump(0);
    }
    thread.Purge();
}

void Simple_Pass(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    if (!PlatformRaiseDescriptorLimit(static_cast<uint32_t>(count) + 200)) {
        state.SkipWithError("descriptor limit");
        return;
    }
    SocketThreadSimple thread;
    IdleOps idle(count);
    for (auto& op : idle.ops) {
        thread.AddOp(op);
    }
    for (auto _ : state) {
        thread.Pump(0);
    }
    thread.Purge();
}

void Floor_Poll(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    if (!PlatformRaiseDescriptorLimit(static_cast<uint32_t>(count) + 200)) {
        state.SkipWithError("descriptor limit");
        return;
    }
    IdleOps idle(count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlatformPoll(idle.entries.data(), idle.entries.size(), 0));
    }
    for (auto& op : idle.ops) {
        op->Kill(true);
    }
}

BENCHMARK(Floor_Echo)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(Queue_Simple)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(Queue_Ex)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(Floor_Poll)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000);
BENCHMARK(Ex_Pass)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000);
BENCHMARK(Simple_Pass)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* size : {"1024", "65536"}) {
        pairs.emplace_back(std::string("Queue_Simple/") + size, std::string("Floor_Echo/") + size);
        pairs.emplace_back(std::string("Queue_Ex/") + size, std::string("Floor_Echo/") + size);
    }
    for (const char* count : {"10", "100", "1000", "5000"}) {
        pairs.emplace_back(std::string("Ex_Pass/") + count, std::string("Floor_Poll/") + count);
        pairs.emplace_back(std::string("Simple_Pass/") + count, std::string("Floor_Poll/") + count);
    }
    reporter.PrintRatios("ratio to the floor (time / floor time, lower is better):", pairs,
                         VYKAPI::bench::RatioReporter::Measure::RealTime);
    benchmark::Shutdown();
    return 0;
}
