// Sockets over loopback, each beside its floor measured in the same run:
// - the round trip of one framed message (1 KB and 64 KB bodies) sent and received
//   asynchronously through a QueueSocket, with the polling and with the
//   readiness-waiting socket thread, beside a plain blocking-socket echo of the same
//   bytes;
// - one pass of SocketThreadEx over 10 to 10,000 idle registered ops, beside one
//   plain poll over the same descriptors (printed as a growth table).
//
// The round trips: set-up (connection, the core and its threads, the frame) is
// outside the timer on both sides. Inside it, each side sends the frame and receives
// the echo into a buffer allocated for that message (ours: the receive op's message
// buffer; the floor: a fresh reply buffer), and ours also makes its two op objects,
// which is the library's way of asking. Both sides first do one untimed round trip and
// compare the echo with the frame byte for byte; a difference or a failure stops the
// benchmark with an error, and no ratio is printed for it.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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
        PlatformCloseSocket(handle);
        state.SkipWithError("connect failed");
        return;
    }
    // The server answers only once it has the whole frame, so one thread can send it
    // all and then read the echo. Each reply gets a block of its own, allocated and not
    // filled (new[] without an initialiser), as the library's receive allocates one
    // message buffer per reply and writes it only by reading into it.
    const size_t size = frame->GetSize();
    auto roundTrip = [&](std::unique_ptr<uint8_t[]>& reply) {
        reply.reset(new uint8_t[size]);
        return SendAll(handle, frame->GetData(), size) && RecvAll(handle, reply.get(), size);
    };
    std::unique_ptr<uint8_t[]> first;
    if (!roundTrip(first) || std::memcmp(first.get(), frame->GetData(), size) != 0) {
        PlatformCloseSocket(handle);
        state.SkipWithError("the untimed echo differs from the frame");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> reply;
        if (!roundTrip(reply)) {
            state.SkipWithError("echo failed");
            break;
        }
        benchmark::DoNotOptimize(reply.get());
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
    auto roundTrip = [&]() -> SmartPtr<ByteBuffer> {
        SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, frame);
        SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
        completion->Reset();
        receive->SetCompletion(completion);
        socket->QueueOp(send, 10000);
        socket->QueueOp(receive, 10000);
        completion->Wait();
        if (completion->LastStatus() != WS_Success || !receive->GetMessage() ||
            receive->GetMessage()->GetSize() + 4 != frame->GetSize()) {
            return nullptr;
        }
        return receive->GetMessage();
    };
    SmartPtr<ByteBuffer> first = roundTrip();
    if (!first || std::memcmp(first->GetData(), frame->GetData() + 4, first->GetSize()) != 0) {
        state.SkipWithError("the untimed echo differs from the frame");
        return;
    }
    for (auto _ : state) {
        if (!roundTrip()) {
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

// The same round trips issued the library's own way: each next exchange is queued
// from the completion of the previous echo, on the pump thread, as a request
// operation goes on from one reply to its next step; the benchmark's thread only
// waits for a batch of them. Per round trip the same work as above (two ops made,
// the frame sent, the echo received into its own buffer and its length checked).
class ChainedRoundTrips : public OpCompletion {
public:
    ChainedRoundTrips(BlockingSocket* socket, ByteBuffer* frame) : mSocket(socket), mFrame(frame) {}
    // Runs `count` round trips one after another; false when one failed.
    bool Run(int count) {
        mRemaining = count;
        mFailed = false;
        mDone->Reset();
        QueueNext();
        mDone->Wait();
        return !mFailed;
    }
    void Complete(AsyncOpPtr op) override {
        auto* receive = static_cast<RecvMsgOp*>(op.get());
        if (op->GetStatus() != WS_Success || !receive->GetMessage() ||
            receive->GetMessage()->GetSize() + 4 != mFrame->GetSize()) {
            mFailed = true;
        }
        if (mFailed || --mRemaining == 0) {
            mDone->Complete(op);
            return;
        }
        QueueNext();
    }
    void Release() { mSocket = nullptr; }

private:
    void QueueNext() {
        SmartPtr<SendMsgOp> send = MakeRef<SendMsgOp>(nullptr, mFrame);
        SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
        receive->SetCompletion(this);
        mSocket->QueueOp(send, 10000);
        mSocket->QueueOp(receive, 10000);
    }
    SmartPtr<BlockingSocket> mSocket;
    SmartPtr<ByteBuffer> mFrame;
    SmartPtr<SignalCompletion> mDone = MakeRef<SignalCompletion>();
    int mRemaining = 0;
    bool mFailed = false;
};

constexpr int kChainedBatch = 100;

void Queue_ExChained(benchmark::State& state) {
    VYKAPICore core(true, true, true, &CreateSocketThread);
    core.Startup();
    SmartPtr<ByteBuffer> frame = MakeFrame(static_cast<size_t>(state.range(0)));
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    if (socket->BlockingConnect(Server().GetAddress(), 10000) != WS_Success) {
        state.SkipWithError("connect failed");
        return;
    }
    // The echo is compared byte for byte once, untimed.
    {
        SmartPtr<SignalCompletion> completion = MakeRef<SignalCompletion>();
        SmartPtr<RecvMsgOp> receive = MakeRef<RecvMsgOp>();
        receive->SetCompletion(completion);
        socket->QueueOp(MakeRef<SendMsgOp>(nullptr, frame), 10000);
        socket->QueueOp(receive, 10000);
        completion->Wait();
        SmartPtr<ByteBuffer> echo = receive->GetMessage();
        if (completion->LastStatus() != WS_Success || !echo ||
            echo->GetSize() + 4 != frame->GetSize() ||
            std::memcmp(echo->GetData(), frame->GetData() + 4, echo->GetSize()) != 0) {
            state.SkipWithError("the untimed echo differs from the frame");
            return;
        }
    }
    SmartPtr<ChainedRoundTrips> chain = MakeRef<ChainedRoundTrips>(socket, frame);
    for (auto _ : state) {
        if (!chain->Run(kChainedBatch)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    chain->Release();
    state.SetItemsProcessed(state.iterations() * kChainedBatch);
    state.SetBytesProcessed(state.iterations() * kChainedBatch * int64_t(frame->GetSize()) * 2);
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
    // A pass over idle connections serves nothing: every op must still be waiting.
    bool AllWaiting() {
        return std::all_of(ops.begin(), ops.end(), [](auto& op) { return op->IsPending(); });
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
    if (thread.GetListedCount(SocketOp::ConditionRead) != idle.ops.size() + 1 ||
        !idle.AllWaiting()) {
        state.SkipWithError("not every idle op is listed and waiting");
        thread.Purge();
        return;
    }
    for (auto _ : state) {
        thread.Pump(0);
    }
    if (!idle.AllWaiting()) {
        state.SkipWithError("a pass served an idle op");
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
    thread.Pump(0);
    if (thread.GetRegisteredCount() != idle.ops.size() || !idle.AllWaiting()) {
        state.SkipWithError("not every idle op is registered and waiting");
        thread.Purge();
        return;
    }
    for (auto _ : state) {
        thread.Pump(0);
    }
    if (!idle.AllWaiting()) {
        state.SkipWithError("a pass served an idle op");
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
    int ready = 0;
    for (auto _ : state) {
        ready |= PlatformPoll(idle.entries.data(), idle.entries.size(), 0);
    }
    if (ready != 0) {
        state.SkipWithError("poll found an idle connection ready");
    }
    for (auto& op : idle.ops) {
        op->Kill(true);
    }
}

BENCHMARK(Floor_Echo)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(Queue_Simple)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(Queue_Ex)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(Queue_ExChained)->Arg(1024)->Arg(65536)->UseRealTime();
void IdleCounts(benchmark::internal::Benchmark* benchmark) {
    for (int count : {10, 100, 1000, 10000}) {
        benchmark->Arg(count);
    }
}
BENCHMARK(Floor_Poll)->Apply(IdleCounts);
BENCHMARK(Ex_Pass)->Apply(IdleCounts);
BENCHMARK(Simple_Pass)->Apply(IdleCounts);

} // namespace

int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv);
    benchmark::Initialize(run.Argc(), run.Argv());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* size : {"1024", "65536"}) {
        pairs.emplace_back(std::string("Queue_Simple/") + size + "/real_time",
                           std::string("Floor_Echo/") + size + "/real_time");
        pairs.emplace_back(std::string("Queue_Ex/") + size + "/real_time",
                           std::string("Floor_Echo/") + size + "/real_time");
    }
    reporter.PrintRatios(
        "round trip, ratio to the blocking echo (wall time / floor, lower is better):", pairs,
        VYKAPI::bench::RatioReporter::Measure::RealTime);
    // The chained form times a batch of round trips per iteration.
    std::printf("  round trips chained from the completion (readiness thread), per round trip:\n");
    for (const char* size : {"1024", "65536"}) {
        const auto measure = VYKAPI::bench::RatioReporter::Measure::RealTime;
        const auto* chained = reporter.Find(std::string("Queue_ExChained/") + size + "/real_time");
        const double ours =
            reporter.Time(std::string("Queue_ExChained/") + size + "/real_time", measure);
        const double floor =
            reporter.Time(std::string("Floor_Echo/") + size + "/real_time", measure);
        if (chained && ours > 0 && floor > 0) {
            std::printf("  %-28s / %-24s %8.2f   (spread %4.1f%%)\n",
                        (std::string("Queue_ExChained/") + size).c_str(),
                        (std::string("Floor_Echo/") + size).c_str(), ours / kChainedBatch / floor,
                        100 * chained->realTimeCv);
        }
    }
    // One pass over idle connections is CPU work on one thread.
    std::printf("\nOne pass over N idle connections (CPU time, us) beside one plain poll:\n"
                "  %6s %10s %10s %6s %10s %6s\n",
                "N", "poll", "Ex pass", "ratio", "Simple", "ratio");
    for (int count : {10, 100, 1000, 10000}) {
        const std::string arg = "/" + std::to_string(count);
        const auto cpu = VYKAPI::bench::RatioReporter::Measure::CpuTime;
        const double poll = reporter.Time("Floor_Poll" + arg, cpu) / 1000;
        const double ex = reporter.Time("Ex_Pass" + arg, cpu) / 1000;
        const double simple = reporter.Time("Simple_Pass" + arg, cpu) / 1000;
        if (poll > 0 && ex > 0 && simple > 0) {
            std::printf("  %6d %10.1f %10.1f %6.2f %10.1f %6.2f\n", count, poll, ex, ex / poll,
                        simple, simple / poll);
        }
    }
    benchmark::Shutdown();
    return 0;
}
