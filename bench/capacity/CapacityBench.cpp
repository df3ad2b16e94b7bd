// Where one daemon stops. Starts vykd processes pinned to processors of their own
// (one each), PostgreSQL pinned to two others, and drives them from this process,
// pinned to the rest, with load clients whose public-key work is GMP's: lookups,
// logins at the least and at the default password cost, and whole transfers (lookup,
// login, fetch, copy), closed loop, for SQLite with one daemon and PostgreSQL with
// 1, 2 and 4. Prints per row the rate, the rate per daemon core, p50 and p99, the load
// average of the machine, the median of the repetitions, and with --perf the top of a
// sampled profile of daemon 0 under the transfer load.
//
//   bench_capacity --check           the GMP operations against the library only
//   bench_capacity --costs           the daemon's public-key operations one by one
//   bench_capacity [--seconds S] [--repeat R] [--clients C] [--perf] [--rows LIST]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/auth/VerifierKey.h"
#include "bench/capacity/LibraryEquality.h"
#include "bench/capacity/LoadClient.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/keys/ServerKey.h"
#include "servers/proxy/ClientKeyCipher.h"
#include "servers/storage/Storage.h"
#include "servers/storage/StorageSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using capacity::Bytes;

constexpr const char* kPassword = "grid start";
constexpr int kTransferAccounts = 10000;
constexpr int kSlowAccounts = 1200;
constexpr int kProcessors = 15;
// Processors 0-3: one per daemon; 4-5: PostgreSQL; 6-14: the load clients.
constexpr int kFirstDatabaseCpu = 4;
constexpr int kFirstClientCpu = 6;

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char line[4096];
    while (pipe && fgets(line, sizeof line, pipe)) {
        out += line;
    }
    if (pipe) {
        pclose(pipe);
    }
    return out;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

std::string Local(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

void PinSelf(int first, int last) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = first; cpu <= last; ++cpu) {
        CPU_SET(cpu, &set);
    }
    sched_setaffinity(0, sizeof set, &set);
}

struct PgServer {
    std::string connection, folder, error;
    pid_t postmaster = 0;
    bool Start() {
        std::string out = Run(std::string(VYKD_PG_SCRIPT) + " start");
        size_t newline = out.find('\n');
        if (newline == std::string::npos || out.find("host=") == std::string::npos) {
            error = out;
            return false;
        }
        connection = out.substr(0, newline);
        folder = out.substr(newline + 1);
        folder.erase(folder.find_last_not_of("\r\n") + 1);
        std::ifstream pidFile(folder + "/data/postmaster.pid");
        pidFile >> postmaster;
        Run("taskset -a -cp " + std::to_string(kFirstDatabaseCpu) + "-" +
            std::to_string(kFirstClientCpu - 1) + " " + std::to_string(postmaster));
        return true;
    }
    std::string NewDatabase(const std::string& name) {
        const std::string psql = "psql '" + connection + "' -qAt -c ";
        Run(psql + "'DROP DATABASE IF EXISTS " + name + "'");
        Run(psql + "'CREATE DATABASE " + name + " OWNER vykd'");
        return connection.substr(0, connection.find(" dbname=")) + " dbname=" + name + " user=vykd";
    }
    ~PgServer() {
        if (!folder.empty()) {
            Run(std::string(VYKD_PG_SCRIPT) + " stop " + folder);
        }
    }
};

// One configuration's daemons on one storage.
class Cluster {
public:
    Cluster(std::filesystem::path folder, std::string storage, int daemons)
        : mFolder(std::move(folder)), mStorage(std::move(storage)), mCount(daemons) {}
    ~Cluster() { StopAll(); }

    bool Init(std::string& error) {
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        std::ofstream(mFolder / "init.conf") << Common() << "[auth]\nlisten = 127.0.0.1:1\n";
        std::string out =
            Run(std::string(VYKD_PATH) + " init -c " + (mFolder / "init.conf").string());
        if (!std::filesystem::exists(mFolder / "keys" / "_vykkver.pub")) {
            error = "vykd init: " + out;
            return false;
        }
        return true;
    }
    // defaultCost: the daemons hash (and expect) passwords at libsodium's interactive
    // cost; else at the least cost.
    bool Start(bool defaultCost, std::string& error) {
        StopAll();
        mDirectory.clear();
        mAuth.clear();
        mProxy.clear();
        for (int i = 0; i < mCount; ++i) {
            mDirectory.push_back(FreePort());
            mAuth.push_back(FreePort());
            mProxy.push_back(FreePort());
        }
        for (int i = 0; i < mCount; ++i) {
            const std::string name = "vykd" + std::to_string(i);
            const std::filesystem::path config = mFolder / (name + ".conf");
            std::ofstream out(config);
            out << "[daemon]\nlog_file = " << name << ".log\nports_file = " << name
                << ".ports\npid_file = " << name << ".pid\n"
                << Common() << "[auth]\nlisten = " << Local(mAuth[i]) << "\nworkers = 4\n"
                << (defaultCost ? "" : "password_operations = 1\npassword_memory_bytes = 8192\n")
                << "max_queued_logins_per_address = 1024\nmax_queued_logins = 4096\n"
                << "[dbproxy]\nlisten = " << Local(mProxy[i])
                << "\n[directory]\nlisten = " << Local(mDirectory[i])
                << "\n[service /HelixServers/Auth/AuthServer]\naddress = " << Local(mAuth[i])
                << "\ndisplay = AuthServer\n";
            for (int j = 0; j < mCount; ++j) {
                out << "[service /QT7700/UserID Server " << j << "]\naddress = " << Local(mProxy[j])
                    << "\ndisplay = UserID Server\n[service /QT7700/Rankings Server " << j
                    << "]\naddress = " << Local(mProxy[j]) << "\ndisplay = Rankings Server\n";
            }
            out.close();
            const std::filesystem::path ports = mFolder / (name + ".ports");
            std::filesystem::remove(ports);
            std::fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                freopen("/dev/null", "w", stdout);
                const std::string cpu = std::to_string(i);
                execlp("taskset", "taskset", "-c", cpu.c_str(), VYKD_PATH, "run", "-c",
                       config.c_str(), nullptr);
                _exit(127);
            }
            mPids.push_back(pid);
            for (int wait = 0; wait < 1000 && !std::filesystem::exists(ports); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!std::filesystem::exists(ports)) {
                std::ifstream log(mFolder / (name + ".log"));
                error = "daemon " + name +
                        " did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
                return false;
            }
        }
        return true;
    }
    void StopAll() {
        for (pid_t pid : mPids) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        mPids.clear();
    }
    int Count() const { return mCount; }
    pid_t Pid(int i) const { return mPids[static_cast<size_t>(i)]; }
    const std::string Directory(int i) const { return Local(mDirectory[i]); }
    const std::string Auth(int i) const { return Local(mAuth[i]); }
    const std::string Proxy(int i) const { return Local(mProxy[i]); }
    const std::filesystem::path& Folder() const { return mFolder; }

private:
    std::string Common() const {
        return "[keys]\nfolder = " + (mFolder / "keys").string() + "\n[storage]\n" + mStorage +
               "\n";
    }
    std::filesystem::path mFolder;
    std::string mStorage;
    int mCount;
    std::vector<uint16_t> mDirectory, mAuth, mProxy;
    std::vector<pid_t> mPids;
};

std::string FastName(int i) {
    return "racer" + std::to_string(i);
}
std::string SlowName(int i) {
    return "slow" + std::to_string(i);
}
Bytes RecordOf(int account) {
    Bytes record = {'K', '4', 0x00, 0xFF, '\'', '\\', 0x0A};
    for (int i = 0; i < 24; ++i) {
        record.push_back(static_cast<uint8_t>(account * 31 + i));
    }
    return record;
}

bool AddAccounts(vykd::Storage& storage, std::vector<uint32_t>& ids, std::string& error) {
    std::string fast, slow;
    vykd::PasswordHasher(vykd::PasswordHasher::Minimum()).Hash(kPassword, fast);
    vykd::PasswordHasher(vykd::PasswordHasher::Interactive()).Hash(kPassword, slow);
    for (int i = 0; i < kTransferAccounts + kSlowAccounts; ++i) {
        vykd::Account added;
        const bool isFast = i < kTransferAccounts;
        const int index = isFast ? i : i - kTransferAccounts;
        if (storage.AddAccount(isFast ? FastName(index) : SlowName(index), "VYK",
                               isFast ? fast : slow, added, error) != vykd::Storage::Result::Ok) {
            return false;
        }
        ids.push_back(added.userId);
        {
            if (storage.SetKadrel4Record(added.userId, RecordOf(i), error) !=
                vykd::Storage::Result::Ok) {
                return false;
            }
        }
    }
    return true;
}

// CPU seconds of a process (utime + stime of /proc/PID/stat); parent gets its ppid.
double CpuSeconds(pid_t pid, pid_t* parent = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string state, skip;
    long ppid = 0;
    fields >> state >> ppid;
    for (int i = 0; i < 9; ++i) {
        fields >> skip;
    }
    double user = 0, system = 0;
    fields >> user >> system;
    if (parent) {
        *parent = static_cast<pid_t>(ppid);
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The postmaster and its children.
double PostgresSeconds(pid_t postmaster) {
    if (postmaster <= 0) {
        return 0;
    }
    double total = CpuSeconds(postmaster);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        pid_t parent = 0;
        const double seconds = CpuSeconds(static_cast<pid_t>(std::stol(name)), &parent);
        if (parent == postmaster) {
            total += seconds;
        }
    }
    return total;
}

// Where the processors went during a run, in processors busy (1.0 = one core).
struct Busy {
    std::vector<pid_t> daemons;
    pid_t postmaster = 0;
    double Daemons() const {
        double total = 0;
        for (pid_t pid : daemons) {
            total += CpuSeconds(pid);
        }
        return total;
    }
    double Database() const { return PostgresSeconds(postmaster); }
    static double Clients() { return CpuSeconds(getpid()); }
};

struct Figures {
    double daemons = 0, database = 0, clients = 0; // processors busy
    double rate = 0, p50 = 0, p99 = 0;
    int failed = 0;
    std::string failure, load;
};

double Quantile(std::vector<double>& values, double q) {
    if (values.empty()) {
        return 0;
    }
    size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

// clients threads each repeat op(client, iteration) for the given time (or until op
// returns -1: nothing left to do); op returns 1 on success, 0 on failure.
Figures Drive(int clients, double seconds, const Busy& busy,
              const std::function<int(int, int, std::string&)>& op) {
    const double daemons0 = busy.Daemons(), database0 = busy.Database(), clients0 = Busy::Clients();
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<int> failed{0};
    std::string failure;
    std::mutex failureLock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int iteration = 0; Clock::now() < end; ++iteration) {
                std::string why;
                const Clock::time_point begun = Clock::now();
                const int result = op(c, iteration, why);
                if (result < 0) {
                    break;
                }
                if (result == 0) {
                    if (failed++ == 0) {
                        std::lock_guard<std::mutex> hold(failureLock);
                        failure = why;
                    }
                    continue;
                }
                latencies[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& own : latencies) {
        all.insert(all.end(), own.begin(), own.end());
    }
    Figures figures;
    figures.rate = static_cast<double>(all.size()) / elapsed;
    figures.p50 = Quantile(all, 0.50);
    figures.p99 = Quantile(all, 0.99);
    figures.failed = failed;
    figures.failure = failure;
    figures.load = LoadAverage();
    figures.daemons = (busy.Daemons() - daemons0) / elapsed;
    figures.database = (busy.Database() - database0) / elapsed;
    figures.clients = (Busy::Clients() - clients0) / elapsed;
    return figures;
}

std::string Source(int client) {
    return "127.0.0." + std::to_string(10 + client % 200);
}

struct Options {
    double seconds = 5;
    int repeat = 3;
    int clientsPerDaemon = 24;
    bool perf = false;
    std::vector<std::string> rows = {"sqlite1", "postgresql1", "postgresql2", "postgresql4"};
};

// A sampled profile of the process while the load runs: the top symbols by share.
std::string Profile(pid_t pid, double seconds, const std::filesystem::path& folder) {
    const std::string data = (folder / ("perf-" + std::to_string(pid) + ".data")).string();
    Run("perf record -q -e cpu-clock -F 249 --call-graph dwarf,16384 -p " + std::to_string(pid) +
        " -o " + data + " -- sleep " + std::to_string(seconds));
    std::string report = Run("perf report -q -i " + data +
                             " --stdio --no-children --sort dso,symbol -g none 2>/dev/null | "
                             "grep -v '^$' | sed 's/[ -]*$//' | head -8");
    // The same samples charged to the daemon's own functions with their callees, for
    // the operation that spends them.
    report += "  with callees, the daemon's own functions:\n" +
              Run("perf report -q -i " + data +
                  " --stdio --children --sort symbol -g none 2>/dev/null | grep 'vykd::' | "
                  "grep -v 'Run\\|Loop\\|Worker\\|Serve\\|Handle\\|thread' | sed 's/[ -]*$//' | "
                  "head -6");
    std::filesystem::remove(data);
    return report;
}

Figures Median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.rate < b.rate; });
    return runs[runs.size() / 2];
}

// The peer of every row: one daemon on SQLite, measured first; each row's rate is also
// given as a ratio to the peer's rate of the same measure.
std::map<std::string, double>& PeerRates() {
    static std::map<std::string, double> rates;
    return rates;
}

void PrintRow(const std::string& row, const char* measure, int daemons, const Figures& f) {
    if (row == "sqlite1") {
        PeerRates()[measure] = f.rate;
    }
    const auto peer = PeerRates().find(measure);
    const double ratio = peer != PeerRates().end() && peer->second > 0 ? f.rate / peer->second : 0;
    std::printf("%-12s %-31s %8.1f/s %8.1f/s/core  ratio to sqlite1 %5.2f  p50 %7.1f ms  p99 "
                "%7.1f ms  busy: daemons %.2f, PostgreSQL %.2f, clients %.2f of 9  load %s%s\n",
                row.c_str(), measure, f.rate, f.rate / daemons, ratio, f.p50, f.p99, f.daemons,
                f.database, f.clients, f.load.c_str(),
                f.failed ? ("  FAILED " + std::to_string(f.failed) + ": " + f.failure).c_str()
                         : "");
    std::fflush(stdout);
}

int RunRow(const std::string& row, const Options& options, PgServer& pg) {
    const bool postgresql = row.rfind("postgresql", 0) == 0;
    const int daemons = std::stoi(row.substr(postgresql ? 10 : 6));
    const std::filesystem::path folder =
        "/tmp/vykd-capacity-" + std::to_string(getpid()) + "-" + row;
    vykd::StorageSettings settings;
    std::string storageText;
    if (postgresql) {
        if (pg.connection.empty() && !pg.Start()) {
            std::printf("%-12s PostgreSQL cannot be started: %s\n", row.c_str(), pg.error.c_str());
            return 1;
        }
        settings.backend = vykd::StorageSettings::Backend::Postgresql;
        settings.connection = pg.NewDatabase("capacity_" + row);
        storageText = "backend = postgresql\nconnection = " + settings.connection;
    } else {
        settings.databasePath = (folder / "vykd.db").string();
        storageText = "database = " + settings.databasePath;
    }
    Cluster cluster(folder, storageText, daemons);
    std::string error;
    std::vector<uint32_t> ids;
    if (!cluster.Init(error)) {
        std::printf("%s: %s\n", row.c_str(), error.c_str());
        return 1;
    }
    std::unique_ptr<vykd::Storage> storage = vykd::Storage::Create(settings);
    if (!storage->Open(true, error) || !AddAccounts(*storage, ids, error)) {
        std::printf("%s: accounts: %s\n", row.c_str(), error.c_str());
        return 1;
    }
    VYKAPI::VerifierKey::ResetForTesting();
    VYKAPI::VerifierKey::LoadFileOnce((folder / "keys" / "_vykkver.pub").string());
    if (!cluster.Start(false, error)) {
        std::printf("%s: %s\n", row.c_str(), error.c_str());
        return 1;
    }
    capacity::KeyBlock block;
    if (!capacity::FetchKeyBlock(cluster.Auth(0), block, error)) {
        std::printf("%s: %s\n", row.c_str(), error.c_str());
        return 1;
    }
    capacity::ProxyCertificates certificates;
    const int clients = options.clientsPerDaemon * daemons;
    std::vector<std::unique_ptr<capacity::LoadClient>> players;
    for (int c = 0; c < clients; ++c) {
        players.push_back(std::make_unique<capacity::LoadClient>(block, certificates, Source(c)));
    }
    const std::u16string password(kPassword, kPassword + std::strlen(kPassword));
    std::atomic<int> nextFast{0}, nextSlow{0};
    bool slow = false; // the daemons run at the default cost, with the slow accounts

    auto transfer = [&](int c, int, std::string& why) -> int {
        const int account = (slow ? nextSlow : nextFast)++;
        if (account >= (slow ? kSlowAccounts : kTransferAccounts)) {
            return -1;
        }
        const int d = c % daemons;
        capacity::LoadClient& player = *players[static_cast<size_t>(c)];
        capacity::Login login;
        int16_t status = 0;
        Bytes record, ignored;
        if (!player.Lookup(cluster.Directory(d), why) ||
            !player.LogIn(cluster.Auth(d), slow ? SlowName(account) : FastName(account), password,
                          login, why) ||
            !player.Call(cluster.Proxy(d), login, 5, {}, status, record, why)) {
            return 0;
        }
        if (status != 0) {
            why = "fetch status " + std::to_string(status);
            return 0;
        }
        if (!player.Call(cluster.Proxy((d + 1) % daemons), login, 7, record, status, ignored,
                         why) ||
            status != 0) {
            why += " copy status " + std::to_string(status);
            return 0;
        }
        return 1;
    };

    // Before timing: one transfer by the load client, and the stored record checked.
    {
        std::string why;
        if (transfer(0, 0, why) != 1) {
            std::printf("%s: the load client's transfer failed: %s\n", row.c_str(), why.c_str());
            return 1;
        }
        vykd::RatingsState state;
        storage->GetRatings(ids[0], state, error);
        if (!state.transferred || state.qt7700 != RecordOf(0)) {
            std::printf("%s: the load client's copy was not stored as sent\n", row.c_str());
            return 1;
        }
    }

    auto repeat = [&](const char* measure, const std::function<int(int, int, std::string&)>& op,
                      bool profile) {
        std::vector<Figures> runs;
        for (int r = 0; r < options.repeat; ++r) {
            std::thread profiler;
            std::string report;
            if (profile && options.perf && r == 0) {
                profiler = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    report = Profile(cluster.Pid(0), options.seconds - 1.5, folder);
                });
            }
            Busy busy;
            for (int d = 0; d < daemons; ++d) {
                busy.daemons.push_back(cluster.Pid(d));
            }
            busy.postmaster = postgresql ? pg.postmaster : 0;
            runs.push_back(Drive(clients, options.seconds, busy, op));
            if (profiler.joinable()) {
                profiler.join();
                std::printf("  profile of daemon 0 (%s, %s):\n%s", row.c_str(), measure,
                            report.c_str());
            }
        }
        PrintRow(row, measure, daemons, Median(runs));
    };

    repeat(
        "lookups",
        [&](int c, int, std::string& why) {
            return players[static_cast<size_t>(c)]->Lookup(cluster.Directory(c % daemons), why) ? 1
                                                                                                : 0;
        },
        true);
    repeat(
        "logins (least cost)",
        [&](int c, int i, std::string& why) {
            capacity::Login login;
            return players[static_cast<size_t>(c)]->LogIn(
                       cluster.Auth(c % daemons), FastName((c * 997 + i) % kTransferAccounts),
                       password, login, why)
                       ? 1
                       : 0;
        },
        true);
    repeat("whole transfers", transfer, true);
    if (!cluster.Start(true, error)) {
        std::printf("%s: %s\n", row.c_str(), error.c_str());
        return 1;
    }
    repeat(
        "logins (default cost)",
        [&](int c, int, std::string& why) {
            capacity::Login login;
            return players[static_cast<size_t>(c)]->LogIn(
                       cluster.Auth(c % daemons), SlowName(c % kSlowAccounts), password, login, why)
                       ? 1
                       : 0;
        },
        true);
    slow = true;
    repeat("whole transfers (default cost)", transfer, false);
    cluster.StopAll();
    storage.reset();
    std::filesystem::remove_all(folder);
    return 0;
}

// Milliseconds of one call, the median of 25.
double MedianMs(const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < 25; ++i) {
        const Clock::time_point begun = Clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    }
    return Quantile(times, 0.5);
}

// The daemon's public-key operations one by one, on one processor: what a login and a
// peer authentication cost it.
void PrintCosts() {
    PinSelf(kFirstClientCpu, kFirstClientCpu);
    const vykd::ServerKey server = vykd::ServerKey::Generate(true);
    const vykd::ServerKey client = vykd::ServerKey::Generate();
    const Bytes clientDer = client.PublicDer();
    VYKAPI::ElGamal clientKey(clientDer.data(), clientDer.size(), false);
    vykd::ClientKeyCipher cipher(clientKey);
    capacity::GmpElGamal checker(clientKey);
    Bytes secret(10, 7), sealed, plain;
    cipher.Encrypt(secret.data(), secret.size(), sealed);
    const Bytes toServer = server.Encrypt(secret.data(), secret.size());
    const Bytes signature = client.Sign(secret);
    const double encrypt = MedianMs([&] { cipher.Encrypt(secret.data(), secret.size(), sealed); });
    const double decrypt =
        MedianMs([&] { server.Decrypt(toServer.data(), toServer.size(), plain); });
    const double sign = MedianMs([&] { server.Sign(secret); });
    const double verify = MedianMs(
        [&] { checker.Verify(secret.data(), secret.size(), signature.data(), signature.size()); });
    const double load =
        MedianMs([&] { VYKAPI::ElGamal key(clientDer.data(), clientDer.size(), false); });
    const double generate = MedianMs([] { vykd::ServerKey::Generate(); });
    // A key's first exchange works out whether its y has order q; later ones find the
    // verdict. Fresh keys each time, so that every call checks.
    std::vector<VYKAPI::ElGamal> freshKeys;
    for (int i = 0; i < 25; ++i) {
        const Bytes der = vykd::ServerKey::Generate().PublicDer();
        freshKeys.emplace_back(der.data(), der.size(), false);
    }
    size_t nextKey = 0;
    const double firstUse =
        MedianMs([&] { vykd::ClientKeyCipher fresh(freshKeys[nextKey++ % freshKeys.size()]); });
    std::string hash;
    const double least = MedianMs(
        [&] { vykd::PasswordHasher(vykd::PasswordHasher::Minimum()).Hash(kPassword, hash); });
    const double interactive = MedianMs(
        [&] { vykd::PasswordHasher(vykd::PasswordHasher::Interactive()).Hash(kPassword, hash); });
    std::printf("the daemon's operations, ms on one processor (median of 25):\n"
                "  ElGamal encryption to a client key (exponents mod q)           %7.2f\n"
                "  ElGamal decryption with its own key                            %7.2f\n"
                "  signature (a certificate)                                      %7.2f\n"
                "  signature check (GMP)                                          %7.2f\n"
                "  client key read by the library (certificate unpack)            %7.2f\n"
                "  key pair generation (a login's user key)                       %7.2f\n"
                "  subgroup check of a client key (its first exchange only)       %7.2f\n"
                "  password hash, least cost                                      %7.2f\n"
                "  password hash, default cost                                    %7.2f\n",
                encrypt, decrypt, sign, verify, load, generate, firstUse, least, interactive);
    const double peerAuth = verify + load + 2 * encrypt + decrypt;
    const double login = decrypt + 2 * sign + generate + least;
    const double transfer = login + 2 * peerAuth + firstUse;
    std::printf("  a peer authentication: check + key read + 2 encryptions + decryption = %.2f\n"
                "  a login at least cost: decryption + 2 signatures + key pair + hash = %.2f\n"
                "  a whole transfer: login + 2 peer authentications + 1 subgroup check = %.2f ms, "
                "%.0f/s per core\n",
                peerAuth, login, transfer, 1000 / transfer);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (argument == "--check") {
            const std::string difference = capacity::CheckAgainstLibrary();
            std::printf("%s\n", difference.empty() ? "GMP and the library agree"
                                                   : ("DIFFERENT: " + difference).c_str());
            return difference.empty() ? 0 : 1;
        } else if (argument == "--costs") {
            PrintCosts();
            return 0;
        } else if (argument == "--seconds") {
            options.seconds = std::stod(value());
        } else if (argument == "--repeat") {
            options.repeat = std::max(1, std::stoi(value()));
        } else if (argument == "--clients") {
            options.clientsPerDaemon = std::max(1, std::stoi(value()));
        } else if (argument == "--perf") {
            options.perf = true;
        } else if (argument == "--rows") {
            options.rows.clear();
            std::string list = value();
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                options.rows.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: bench_capacity [--check | --costs] [--seconds S] [--repeat R] "
                         "[--clients C per daemon] [--perf] [--rows sqlite1,postgresql1,...]\n");
            return 2;
        }
    }
    const std::string difference = capacity::CheckAgainstLibrary();
    if (!difference.empty()) {
        std::printf("the load client differs from the library: %s\n", difference.c_str());
        return 1;
    }
    std::printf("GMP and the library agree; daemons on processors 0-3 (one each), PostgreSQL "
                "on %d-%d, clients on %d-%d; %d clients per daemon, %.0f s per run, median of %d\n",
                kFirstDatabaseCpu, kFirstClientCpu - 1, kFirstClientCpu, kProcessors - 1,
                options.clientsPerDaemon, options.seconds, options.repeat);
    std::printf("uptime: %s", Run("uptime").c_str());
    PgServer pg;
    int failures = 0;
    for (const std::string& row : options.rows) {
        // The daemons and PostgreSQL are pinned as they start; the clients run here.
        PinSelf(kFirstClientCpu, kProcessors - 1);
        failures += RunRow(row, options, pg);
    }
    return failures == 0 ? 0 : 1;
}
