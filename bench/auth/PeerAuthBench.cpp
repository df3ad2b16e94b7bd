// Requests on authenticated, encrypted connections against the daemon process: a
// request on a cached session (auth type 1) beside one with a fresh exchange (auth
// type 2), whole transfers (lookup, login, fetch, copy) per second with 1, 8 and 64
// clients of their own accounts, and the client's public-key work in one exchange.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "VYKAPI/requests/GetMultiDirOp.h"
#include "bench/common/RatioReporter.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/keys/KeyFolder.h"
#include "servers/storage/SqliteStorage.h"

using namespace VYKAPI;

namespace {

// Starts one daemon per process and drives it through the client library's blocking operations,
// then turns the measured times into ratios. Each benchmark first calls TheDaemon and then
// StartCore, does its set-up outside the timed loop, and stops itself with an error when a step
// fails. The account names, password and service names written by the Daemon constructor are the
// ones the client helpers and the transfer loop use later, so both sides must change together.
// main reads the results back from the reporter by benchmark name once all runs are over.
constexpr int kAccounts = 64;
constexpr const char* kPassword = "bench pass";

// The port field stays zero, so bind lets the kernel choose an unused loopback port. getsockname
// has to read that choice before the socket is closed.
uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string Local(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The daemon in a folder of its own, with kAccounts accounts that each have a record.
class Daemon {
public:
    Daemon() {
        mDir =
            std::filesystem::temp_directory_path() / ("vyk-bench-auth-" + std::to_string(getpid()));
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        directoryPort = FreePort();
        authPort = FreePort();
        userIdPort = FreePort();
        rankingsPort = FreePort();
        std::ofstream config(mDir / "vykd.conf");
        config
            << "[daemon]\nlog_file = vykd.log\nports_file = vykd.ports\nmax_connections = 4096\n"
            << "[storage]\ndatabase = vykd.db\n[keys]\nfolder = keys\n"
            << "[auth]\nlisten = " << Local(authPort)
            << "\npassword_operations = 1\npassword_memory_bytes = 8192\nmax_queued_logins = 4096\n"
            // Every client logs in from the one loopback address.
            << "max_queued_logins_per_address = 4096\n"
            << "[dbproxy]\nlisten = " << Local(userIdPort) << "\nlisten = " << Local(rankingsPort)
            << "\n[directory]\nlisten = " << Local(directoryPort) << "\n"
            << "[service /QT7700/UserID Server]\naddress = " << Local(userIdPort)
            << "\ndisplay = UserID Server\n"
            << "[service /QT7700/Rankings Server]\naddress = " << Local(rankingsPort)
            << "\ndisplay = Rankings Server\n"
            << "[service /HelixServers/Auth/AuthServer]\naddress = " << Local(authPort)
            << "\ndisplay = AuthServer\n";
        config.close();
        std::string error;
        std::vector<std::string> written;
        if (!vykd::KeyFolder::Init((mDir / "keys").string(), false, written, error)) {
            std::fprintf(stderr, "keys: %s\n", error.c_str());
            std::abort();
        }
        vykd::SqliteStorage storage;
        std::string hash;
        vykd::PasswordHasher(vykd::PasswordHasher::Minimum()).Hash(kPassword, hash);
        if (!storage.Open((mDir / "vykd.db").string(), error)) {
            std::abort();
        }
        for (int i = 0; i < kAccounts; ++i) {
            vykd::Account account;
            storage.AddAccount("driver" + std::to_string(i), "VYK", hash, account, error);
            storage.SetKadrel4Record(account.userId, std::vector<uint8_t>(300, uint8_t(i)), error);
            userIds.push_back(account.userId);
        }
        std::filesystem::copy_file(mDir / "keys" / "_vykkver.pub", mDir / "_vykkver.pub");
        std::filesystem::current_path(mDir);
        mPid = fork();
        if (mPid == 0) {
            freopen("/dev/null", "w", stdout);
            execl(VYKD_PATH, VYKD_PATH, "run", "-c", (mDir / "vykd.conf").c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 1000 && !std::filesystem::exists(mDir / "vykd.ports"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Daemon() {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
        std::filesystem::remove_all(mDir);
    }
    std::string Database() const { return (mDir / "vykd.db").string(); }

    uint16_t directoryPort, authPort, userIdPort, rankingsPort;
    std::vector<uint32_t> userIds;

private:
    std::filesystem::path mDir;
    pid_t mPid = -1;
};

// The local static starts the daemon on the first call and makes other benchmark threads wait
// until its constructor is done. It is destroyed at process exit, which stops the daemon.
Daemon& TheDaemon() {
    static Daemon daemon;
    return daemon;
}

// The library calls a benchmark function several times and from several threads, so the core is
// built and started once for the process. Since callers run TheDaemon first, the fork precedes the
// core's start-up, and at exit the core is destroyed before the daemon is stopped.
void StartCore() {
    static VYKAPICore core(true, true, false, &CreateSocketThread);
    static std::once_flag started;
    std::call_once(started, [] { core.Startup(); });
}

// The account's credentials; the authentication server is added by the caller (or by
// the directory lookup of a transfer).
AuthContextPtr Account(int index) {
    const std::string name = "driver" + std::to_string(index);
    AuthContextPtr context = MakeRef<AuthContext>();
    context->SetUserName(std::u16string(name.begin(), name.end()));
    // Must spell the same text as kPassword, which the daemon's accounts were hashed from; the
    // community likewise matches the one given to AddAccount.
    context->SetPassword(u"bench pass");
    context->SetCommunity(u"VYK");
    return context;
}

// Goes straight to the authentication port without a directory lookup. Returns null when the login
// does not succeed, which callers must check before using the context.
AuthContextPtr LoggedIn(int index) {
    AuthContextPtr context = Account(index);
    context->AddAddress(NetAddress(Local(TheDaemon().authPort)));
    SmartPtr<GetCertOp> login = MakeRef<GetCertOp>(context);
    login->RunBlock(60000);
    return login->GetStatus() == WS_Success ? context : nullptr;
}

// Builds a new, not yet started operation for each request; whatever is kept between requests
// lives in the context passed in, not in the operation.
SmartPtr<DBProxyOp> Fetch(AuthContext* context, int authType) {
    ServerContextPtr servers = MakeRef<ServerContext>(false);
    servers->AddAddress(NetAddress(Local(TheDaemon().userIdPort)));
    SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(servers);
    op->SetAuthContext(context);
    op->SetAuthType(authType);
    op->SetMessageType(DBProxyOp::kRatingsMessageType);
    op->SetSubType(DBProxyOp::kReadOldRatingsSubType);
    return op;
}

void BM_ProxyRequest(benchmark::State& state) {
    TheDaemon();
    StartCore();
    const int authType = static_cast<int>(state.range(0));
    // The login is outside the timed loop, and one context serves all iterations, so auth type 1
    // has a session to reuse.
    AuthContextPtr context = LoggedIn(0);
    if (!context) {
        state.SkipWithError("login failed");
        return;
    }
    for (auto _ : state) {
        SmartPtr<DBProxyOp> op = Fetch(context, authType);
        op->RunBlock(60000);
        if (op->GetStatus() != WS_Success) {
            state.SkipWithError(StatusToString(op->GetStatus()));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// One whole transfer per iteration for the thread's own account; the account's
// transfer mark is cleared after each (one small SQLite write, timed with the rest).
void BM_Transfers(benchmark::State& state) {
    Daemon& daemon = TheDaemon();
    StartCore();
    const int index = state.thread_index();
    vykd::SqliteStorage storage;
    std::string error;
    storage.Open(daemon.Database(), error);
    ServerContextPtr directory = MakeRef<ServerContext>(false);
    directory->AddAddress(NetAddress(Local(daemon.directoryPort)));
    for (auto _ : state) {
        AuthContextPtr context = Account(index);
        SmartPtr<GetMultiDirOp> lookup = MakeRef<GetMultiDirOp>(directory);
        lookup->SetGetFlags(0x06000023);
        lookup->AddPath(u"/QT7700");
        lookup->AddPath(u"/HelixServers/Auth");
        lookup->RunBlock(60000);
        ServerContextPtr userId = MakeRef<ServerContext>();
        ServerContextPtr rankings = MakeRef<ServerContext>();
        for (const GetEntityRequestPtr& request : lookup->GetRequests()) {
            for (const DirEntityPtr& entity : request->entities) {
                if (entity->displayName == u"UserID Server") {
                    userId->AddAddress(entity->GetNetAddress());
                } else if (entity->displayName == u"Rankings Server") {
                    rankings->AddAddress(entity->GetNetAddress());
                } else if (entity->name == u"AuthServer") {
                    context->AddAddress(entity->GetNetAddress());
                }
            }
        }
        SmartPtr<GetCertOp> login = MakeRef<GetCertOp>(context);
        login->RunBlock(60000);
        SmartPtr<DBProxyOp> fetch = MakeRef<DBProxyOp>(userId);
        SmartPtr<DBProxyOp> copy = MakeRef<DBProxyOp>(rankings);
        for (DBProxyOp* op : {fetch.get(), copy.get()}) {
            op->SetAuthContext(context);
            op->SetAuthType(2);
            op->SetMessageType(DBProxyOp::kRatingsMessageType);
        }
        fetch->SetSubType(DBProxyOp::kReadOldRatingsSubType);
        copy->SetSubType(DBProxyOp::kWriteNewRatingsSubType);
        fetch->RunBlock(60000);
        copy->SetRequestData(fetch->GetReplyData());
        copy->RunBlock(60000);
        if (lookup->GetStatus() || login->GetStatus() || fetch->GetStatus() || copy->GetStatus()) {
            state.SkipWithError("a step failed");
            return;
        }
        storage.ResetTransfer(daemon.userIds[index], error);
    }
    state.SetItemsProcessed(state.iterations());
}

// The client's public-key operations of one exchange, on the login's own key: two
// decryptions with the private key (challenge 1, completion), one encryption to the
// proxy's key (challenge 2) and one signature check (the proxy's certificate).
void BM_ExchangePublicKeyWork(benchmark::State& state) {
    TheDaemon();
    StartCore();
    AuthContextPtr context = LoggedIn(1);
    AuthPeerDataPtr peerData = context ? context->GetPeerData() : nullptr;
    if (!peerData || !peerData->IsValid()) {
        state.SkipWithError("login failed");
        return;
    }
    // This public key belongs to the private key in peerData, so the buffer sealed below can be
    // decrypted in part 0. The same key takes the place of the proxy's in the encryption, and the
    // login's own second certificate that of the proxy's in the check.
    ElGamal publicKey = peerData->GetCertificate()->GetPublicKey();
    publicKey.renewGenerator();
    const uint8_t secret[26] = {24, 0};
    SmartPtr<ByteBuffer> sealed = publicKey.encrypt(secret, sizeof secret);
    const int part = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The benchmark argument selects the operation: 0 decrypts, 1 encrypts, 2 verifies.
        // DoNotOptimize keeps the compiler from dropping results nobody reads.
        if (part == 0) {
            SmartPtr<ByteBuffer> plain =
                peerData->GetPrivateKey().decrypt(sealed->GetData(), sealed->GetSize());
            benchmark::DoNotOptimize(plain.get());
        } else if (part == 1) {
            SmartPtr<ByteBuffer> again = publicKey.encrypt(secret, sizeof secret);
            benchmark::DoNotOptimize(again.get());
        } else {
            benchmark::DoNotOptimize(peerData->VerifyWithKeyBlock(peerData->GetCertificate2()));
        }
    }
}

} // namespace

// Real time is used because the client mostly waits for the daemon, which its own CPU time would
// not show. The reporter strips a trailing "/real_time", so main finds these as
// "BM_ProxyRequest/1" and "/2".
BENCHMARK(BM_ProxyRequest)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfers)
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangePublicKeyWork)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    const double cached = reporter.Time("BM_ProxyRequest/1/real_time", Measure::RealTime);
    const double fresh = reporter.Time("BM_ProxyRequest/2/real_time", Measure::RealTime);
    if (cached > 0 && fresh > 0) {
        std::printf("\nA request on a cached session (auth type 1): %.3f ms; with a fresh exchange "
                    "(auth type 2): %.1f ms; cached / fresh = %.4f (fresh is %.0f x slower)\n",
                    cached, fresh, cached / fresh, fresh / cached);
    }
    std::printf("\nWhole transfers per second against the daemon:\n");
    auto transfers = [&](int clients) {
        const auto* figures =
            reporter.Find("BM_Transfers/real_time/threads:" + std::to_string(clients));
        return figures && !figures->failed ? figures->itemsPerSecond : 0.0;
    };
    for (int clients : {1, 8, 64}) {
        if (transfers(clients) > 0 && transfers(1) > 0) {
            std::printf("  %2d clients: %7.1f transfers/s  (%.2f x one client)\n", clients,
                        transfers(clients), transfers(clients) / transfers(1));
        }
    }
    const double decrypt = reporter.Time("BM_ExchangePublicKeyWork/0", Measure::CpuTime);
    const double encrypt = reporter.Time("BM_ExchangePublicKeyWork/1", Measure::CpuTime);
    const double verify = reporter.Time("BM_ExchangePublicKeyWork/2", Measure::CpuTime);
    if (decrypt > 0 && encrypt > 0 && verify > 0) {
        const double total = 2 * decrypt + encrypt + verify;
        std::printf(
            "\nClient public-key work of one exchange: 2 x decrypt %.2f ms, encrypt %.2f ms, "
            "verify %.2f ms = %.2f ms",
            decrypt, encrypt, verify, total);
        if (fresh > 0) {
            std::printf(" (%.0f%% of a fresh-exchange request's %.2f ms)", 100 * total / fresh,
                        fresh);
        }
        std::printf("\n");
    }
    return 0;
}
