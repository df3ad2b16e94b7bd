// Directory lookups against the daemon's directory service, run in-process on its
// own event-loop thread: the library's GetMultiDirOp beside a minimal Asio client
// that sends the same request and reads the same replies.
//
// Both sides: the daemon, the client's event machinery (our core and its threads, the
// Asio io_context) and the request frame are set up outside the timer; each lookup
// inside it connects, sends, reads and parses every reply into entities, closes.
// Each side first does one untimed lookup whose answer is checked; a failed check, or
// any failed lookup while timed, stops the benchmark with an error and no ratio is
// printed for it. A growth table gives the daemon's lookups per second against the
// number of clients (1 to 1000), for both clients.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/FrameLength.h"
#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/platform/PlatformSocket.h"
#include "VYKAPI/requests/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "VYKAPI/requests/MsgHeader.h"
#include "servers/Config.h"
#include "servers/DirectoryService.h"
#include "servers/Log.h"
#include "servers/platform/EventLoop.h"

using namespace VYKAPI;

namespace {

const char* kTree = R"(
[directory]
listen = 127.0.0.1:0
[service /QT7700/UserID Server]
address = 127.0.0.1:15301
display = UserID Server
[service /QT7700/Rankings Server]
address = 127.0.0.1:15302
display = Rankings Server
[service /HelixServers/Auth/AuthServer]
address = 127.0.0.1:15401
display = Authentication
)";

// The daemon's directory service on a thread of its own, for the whole run.
class DirectoryDaemon {
public:
    DirectoryDaemon() {
        vykd::Config config;
        std::string error;
        if (!config.Parse(kTree, error) || !mService.Load(config, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        mLog.Silence();
        mLoop = std::make_unique<vykd::EventLoop>(mLog, vykd::ConnectionLimits{});
        if (!mLoop->Listen("127.0.0.1:0", &mService, mAddress, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        mThread = std::thread([this] {
            std::string loopError;
            mLoop->Run(loopError);
        });
    }
    ~DirectoryDaemon() {
        mLoop->Stop();
        mThread.join();
    }
    const std::string& Address() const { return mAddress; }
    uint16_t Port() const { return static_cast<uint16_t>(std::stoi(mAddress.substr(10))); }

private:
    vykd::Log mLog;
    vykd::DirectoryService mService;
    std::unique_ptr<vykd::EventLoop> mLoop;
    std::string mAddress;
    std::thread mThread;
};

DirectoryDaemon& Daemon() {
    static DirectoryDaemon daemon;
    return daemon;
}

SmartPtr<GetMultiDirOp> MakeLookup(ServerContext* context) {
    SmartPtr<GetMultiDirOp> op = MakeRef<GetMultiDirOp>(context);
    op->SetGetFlags(DirGetFlags::kUtilityLookup);
    op->AddPath(u"/QT7700");
    op->AddPath(u"/HelixServers/Auth");
    return op;
}

// Both clients must have read the whole answer: the two services of /QT7700 and the
// one of /HelixServers/Auth, with their addresses.
bool AnswerIsComplete(const std::vector<GetEntityRequestPtr>& requests) {
    return requests.size() == 2 && requests[0]->status == WS_Success &&
           requests[1]->status == WS_Success && requests[0]->entities.size() == 2 &&
           requests[1]->entities.size() == 1 &&
           requests[1]->entities[0]->GetNetAddress().ToString() == "127.0.0.1:15401";
}

bool AnswerIsComplete(GetMultiDirOp& op) {
    return AnswerIsComplete(op.GetRequests());
}

// A benchmark that saw a failed lookup reports an error instead of a figure, so that
// no ratio is printed from it.
void FailOnErrors(benchmark::State& state, int64_t failures) {
    if (failures > 0) {
        state.SkipWithError((std::to_string(failures) + " lookups failed").c_str());
    }
}

// The frame the library sends, built once for the Asio peer.
std::vector<uint8_t> LookupFrame() {
    WriteBuffer frame(4, true);
    GetEntityRequest a(DirGetFlags::kUtilityLookup, u"/QT7700");
    GetEntityRequest b(DirGetFlags::kUtilityLookup, u"/HelixServers/Auth");
    MsgHeader::AppendSmall(frame, MsgHeader::kDirectoryService,
                           GetEntityRequest::kMultiGetRequestType);
    frame.AppendShort(0);
    frame.AppendByte(2);
    a.WriteRequest(frame);
    b.WriteRequest(frame);
    SmartPtr<ByteBuffer> bytes = frame.ToByteBuffer(true);
    return std::vector<uint8_t>(bytes->GetData(), bytes->GetData() + bytes->GetSize());
}

// Restarts its lookup from the completion until the shared budget is spent.
class LoopingClient : public OpCompletion {
public:
    LoopingClient(ServerContext* context, std::atomic<int64_t>& budget, std::atomic<int>& active,
                  std::atomic<int64_t>& failures, std::mutex& mutex, std::condition_variable& done)
        : mOp(MakeLookup(context)), mBudget(budget), mActive(active), mFailures(failures),
          mMutex(mutex), mDone(done) {}
    void Start() {
        mOp->SetCompletion(this);
        if (mBudget.fetch_sub(1) > 0) {
            mOp->RunAsync(60000);
        } else {
            Stop();
        }
    }
    void Complete(AsyncOpPtr op) override {
        if (op->GetStatus() != WS_Success || !AnswerIsComplete(*mOp)) {
            ++mFailures;
        }
        if (mBudget.fetch_sub(1) > 0) {
            op->RunAsync(60000);
            return;
        }
        Stop();
    }
    void Release() { mOp->SetCompletion(nullptr); }

private:
    void Stop() {
        if (mActive.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone.notify_all();
        }
    }
    SmartPtr<GetMultiDirOp> mOp;
    std::atomic<int64_t>& mBudget;
    std::atomic<int>& mActive;
    std::atomic<int64_t>& mFailures;
    std::mutex& mMutex;
    std::condition_variable& mDone;
};

constexpr int64_t kLookupsPerIteration = 2000;

// Enough lookups that every client makes a few of them.
int64_t LookupsPerIteration(int clients) {
    return std::max<int64_t>(kLookupsPerIteration, int64_t{clients} * 4);
}

// Room for the clients' connections and the daemon's side of each.
bool RaiseLimitFor(benchmark::State& state, int clients) {
    if (!PlatformRaiseDescriptorLimit(static_cast<uint32_t>(clients) * 2 + 256)) {
        state.SkipWithError("descriptor limit");
        return false;
    }
    return true;
}

void BM_LibraryLookups(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    DirectoryDaemon& daemon = Daemon();
    if (!RaiseLimitFor(state, clients)) {
        return;
    }
    const int64_t lookups = LookupsPerIteration(clients);
    VYKAPICore core(true, true, true, &CreateSocketThread);
    core.Startup();
    ServerContextPtr context = MakeRef<ServerContext>(false);
    context->AddAddress(NetAddress(daemon.Address()));
    {
        SmartPtr<GetMultiDirOp> check = MakeLookup(context);
        if (!check->RunBlock(60000) || !AnswerIsComplete(*check)) {
            state.SkipWithError("the untimed lookup failed");
            return;
        }
    }
    int64_t failures = 0;
    for (auto _ : state) {
        std::atomic<int64_t> budget{lookups};
        std::atomic<int> active{clients};
        std::atomic<int64_t> failed{0};
        std::mutex mutex;
        std::condition_variable done;
        std::vector<SmartPtr<LoopingClient>> loops;
        for (int i = 0; i < clients; ++i) {
            loops.push_back(MakeRef<LoopingClient>(context, budget, active, failed, mutex, done));
        }
        for (auto& loop : loops) {
            loop->Start();
        }
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return active.load() == 0; });
        lock.unlock();
        for (auto& loop : loops) {
            loop->Release();
        }
        failures += failed.load();
    }
    state.SetItemsProcessed(state.iterations() * lookups);
    FailOnErrors(state, failures);
}

// The Asio peer: the same exchange (connect, send, read the replies, close) with N
// connections in flight on one io_context thread. Each reply is parsed into entities
// with the same parser the library uses, so both sides do the same work and both
// answers are checked the same way.
class AsioLookup : public std::enable_shared_from_this<AsioLookup> {
public:
    AsioLookup(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
               const std::vector<uint8_t>& frame, std::atomic<int64_t>& budget,
               std::atomic<int64_t>& failures)
        : mSocket(io), mEndpoint(endpoint), mFrame(frame), mBudget(budget), mFailures(failures) {}
    void Next() {
        if (mBudget.fetch_sub(1) <= 0) {
            return;
        }
        mSocket = asio::ip::tcp::socket(mSocket.get_executor());
        mRequests = {new GetEntityRequest(0x06000023, u"/QT7700"),
                     new GetEntityRequest(0x06000023, u"/HelixServers/Auth")};
        mCurrent = 0;
        auto self = shared_from_this();
        mSocket.async_connect(mEndpoint, [self](const asio::error_code& error) {
            if (error) {
                return self->Fail();
            }
            asio::async_write(self->mSocket, asio::buffer(self->mFrame),
                              [self](const asio::error_code& e, size_t) {
                                  if (e) {
                                      return self->Fail();
                                  }
                                  self->ReadLength();
                              });
        });
    }

private:
    void ReadLength() {
        auto self = shared_from_this();
        asio::async_read(
            mSocket, asio::buffer(mLength, 4), [self](const asio::error_code& e, size_t) {
                if (e) {
                    return self->Fail();
                }
                const uint32_t length = LoadLE32(self->mLength);
                if (length <= 4 || length >= FrameLength::kLengthLimit) {
                    return self->Fail();
                }
                self->mBody.resize(length - 4);
                asio::async_read(self->mSocket, asio::buffer(self->mBody),
                                 [self](const asio::error_code& e2, size_t) {
                                     if (e2) {
                                         return self->Fail();
                                     }
                                     GetEntityRequest& request = *self->mRequests[self->mCurrent];
                                     request.status = request.ParseReply(
                                         self->mBody.data(),
                                         static_cast<uint32_t>(self->mBody.size()));
                                     if (request.status == WS_ServerReq_Recv) {
                                         return self->ReadLength(); // more of this path
                                     }
                                     if (++self->mCurrent < self->mRequests.size()) {
                                         return self->ReadLength();
                                     }
                                     if (!AnswerIsComplete(self->mRequests)) {
                                         return self->Fail();
                                     }
                                     asio::error_code ignored;
                                     self->mSocket.close(ignored);
                                     self->Next();
                                 });
            });
    }
    void Fail() {
        ++mFailures;
        asio::error_code ignored;
        mSocket.close(ignored);
        Next();
    }

    asio::ip::tcp::socket mSocket;
    asio::ip::tcp::endpoint mEndpoint;
    const std::vector<uint8_t>& mFrame;
    std::atomic<int64_t>& mBudget;
    std::atomic<int64_t>& mFailures;
    uint8_t mLength[4] = {};
    std::vector<uint8_t> mBody;
    std::vector<GetEntityRequestPtr> mRequests;
    size_t mCurrent = 0;
};

void BM_AsioLookups(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    DirectoryDaemon& daemon = Daemon();
    const std::vector<uint8_t> frame = LookupFrame();
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), daemon.Port());
    if (!RaiseLimitFor(state, clients)) {
        return;
    }
    const int64_t lookups = LookupsPerIteration(clients);
    {
        asio::io_context io;
        std::atomic<int64_t> budget{1};
        std::atomic<int64_t> failed{0};
        std::make_shared<AsioLookup>(io, endpoint, frame, budget, failed)->Next();
        io.run();
        if (failed.load() != 0 || budget.load() > 0) {
            state.SkipWithError("the untimed lookup failed");
            return;
        }
    }
    int64_t failures = 0;
    for (auto _ : state) {
        asio::io_context io;
        std::atomic<int64_t> budget{lookups};
        std::atomic<int64_t> failed{0};
        for (int i = 0; i < clients; ++i) {
            std::make_shared<AsioLookup>(io, endpoint, frame, budget, failed)->Next();
        }
        io.run();
        failures += failed.load();
    }
    state.SetItemsProcessed(state.iterations() * lookups);
    FailOnErrors(state, failures);
}

// One lookup at a time: asynchronous through either socket thread, and blocking on
// the benchmark's thread (the floor: no thread hand-over at all).
void BM_OneLookup(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0)); // 0 blocking, 1 simple, 2 select
    DirectoryDaemon& daemon = Daemon();
    VYKAPICore core(true, true, mode == 2, &CreateSocketThread);
    core.Startup();
    ServerContextPtr context = MakeRef<ServerContext>(false);
    context->AddAddress(NetAddress(daemon.Address()));
    SmartPtr<GetMultiDirOp> op = MakeLookup(context);
    SmartPtr<SignalCompletion> signal = MakeRef<SignalCompletion>();
    int64_t failures = 0;
    for (auto _ : state) {
        if (mode == 0) {
            op->RunBlock(60000);
        } else {
            signal->Reset();
            op->SetCompletion(signal);
            op->RunAsync(60000);
            signal->Wait();
        }
        if (op->GetStatus() != WS_Success || !AnswerIsComplete(*op)) {
            ++failures;
        }
    }
    op->SetCompletion(nullptr);
    FailOnErrors(state, failures);
}

} // namespace

// The pairs (1, 8, 64) and the growth table (1 to 1000).
void ClientCounts(benchmark::internal::Benchmark* benchmark) {
    for (int clients : {1, 8, 10, 64, 100, 1000}) {
        benchmark->Arg(clients);
    }
}
BENCHMARK(BM_LibraryLookups)->Apply(ClientCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioLookups)->Apply(ClientCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLookup)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv, 5);
    benchmark::Initialize(run.Argc(), run.Argv());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that failed gives no figure, so no ratio is printed from it.
    auto itemsPerSecond = [&](const std::string& name) {
        const auto* figures = reporter.Find(name);
        return figures && !figures->failed ? figures->itemsPerSecond : 0.0;
    };
    auto microseconds = [&](const std::string& name) {
        const auto* figures = reporter.Find(name);
        return figures && !figures->failed
                   ? reporter.Time(name, VYKAPI::bench::RatioReporter::Measure::RealTime)
                   : 0.0;
    };
    std::printf("\nDirectory lookups per second against the daemon (library vs Asio peer):\n");
    auto spread = [&](const std::string& name) {
        const auto* figures = reporter.Find(name);
        return figures ? 100 * figures->realTimeCv : 0.0;
    };
    for (int clients : {1, 8, 64}) {
        const std::string arg = "/" + std::to_string(clients);
        const double library = itemsPerSecond("BM_LibraryLookups" + arg);
        const double asioPeer = itemsPerSecond("BM_AsioLookups" + arg);
        if (library > 0 && asioPeer > 0) {
            std::printf("  %2d clients: library %9.0f/s  asio %9.0f/s  ratio %.2f  "
                        "(spread %4.1f%% / %4.1f%%)\n",
                        clients, library, asioPeer, library / asioPeer,
                        spread("BM_LibraryLookups" + arg), spread("BM_AsioLookups" + arg));
        }
    }
    std::printf("\nThe daemon's directory lookups per second against the number of clients:\n"
                "  %7s %12s %12s\n",
                "clients", "library", "asio");
    for (int clients : {1, 10, 100, 1000}) {
        const std::string arg = "/" + std::to_string(clients);
        const double library = itemsPerSecond("BM_LibraryLookups" + arg);
        const double asioPeer = itemsPerSecond("BM_AsioLookups" + arg);
        if (library > 0 || asioPeer > 0) {
            std::printf("  %7d %12.0f %12.0f\n", clients, library, asioPeer);
        }
    }
    const double blocking = microseconds("BM_OneLookup/0");
    const double simple = microseconds("BM_OneLookup/1");
    const double select = microseconds("BM_OneLookup/2");
    if (blocking > 0 && simple > 0 && select > 0) {
        std::printf("Latency of one lookup: blocking %.0f us (the floor); asynchronous with "
                    "SocketThreadSimple %.0f us (x%.1f), with SocketThreadEx %.0f us (x%.1f)\n",
                    blocking, simple, simple / blocking, select, select / blocking);
    }
    benchmark::Shutdown();
    return 0;
}
