// Logins per second against the daemon (a real vykd process on loopback) with 1 and
// 8 concurrent clients, each the library's login on its own AuthContext, and the
// daemon's CPU time per login read from /proc. Beside it, the public-key work of one
// login on the server (session-key decryption, key generation, two signatures) in
// GMP, as the daemon does it, and the same operations in the library's BigInteger.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/crypto/BigInteger.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "bench/common/RatioReporter.h"
#include "servers/keys/ServerKey.h"

using namespace VYKAPI;

namespace {

constexpr int kAccounts = 8;

// The daemon under test: initialised, started in the background, stopped at exit.
// Accounts cheap0..cheap7 have hashes of libsodium's minimum argon2id cost, accounts
// real0..real7 of its interactive cost (the default): the second configuration file
// differs from the first in the cost only.
class DaemonProcess {
public:
    DaemonProcess() {
        char pattern[] = "/tmp/vykd-bench-XXXXXX";
        mDir = mkdtemp(pattern);
        const std::string common =
            "[daemon]\nports_file = vykd.ports\nlog_file = vykd.log\npid_file = vykd.pid\n"
            "[auth]\nlisten = 127.0.0.1:0\nworkers = 8\n";
        std::ofstream(mDir + "/vykd.conf") << common;
        std::ofstream(mDir + "/cheap.conf")
            << common << "password_operations = 1\npassword_memory_bytes = 8192\n";
        std::ofstream(mDir + "/pw") << "bench password\n";
        Run("init");
        for (int i = 0; i < kAccounts; ++i) {
            Run("account add real" + std::to_string(i) + " --password-fd 3 3<" + mDir + "/pw");
            Run("account add cheap" + std::to_string(i) + " --password-fd 3 3<" + mDir + "/pw",
                "cheap.conf");
        }
        Run("start");
        std::ifstream ports(mDir + "/vykd.ports");
        std::string service;
        ports >> service >> mAddress;
        std::ifstream pid(mDir + "/vykd.pid");
        pid >> mPid;
        std::filesystem::copy_file(mDir + "/keys/_vykkver.pub", VerifierKey::kFileName,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ~DaemonProcess() {
        Run("stop");
        std::filesystem::remove_all(mDir);
    }
    const std::string& Address() const { return mAddress; }
    bool Ok() const { return mOk && mPid > 0 && !mAddress.empty(); }
    // User plus system time of the daemon so far, in seconds.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(mPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) {
            fields >> skip;
        }
        double user = 0, system = 0;
        fields >> user >> system;
        return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    void Run(const std::string& command, const char* config = "vykd.conf") {
        std::string line = std::string(VYKD_PATH) + " " + command + " -c " + mDir + "/" + config +
                           " > /dev/null 2>&1";
        mOk = mOk && std::system(line.c_str()) == 0;
    }
    std::string mDir;
    std::string mAddress;
    long mPid = 0;
    bool mOk = true;
};

VYKAPICore& Core() {
    static VYKAPICore* core = [] {
        auto* c = new VYKAPICore(true, true, true, &CreateSocketThread);
        c->Startup();
        return c;
    }();
    return *core;
}

// One daemon for the whole run: the client reads the verifier key once per process.
DaemonProcess& Daemon() {
    static DaemonProcess daemon;
    return daemon;
}

// range(0): clients; range(1): argon2id cost (0 minimum, 1 interactive).
void BM_Logins(benchmark::State& state) {
    Core();
    const int clients = static_cast<int>(state.range(0));
    DaemonProcess& daemon = Daemon();
    const std::u16string prefix = state.range(1) == 0 ? u"cheap" : u"real";
    if (!daemon.Ok()) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    std::vector<AuthContextPtr> contexts;
    for (int i = 0; i < clients; ++i) {
        AuthContextPtr context = MakeRef<AuthContext>();
        context->SetKeyStorePath("/tmp/vykd-bench-" + std::to_string(getpid()) + "-" +
                                 std::to_string(i) + ".ks");
        context->SetUserName(prefix + std::u16string(1, char16_t(u'0' + i % kAccounts)));
        context->SetPassword(u"bench password");
        context->SetCommunity(u"VYK");
        context->AddAddress(NetAddress(daemon.Address()));
        // The first login fetches the key block and answers a challenge; the measured
        // ones are the everyday kind.
        if (context->GetCertificateBlocking(30000) != WS_Success) {
            state.SkipWithError("a login failed");
            return;
        }
        contexts.push_back(context);
    }
    std::atomic<int> failures{0};
    double cpuBefore = daemon.CpuSeconds();
    int64_t logins = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                if (contexts[i]->GetCertificateBlocking(30000) != WS_Success) {
                    ++failures;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        logins += clients;
    }
    double cpu = daemon.CpuSeconds() - cpuBefore;
    if (failures.load() > 0) {
        state.SkipWithError("a login failed");
        return;
    }
    state.SetItemsProcessed(logins);
    state.counters["daemon_cpu_ms_per_login"] = 1000.0 * cpu / static_cast<double>(logins);
    for (int i = 0; i < clients; ++i) {
        std::remove(contexts[i]->GetKeyStorePath().c_str());
    }
}

const uint8_t kSessionKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// g^e mod p in GMP equals the library's value.
bool SameAsGmpPower(const BigInteger& ours, const ElGamal& key, const ByteString& exponent) {
    auto toMpz = [](mpz_t out, const ByteString& bytes) {
        mpz_import(out, bytes.size(), 1, 1, 1, 0, bytes.data());
    };
    ByteString g, p, result;
    key.getG().toBytes(g);
    key.getP().toBytes(p);
    ours.toBytes(result);
    mpz_t gm, pm, em, rm, expected;
    mpz_inits(gm, pm, em, rm, expected, nullptr);
    toMpz(gm, g);
    toMpz(pm, p);
    toMpz(em, exponent);
    toMpz(rm, result);
    mpz_powm(expected, gm, em, pm);
    const bool same = mpz_cmp(expected, rm) == 0;
    mpz_clears(gm, pm, em, rm, expected, nullptr);
    return same;
}

bool IsSessionKey(const uint8_t* data, size_t size) {
    return size == sizeof kSessionKey && std::memcmp(data, kSessionKey, size) == 0;
}

// The server's public-key work of one login, as the daemon does it (GMP). Checked once
// before timing: the session key decrypts to what was sent and both signatures verify
// with the library.
void BM_ServerPublicKeyWork_GMP(benchmark::State& state) {
    vykd::ServerKey blockKey = vykd::ServerKey::Generate();
    vykd::Bytes publicDer = blockKey.PublicDer();
    ElGamal client(publicDer.data(), publicDer.size(), false);
    auto cipher = client.encrypt(kSessionKey, sizeof kSessionKey);
    vykd::Bytes certificate(400, 0x33);
    {
        vykd::Bytes plain;
        const bool ok = blockKey.Decrypt(cipher->GetData(), cipher->GetSize(), plain);
        const vykd::Bytes signature = blockKey.Sign(certificate);
        if (!ok || !IsSessionKey(plain.data(), plain.size()) ||
            !client.verify(certificate.data(), certificate.size(), signature.data(),
                           signature.size())) {
            state.SkipWithError("GMP: the session key or a signature came out wrong");
            return;
        }
    }
    for (auto _ : state) {
        vykd::Bytes plain;
        bool ok = blockKey.Decrypt(cipher->GetData(), cipher->GetSize(), plain);
        vykd::ServerKey user = vykd::ServerKey::Generate();
        vykd::Bytes first = blockKey.Sign(certificate);
        vykd::Bytes second = blockKey.Sign(certificate);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(user);
        benchmark::DoNotOptimize(first.data());
        benchmark::DoNotOptimize(second.data());
    }
}

// The same operations with the library's big integers: ElGamal decryption, then three
// exponentiations g^e mod p with 224-bit exponents (the key's y and two signatures'
// g^k; the signatures' remaining arithmetic is mod q and negligible). Checked once
// before timing: the session key decrypts to what was sent, and the exponentiation
// gives GMP's value.
void BM_ServerPublicKeyWork_BigInteger(benchmark::State& state) {
    vykd::ServerKey blockKey = vykd::ServerKey::Generate();
    vykd::Bytes privateDer = blockKey.PrivateDer();
    ElGamal key(privateDer.data(), privateDer.size(), true);
    ElGamal client = key;
    client.renewGenerator();
    auto cipher = client.encrypt(kSessionKey, sizeof kSessionKey);
    int k = 0;
    BigInteger reciprocal = key.getP().recip(k);
    Randomizer random;
    ByteString exponentBytes(28);
    {
        auto plain = key.decrypt(cipher->GetData(), cipher->GetSize());
        random.getBytes(exponentBytes);
        const BigInteger result =
            key.getG().modExp(BigInteger(exponentBytes), key.getP(), reciprocal, k);
        if (!plain || !IsSessionKey(plain->GetData(), plain->GetSize()) ||
            !SameAsGmpPower(result, key, exponentBytes)) {
            state.SkipWithError("the session key or an exponentiation came out wrong");
            return;
        }
    }
    for (auto _ : state) {
        auto plain = key.decrypt(cipher->GetData(), cipher->GetSize());
        benchmark::DoNotOptimize(plain.get());
        for (int i = 0; i < 3; ++i) {
            random.getBytes(exponentBytes);
            BigInteger exponent(exponentBytes);
            BigInteger result = key.getG().modExp(exponent, key.getP(), reciprocal, k);
            benchmark::DoNotOptimize(result);
        }
    }
}

} // namespace

BENCHMARK(BM_Logins)->Args({1, 0})->Args({8, 0})->Args({1, 1})->Args({8, 1})->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_ServerPublicKeyWork_GMP)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerPublicKeyWork_BigInteger)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("Server public-key work of one login (GMP / the library's BigInteger):",
                         {{"BM_ServerPublicKeyWork_GMP", "BM_ServerPublicKeyWork_BigInteger"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    std::remove(VerifierKey::kFileName);
    return 0;
}
