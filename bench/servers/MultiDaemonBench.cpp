// Whole transfers per second (directory lookup, login, fetch, copy: the utility's four
// steps, each account its own client) by 64 concurrent clients against vykd processes:
// one daemon on SQLite, the peer, beside 1, 2 and 4 daemons sharing one PostgreSQL
// database (a throwaway server from scripts/pg-throwaway), measured in one run with
// their repetitions interleaved. Each daemon runs a directory, an authentication
// service and two database proxies; client i asks daemon i mod N first. Between
// iterations every account's transfer is reset.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/protocol/TransferNames.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"
#include "servers/storage/Storage.h"
#include "tests/support/DaemonGroup.h"
#include "transfer/TransferRecipe.h"

using namespace VYKAPI;

namespace {

constexpr int kClients = 64;
constexpr int kProxiesPerDaemon = 2;

// The throwaway PostgreSQL server of this run.
struct PgServer {
    std::string folder;
    std::string connection;
    std::string error;

    PgServer() {
        FILE* pipe = popen(VYKD_PG_SCRIPT " start 2>&1", "r");
        char line[1024];
        std::vector<std::string> lines;
        while (pipe && fgets(line, sizeof line, pipe)) {
            lines.emplace_back(line);
            lines.back().erase(lines.back().find_last_not_of("\r\n") + 1);
        }
        if (!pipe || pclose(pipe) != 0 || lines.size() < 2) {
            for (const std::string& text : lines) {
                error += text + "\n";
            }
            return;
        }
        connection = lines[0];
        folder = lines[1];
    }
    void Stop() {
        if (!folder.empty()) {
            std::system((std::string(VYKD_PG_SCRIPT) + " stop " + folder).c_str());
            folder.clear();
        }
    }
    // A new database's connection string.
    std::string NewDatabase(const std::string& name) {
        PGconn* conn = PQconnectdb(connection.c_str());
        PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + name).c_str()));
        PQclear(PQexec(conn, ("CREATE DATABASE " + name).c_str()));
        PQfinish(conn);
        return connection.substr(0, connection.find(" dbname=")) + " dbname=" + name + " user=vykd";
    }
};

PgServer& Server() {
    static PgServer server;
    return server;
}

// CPU seconds a process has used (Linux: utime and stime of /proc/PID/stat); ppid is
// set to its parent's pid. 0 for a process that is gone.
double ProcessCpuSeconds(pid_t pid, pid_t* ppid = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    std::string skip;
    for (int i = 0; i < 9; ++i) {
        fields >> skip;
    }
    double user = 0, system = 0;
    fields >> user >> system;
    if (ppid) {
        *ppid = static_cast<pid_t>(parent);
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The database server's processes: the postmaster and its children.
double PostgresCpuSeconds() {
    if (Server().folder.empty()) {
        return 0;
    }
    std::ifstream pidFile(Server().folder + "/data/postmaster.pid");
    pid_t postmaster = 0;
    pidFile >> postmaster;
    double total = ProcessCpuSeconds(postmaster);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        pid_t parent = 0;
        double seconds = ProcessCpuSeconds(static_cast<pid_t>(std::stol(name)), &parent);
        if (parent == postmaster) {
            total += seconds;
        }
    }
    return total;
}

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Where one configuration's CPU went, summed over its measured iterations.
struct CpuShare {
    double clients = 0, daemons = 0, database = 0;
    int64_t transfers = 0;
};
std::map<std::string, CpuShare>& Shares() {
    static std::map<std::string, CpuShare> shares;
    return shares;
}

// One configuration's daemons with kClients accounts, started on first use.
struct Setup {
    std::unique_ptr<vykdtest::DaemonGroup> group;
    std::unique_ptr<vykd::Storage> storage; // resets the transfers between iterations
    std::vector<uint32_t> userIds;
    std::string error;
};

std::string Key(bool postgresql, int daemons) {
    return std::string(postgresql ? "postgresql" : "sqlite") + std::to_string(daemons);
}

std::map<std::string, Setup>& Setups() {
    static std::map<std::string, Setup> setups;
    return setups;
}

// The daemons, their folders, then the database server.
void TearDown() {
    for (auto& [key, setup] : Setups()) {
        if (setup.group) {
            std::filesystem::path folder = setup.group->Folder();
            setup.storage.reset();
            setup.group.reset();
            std::filesystem::remove_all(folder);
        }
    }
    Server().Stop();
}

Setup& SetupFor(bool postgresql, int daemons) {
    static vykdtest::DaemonGroup* keysOwner = nullptr;
    Setup& setup = Setups()[Key(postgresql, daemons)];
    if (setup.group || !setup.error.empty()) {
        return setup;
    }
    const std::filesystem::path folder =
        "/tmp/vykd-bench-" + std::to_string(getpid()) + "-" + Key(postgresql, daemons);
    std::filesystem::remove_all(folder);
    vykd::StorageSettings settings;
    std::string storage;
    if (postgresql) {
        if (Server().connection.empty()) {
            setup.error = "PostgreSQL cannot be started: " + Server().error;
            return setup;
        }
        settings.backend = vykd::StorageSettings::Backend::Postgresql;
        settings.connection = Server().NewDatabase("bench_" + Key(true, daemons));
        storage = "backend = postgresql\nconnection = " + settings.connection;
    } else {
        settings.databasePath = (folder / "vykd.db").string();
        storage = "database = " + settings.databasePath;
    }
    setup.group = std::make_unique<vykdtest::DaemonGroup>(
        vykdtest::DaemonGroup::Paths{VYKD_PATH, ""}, folder, storage);
    const bool initialised =
        keysOwner ? setup.group->InitFrom(*keysOwner, setup.error) : setup.group->Init(setup.error);
    if (!initialised ||
        !setup.group->Start(std::vector<int>(daemons, kProxiesPerDaemon), setup.error) ||
        !setup.group->AddAccounts(kClients, setup.error)) {
        setup.group.reset();
        return setup;
    }
    if (!keysOwner) {
        keysOwner = setup.group.get();
        // One verifier key for the process: the one every group's keys share.
        VerifierKey::LoadFileOnce((folder / "_vykkver.pub").string());
    }
    setup.storage = vykd::Storage::Create(settings);
    if (!setup.storage->Open(false, setup.error)) {
        setup.group.reset();
        return setup;
    }
    for (int i = 0; i < kClients; ++i) {
        vykd::Account account;
        setup.storage->FindAccount(vykdtest::DaemonGroup::NameOf(i), account, setup.error);
        setup.userIds.push_back(account.userId);
    }
    return setup;
}

VYKAPICore& Core() {
    static VYKAPICore core(true, true, false, &CreateSocketThread);
    static bool started = (core.Startup(), true);
    (void)started;
    return core;
}

StatusCode Run(AsyncOp& op) {
    op.RunBlock(vyktransfer::TransferRecipe::kStepTimeoutMs);
    return op.GetStatus();
}

// The utility's four steps for one account, blocking on this thread.
bool WholeTransfer(const vykdtest::DaemonGroup& group, int client, std::string& failure) {
    ServerContextPtr directory = MakeRef<ServerContext>();
    for (const std::string& server : group.DirectoryServers(client % group.Count())) {
        directory->AddAddress(NetAddress(server));
    }
    AuthContextPtr context = MakeRef<AuthContext>();
    const std::string name = vykdtest::DaemonGroup::NameOf(client);
    context->SetUserName(std::u16string(name.begin(), name.end()));
    context->SetPassword(u"grid start");
    context->SetCommunity(TransferNames::kCommunity);
    context->SetKeyStorePath(
        (group.Folder() / ("login" + std::to_string(client) + ".ks")).string());

    using vyktransfer::TransferRecipe;
    using vyktransfer::TransferStep;
    auto failed = [&failure](TransferStep step, const AsyncOp& op) {
        failure =
            std::string(TransferRecipe::Texts(step).name) + ": " + StatusToString(op.GetStatus());
        return false;
    };
    SmartPtr<GetMultiDirOp> lookup = TransferRecipe::MakeLookup(directory);
    if (Run(*lookup) != WS_Success) {
        return failed(TransferStep::Lookup, *lookup);
    }
    const TransferRecipe::ProxyServers servers = TransferRecipe::SortLookup(*lookup, *context);
    SmartPtr<GetCertOp> login = TransferRecipe::MakeLogin(context);
    if (Run(*login) != WS_Success) {
        return failed(TransferStep::Login, *login);
    }
    SmartPtr<DBProxyOp> fetch = TransferRecipe::MakeFetch(servers.userIdServers, context);
    SmartPtr<DBProxyOp> copy = TransferRecipe::MakeCopy(servers.rankingsServers, context);
    if (Run(*fetch) != WS_Success) {
        return failed(TransferStep::Fetch, *fetch);
    }
    TransferRecipe::HandOver(*fetch, *copy);
    if (Run(*copy) != WS_Success) {
        return failed(TransferStep::Copy, *copy);
    }
    return true;
}

// range(0): 1 for PostgreSQL, 0 for SQLite; range(1): daemons.
void BM_WholeTransfers(benchmark::State& state) {
    Core();
    Setup& setup = SetupFor(state.range(0) != 0, static_cast<int>(state.range(1)));
    if (!setup.group) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    std::string error;
    const bool postgresql = state.range(0) != 0;
    CpuShare& share = Shares()[Key(postgresql, static_cast<int>(state.range(1)))];
    auto daemonSeconds = [&] {
        double total = 0;
        for (size_t i = 0; i < setup.group->Count(); ++i) {
            total += ProcessCpuSeconds(setup.group->Pid(i));
        }
        return total;
    };
    for (auto _ : state) {
        const double clients0 = OwnCpuSeconds(), daemons0 = daemonSeconds(),
                     database0 = postgresql ? PostgresCpuSeconds() : 0;
        std::atomic<int> failed{0};
        std::string failure;
        std::vector<std::thread> clients;
        for (int client = 0; client < kClients; ++client) {
            clients.emplace_back([&, client] {
                std::string why;
                if (!WholeTransfer(*setup.group, client, why) && failed++ == 0) {
                    failure = why;
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        state.PauseTiming();
        share.clients += OwnCpuSeconds() - clients0;
        share.daemons += daemonSeconds() - daemons0;
        share.database += postgresql ? PostgresCpuSeconds() - database0 : 0;
        share.transfers += kClients;
        for (uint32_t userId : setup.userIds) {
            setup.storage->ResetTransfer(userId, error);
        }
        state.ResumeTiming();
        if (failed > 0) {
            state.SkipWithError(("a transfer failed: " + failure).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kClients);
}
BENCHMARK(BM_WholeTransfers)
    ->ArgNames({"postgresql", "daemons"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

} // namespace

int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv, 3);
    benchmark::Initialize(run.Argc(), run.Argv());
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"BM_WholeTransfers/postgresql:0/daemons:1/iterations:4/real_time",
                           "BM_WholeTransfers/postgresql:1/daemons:1/iterations:4/real_time",
                           "BM_WholeTransfers/postgresql:1/daemons:2/iterations:4/real_time",
                           "BM_WholeTransfers/postgresql:1/daemons:4/iterations:4/real_time"};
    const char* keys[] = {"sqlite1", "postgresql1", "postgresql2", "postgresql4"};
    const char* labels[] = {"SQLite, 1 daemon (peer)", "PostgreSQL, 1 daemon",
                            "PostgreSQL, 2 daemons", "PostgreSQL, 4 daemons"};
    const VYKAPI::bench::RatioReporter::Figures* peer = reporter.Find(names[0]);
    std::printf("\n%d clients, whole transfers per second (median of the repetitions)\n", kClients);
    std::printf("%-26s %12s %8s %8s   %s\n", "configuration", "transfers/s", "spread", "ratio",
                "CPU ms per transfer: clients / daemons / PostgreSQL");
    for (int i = 0; i < 4; ++i) {
        const VYKAPI::bench::RatioReporter::Figures* figures = reporter.Find(names[i]);
        if (!figures || figures->failed) {
            std::printf("%-26s %14s  %s\n", labels[i], "-",
                        figures ? figures->error.c_str() : "not run");
            continue;
        }
        double ratio = peer && !peer->failed && peer->itemsPerSecond > 0
                           ? figures->itemsPerSecond / peer->itemsPerSecond
                           : 0;
        const CpuShare& share = Shares()[keys[i]];
        const double perTransfer = share.transfers ? 1000.0 / share.transfers : 0;
        std::printf("%-26s %12.1f %7.1f%% %8.2f   %.1f / %.1f / %.1f\n", labels[i],
                    figures->itemsPerSecond, 100 * figures->realTimeCv, ratio,
                    share.clients * perTransfer, share.daemons * perTransfer,
                    share.database * perTransfer);
    }
    TearDown();
    benchmark::Shutdown();
    return 0;
}
