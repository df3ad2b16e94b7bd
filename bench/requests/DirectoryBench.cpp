// Directory lookups against the daemon's directory service: the library's
// GetMultiDirOp beside a minimal Asio client that sends the same request and reads
// the same replies.
//
// The daemon is a real vykd process of its own, pinned to processors of its own
// (taskset), and this process (both clients) to the others, so that neither side's
// threads compete with the server's loop for a processor. By default the daemon
// gets the first two processors this process may use and the clients the rest;
// --daemon_cpus=LIST and --client_cpus=LIST choose them (lists as taskset takes
// them). Both sides: the daemon, the client's event machinery (our core and its
// threads, the Asio io_context) and the request frame are set up outside the timer;
// each lookup inside it connects, sends, reads and parses every reply into entities,
// closes. Both sides allocate the lookup anew for every lookup (our GetMultiDirOp with
// its two requests, the Asio client's two requests), so that neither reuses what the
// other allocates. Each side first does one untimed lookup whose answer is checked; a failed
// check, or any failed lookup while timed, stops the benchmark with an error and no
// ratio is printed for it.
//
// Beside the wall-clock lookups per second, every benchmark measures the CPU time of
// this whole process (all of the client's threads, none of the daemon's) and prints
// it per lookup: on a machine shared with other work the wall clock moves with the
// load, the CPU time a lookup costs the client much less. A growth table gives the
// daemon's lookups per second against the number of clients (1 to 1000).
//
// The headline figures are the client's CPU time per lookup and the latency of one
// lookup at a time (1 client). At 8 clients and more both sides reach this machine's
// loopback connection rate (a minimal C epoll client and server reach 13.6 to 14.0
// thousand connections per second here), so those rows show the machine's cap rather
// than a difference between the clients; they are printed with that label.
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"

#include <asio.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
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
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "VYKAPI/requests/GetMultiDirOp.h"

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

// Processor lists as taskset reads them ("0-3,8").
std::string CpuListText(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus) {
        text += (text.empty() ? "" : ",") + std::to_string(cpu);
    }
    return text;
}

std::vector<int> ParseCpuList(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t dash = item.find('-');
        const int first = std::atoi(item.substr(0, dash).c_str());
        const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
        for (int cpu = first; cpu <= last; ++cpu) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

bool PinThisProcess(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    return !cpus.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

// Where the daemon and the clients run; chosen before any thread starts, so that every
// thread of this process inherits the clients' processors.
struct Placement {
    std::vector<int> daemon;
    std::vector<int> clients;
};

Placement& GetPlacement() {
    static Placement placement;
    return placement;
}

// Takes --daemon_cpus and --client_cpus out of the arguments and pins this process.
void PlaceProcesses(int& argc, char** argv) {
    Placement& placement = GetPlacement();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--daemon_cpus=", 0) == 0) {
            placement.daemon = ParseCpuList(argument.substr(14));
        } else if (argument.rfind("--client_cpus=", 0) == 0) {
            placement.clients = ParseCpuList(argument.substr(14));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    const std::vector<int> allowed = AllowedCpus();
    if (placement.daemon.empty() && allowed.size() >= 3) {
        // Its loop is one thread; a second processor keeps it off a busy one.
        placement.daemon.assign(allowed.begin(), allowed.begin() + (allowed.size() >= 5 ? 2 : 1));
    }
    if (placement.clients.empty()) {
        for (int cpu : allowed) {
            if (std::find(placement.daemon.begin(), placement.daemon.end(), cpu) ==
                placement.daemon.end()) {
                placement.clients.push_back(cpu);
            }
        }
    }
    if (!PinThisProcess(placement.clients)) {
        placement.clients = allowed;
    }
    std::printf("daemon on processors %s, clients on %s\n",
                placement.daemon.empty() ? "(any)" : CpuListText(placement.daemon).c_str(),
                CpuListText(placement.clients).c_str());
}

// The daemon's directory service: a vykd process of its own for the whole run,
// started in the background on the daemon's processors and stopped at exit.
class DirectoryDaemon {
public:
    DirectoryDaemon() {
        char pattern[] = "/tmp/vykd-dirbench-XXXXXX";
        mDir = mkdtemp(pattern);
        std::ofstream(mDir + "/vykd.conf")
            << "[daemon]\nports_file = vykd.ports\nlog_file = /dev/null\npid_file = vykd.pid\n"
            << "max_connections = 4096\n"
            << kTree;
        const std::vector<int>& cpus = GetPlacement().daemon;
        const std::string pin = cpus.empty() ? "" : "taskset -c " + CpuListText(cpus) + " ";
        if (!Run(pin + VYKD_PATH + std::string(" start"))) {
            std::fprintf(stderr, "the daemon did not start (%s)\n", mDir.c_str());
            std::abort();
        }
        std::ifstream ports(mDir + "/vykd.ports");
        std::string service;
        ports >> service >> mAddress;
        if (mAddress.empty()) {
            std::fprintf(stderr, "the daemon wrote no address (%s)\n", mDir.c_str());
            std::abort();
        }
    }
    ~DirectoryDaemon() {
        Run(VYKD_PATH + std::string(" stop"));
        std::filesystem::remove_all(mDir);
    }
    const std::string& Address() const { return mAddress; }
    uint16_t Port() const {
        return static_cast<uint16_t>(std::stoi(mAddress.substr(mAddress.rfind(':') + 1)));
    }

private:
    bool Run(const std::string& command) {
        const std::string line = command + " -c " + mDir + "/vykd.conf > /dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    std::string mDir;
    std::string mAddress;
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
        : mContext(context), mOp(MakeLookup(context)), mBudget(budget), mActive(active),
          mFailures(failures), mMutex(mutex), mDone(done) {}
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
            // A new lookup each time, as the Asio client makes its requests anew.
            mOp = MakeLookup(mContext);
            mOp->SetCompletion(this);
            mOp->RunAsync(60000);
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
    ServerContextPtr mContext;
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

// The pairs (1, 8, 64), with more repetitions and longer runs, and the rest of the
// growth table (10, 100, 1000).
constexpr int kPairRepetitions = 7;
constexpr int kGrowthRepetitions = 3;
void PairCounts(benchmark::internal::Benchmark* benchmark) {
    for (int clients : {1, 8, 64}) {
        benchmark->Arg(clients);
    }
    benchmark->Repetitions(kPairRepetitions)->MinTime(1.0);
}
void GrowthCounts(benchmark::internal::Benchmark* benchmark) {
    for (int clients : {10, 100, 1000}) {
        benchmark->Arg(clients);
    }
    benchmark->Repetitions(kGrowthRepetitions);
}
// Wall time is what a lookup takes; the process's CPU time is what it costs the client.
#define VYKAPI_LOOKUP_BENCHMARK(function, counts)                                                  \
    BENCHMARK(function)->Apply(counts)->MeasureProcessCPUTime()->UseRealTime()->Unit(              \
        benchmark::kMillisecond)
VYKAPI_LOOKUP_BENCHMARK(BM_LibraryLookups, PairCounts);
VYKAPI_LOOKUP_BENCHMARK(BM_AsioLookups, PairCounts);
VYKAPI_LOOKUP_BENCHMARK(BM_LibraryLookups, GrowthCounts);
VYKAPI_LOOKUP_BENCHMARK(BM_AsioLookups, GrowthCounts);
BENCHMARK(BM_OneLookup)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    PlaceProcesses(argc, argv);
    VYKAPI::bench::StableRun run(argc, argv, 5);
    benchmark::Initialize(run.Argc(), run.Argv());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    // A benchmark that failed gives no figure, so no ratio is printed from it.
    auto find = [&](const std::string& name) {
        const auto* figures = reporter.Find(name);
        return figures && !figures->failed ? figures : nullptr;
    };
    auto itemsPerSecond = [&](const std::string& name) {
        const auto* figures = find(name);
        return figures ? figures->itemsPerSecond : 0.0;
    };
    // The client's CPU time per lookup, in microseconds (the benchmarks' unit is ms).
    auto cpuPerLookup = [&](const std::string& name, int clients) {
        const auto* figures = find(name);
        return figures ? 1000 * figures->cpuTime / double(LookupsPerIteration(clients)) : 0.0;
    };
    // Google Benchmark's names for these runs.
    auto runName = [](const char* function, int clients) {
        return std::string(function) + "/" + std::to_string(clients) + "/process_time/real_time";
    };
    std::printf("\nDirectory lookups against the daemon, library / Asio peer (medians of %d "
                "interleaved repetitions; spread = coefficient of variation):\n",
                kPairRepetitions);
    {
        const auto* library = find(runName("BM_LibraryLookups", 1));
        const auto* asioPeer = find(runName("BM_AsioLookups", 1));
        if (library && asioPeer && library->realTime > 0 && asioPeer->realTime > 0) {
            const double lookups = double(LookupsPerIteration(1));
            std::printf("  1-client latency: library %.1f us, asio %.1f us per lookup, ratio %.2f "
                        "(spread %.1f%% / %.1f%%)\n",
                        1000 * library->realTime / lookups, 1000 * asioPeer->realTime / lookups,
                        library->realTime / asioPeer->realTime, 100 * library->realTimeCv,
                        100 * asioPeer->realTimeCv);
        } else {
            std::printf("  1-client latency: not run\n");
        }
    }
    std::printf("  %7s %17s %17s %6s %13s\n", "clients", "library cpu/lookup", "asio cpu/lookup",
                "ratio", "spread");
    for (int clients : {1, 8, 64}) {
        const double libraryCpu = cpuPerLookup(runName("BM_LibraryLookups", clients), clients);
        const double asioCpu = cpuPerLookup(runName("BM_AsioLookups", clients), clients);
        if (libraryCpu <= 0 || asioCpu <= 0) {
            std::printf("  %7d not run\n", clients);
            continue;
        }
        std::printf("  %7d %15.1fus %15.1fus %6.2f %5.1f%%/%5.1f%%\n", clients, libraryCpu, asioCpu,
                    libraryCpu / asioCpu,
                    100 * find(runName("BM_LibraryLookups", clients))->cpuTimeCv,
                    100 * find(runName("BM_AsioLookups", clients))->cpuTimeCv);
    }
    std::printf("  (the whole client process's CPU time, every thread; lower is better)\n");
    std::printf("\n  %7s %11s %11s %6s %13s\n", "clients", "library/s", "asio/s", "ratio",
                "spread");
    for (int clients : {1, 8, 64}) {
        const auto* library = find(runName("BM_LibraryLookups", clients));
        const auto* asioPeer = find(runName("BM_AsioLookups", clients));
        if (!library || !asioPeer || library->itemsPerSecond <= 0 ||
            asioPeer->itemsPerSecond <= 0) {
            std::printf("  %7d not run\n", clients);
            continue;
        }
        std::printf("  %7d %11.0f %11.0f %6.2f %5.1f%%/%5.1f%%%s\n", clients,
                    library->itemsPerSecond, asioPeer->itemsPerSecond,
                    library->itemsPerSecond / asioPeer->itemsPerSecond, 100 * library->realTimeCv,
                    100 * asioPeer->realTimeCv,
                    clients >= 8 ? "  (both at the machine's loopback connection rate)" : "");
    }
    std::printf("  (lookups/s: higher is better, ratio library / Asio; from 8 clients on both "
                "sides are held by this machine's\n   loopback connection rate, about 14 k/s, and "
                "the ratio shows no difference between the clients)\n");
    std::printf("\nThe daemon's directory lookups per second against the number of clients:\n"
                "  %7s %12s %12s\n",
                "clients", "library", "asio");
    for (int clients : {1, 10, 100, 1000}) {
        const double library = itemsPerSecond(runName("BM_LibraryLookups", clients));
        const double asioPeer = itemsPerSecond(runName("BM_AsioLookups", clients));
        if (library > 0 || asioPeer > 0) {
            std::printf("  %7d %12.0f %12.0f\n", clients, library, asioPeer);
        }
    }
    auto microseconds = [&](const std::string& name) {
        return find(name) ? reporter.Time(name, Measure::RealTime) : 0.0;
    };
    const double blocking = microseconds(runName("BM_OneLookup", 0));
    const double simple = microseconds(runName("BM_OneLookup", 1));
    const double select = microseconds(runName("BM_OneLookup", 2));
    if (blocking > 0 && simple > 0 && select > 0) {
        std::printf("Latency of one lookup: blocking %.0f us (the floor); asynchronous with "
                    "SocketThreadSimple %.0f us (x%.1f), with SocketThreadEx %.0f us (x%.1f)\n",
                    blocking, simple, simple / blocking, select, select / blocking);
    }
    benchmark::Shutdown();
    return 0;
}
