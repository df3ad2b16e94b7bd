// The database proxy under load and in parts, in one run:
// - whole transfers (fetch and copy, auth type 2, each client its own account) by the
//   library's DBProxyOp against the daemon's event loop and workers over loopback,
//   with 1, 8 and 64 clients;
// - one request on a cached session (auth type 1) beside one with a fresh exchange;
// - the server's side of one exchange and its public-key operations (the client
//   certificate's signature check, the two encryptions to the client's key, the
//   decryption of challenge 2), each beside the same operation done with GMP.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/crypto/MD5.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "bench/common/RatioReporter.h"
#include "servers/keys/BlockKeyVerifier.h"
#include "servers/keys/CertificateIssuer.h"
#include "servers/keys/ServerKey.h"
#include "servers/loop/Log.h"
#include "servers/loop/WorkerPool.h"
#include "servers/platform/EventLoop.h"
#include "servers/proxy/ClientKeyCipher.h"
#include "servers/proxy/DBProxyService.h"
#include "servers/proxy/PeerAuthServer.h"
#include "servers/storage/SqliteStorage.h"

using namespace VYKAPI;

namespace {

// BM_Transfer uses its thread index as the account number, so this must be at least its largest
// thread count: with Threads(64) the indices 0 to 63 just fit. A larger count would index past the
// end of the certificate and user ID vectors.
constexpr int kAccounts = 64;

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// Keys, certificates, a database with kAccounts accounts and the daemon's proxy on a
// loopback port, made once.
struct World {
    // The steps build on each other: keys and signed certificates first, then the database, then
    // the service that is given both, then the listening loop, and last the client core with the
    // address the loop is bound to.
    World() {
        const vykd::CertificateIssuer::Validity validity{Now() - 60, Now() + 86400};
        // Signs only the key block and is dropped after the constructor. Certificates are signed
        // by authKey, whose public half is the one key in that block.
        vykd::ServerKey verifier = vykd::ServerKey::Generate();
        authKey = vykd::ServerKey::Generate();
        clientKey = vykd::ServerKey::Generate();
        vykd::ServerKey proxyKey = vykd::ServerKey::Generate();
        block = vykd::CertificateIssuer::KeyBlock(verifier, 1, {authKey.PublicDer()}, validity);
        identity.keyBlock = new AuthPubKeyBlock(block.data(), static_cast<uint32_t>(block.size()));
        identity.keyBlock->Unpack();
        identity.certificate =
            vykd::CertificateIssuer::Certificate(authKey, 0, 1, 1, proxyKey.PublicDer(), validity);
        identity.certificate2 = vykd::CertificateIssuer::Certificate2(
            authKey, 0, proxyKey.PublicDer(), u"proxy", {{1, 1}}, validity);
        identity.privateKey = proxyKey;

        // The process ID keeps simultaneous runs apart. The remove clears a file left by an
        // earlier process with the same ID, so the accounts are added to a new database.
        dbPath = "/tmp/bench-dbproxy-" + std::to_string(getpid()) + ".db";
        std::remove(dbPath.c_str());
        std::string error;
        storage.Open(dbPath, error);
        for (int i = 0; i < kAccounts; ++i) {
            vykd::Account added;
            // The hash is a placeholder because nobody logs in with a password here: Context()
            // builds each client's credentials straight from the certificates made below.
            storage.AddAccount("player" + std::to_string(i), "VYK", "$argon2id$unused", added,
                               error);
            storage.SetKadrel4Record(added.userId, std::vector<uint8_t>(600, uint8_t(i)), error);
            // userIds, certificates and certificates2 grow together, one entry per account, so
            // index i means account "player" + i in all three. The database's own user ID is found
            // through userIds and need not equal i.
            userIds.push_back(added.userId);
            // All accounts share clientKey and differ in user ID only. One key pair therefore
            // serves every client, and the key taken from account 0's certificate stands for all
            // of them in the public-key benchmarks.
            certificates.push_back(vykd::CertificateIssuer::Certificate(
                authKey, added.userId, 1, 1, clientKey.PublicDer(), validity));
            certificates2.push_back(vykd::CertificateIssuer::Certificate2(
                authKey, added.userId, clientKey.PublicDer(), u"player", {{1, 1}}, validity));
        }
        log.Silence();
        workers = std::make_unique<vykd::WorkerPool>(std::thread::hardware_concurrency(), 4096);
        service = std::make_unique<vykd::DBProxyService>(storage, identity, *workers,
                                                         vykd::DBProxyService::Settings{});
        loop = std::make_unique<vykd::EventLoop>(log, vykd::ConnectionLimits{});
        // Port 0 lets the system choose a free port, and the address actually bound comes back in
        // address. Listening here rather than in the thread means that address is set before the
        // ServerContext below reads it.
        loop->Listen("127.0.0.1:0", service.get(), address, error);
        thread = std::thread([this] {
            // The thread has its own error string, because the constructor's one is gone while Run
            // is still going.
            std::string loopError;
            loop->Run(loopError);
        });
        core = std::make_unique<VYKAPICore>(true, true, true, &CreateSocketThread);
        core->Startup();
        servers = new ServerContext(false);
        servers->AddAddress(NetAddress(address));
    }
    // The client side goes first, so that no new requests come in while the server stops. The loop
    // thread must be joined before its std::thread is destroyed, or the program terminates. The
    // workers are then reset by hand: they are declared before the service, so the implicit order
    // would destroy the service while the pool still existed.
    ~World() {
        core.reset();
        loop->Stop();
        thread.join();
        workers.reset();
        std::remove(dbPath.c_str());
    }

    // Returns a client that already holds its credentials, so its first request needs no login.
    // Certificates and key block are parsed anew for each context, and concurrent benchmark
    // threads share only the raw bytes. The account must be in 0 to kAccounts - 1; it is not
    // checked.
    SmartPtr<AuthContext> Context(int account) {
        const vykd::Bytes& first = certificates[account];
        const vykd::Bytes& second = certificates2[account];
        SmartPtr<AuthCertificate> certificate =
            MakeRef<AuthCertificate>(first.data(), static_cast<uint32_t>(first.size()));
        SmartPtr<Auth2Certificate> certificate2 =
            MakeRef<Auth2Certificate>(second.data(), static_cast<uint32_t>(second.size()));
        certificate->Unpack();
        certificate2->Unpack();
        SmartPtr<AuthPubKeyBlock> keyBlock =
            MakeRef<AuthPubKeyBlock>(block.data(), static_cast<uint32_t>(block.size()));
        keyBlock->Unpack();
        // The daemon's ServerKey and the library's ElGamal are separate types, so the key passes
        // between them as DER. The last constructor argument, true, marks it as the private form.
        vykd::Bytes der = clientKey.PrivateDer();
        ElGamal privateKey(der.data(), der.size(), true);
        SmartPtr<AuthContext> context = MakeRef<AuthContext>();
        context->SetPeerData(new AuthPeerData(certificate, keyBlock, privateKey, 0, certificate2));
        return context;
    }

    // Sends one request and blocks until the operation ends. Each call makes a new DBProxyOp, so
    // what carries over between calls lives outside the operation. The reply is stored whatever
    // the status, so callers have to check the status before relying on it.
    StatusCode Call(AuthContext* context, int authType, uint16_t subType, SmartPtr<ByteBuffer> data,
                    SmartPtr<ByteBuffer>* reply = nullptr) {
        SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(servers);
        op->SetAuthContext(context);
        op->SetAuthType(authType);
        op->SetMessageType(1005);
        op->SetSubType(subType);
        op->SetRequestData(data);
        op->RunBlock(30000);
        if (reply) {
            *reply = op->GetReplyData();
        }
        return op->GetStatus();
    }

    vykd::ServerKey authKey, clientKey;
    vykd::Bytes block;
    vykd::ProxyIdentity identity;
    std::string dbPath;
    vykd::SqliteStorage storage;
    std::vector<uint32_t> userIds;
    std::vector<vykd::Bytes> certificates, certificates2;
    vykd::Log log;
    std::unique_ptr<vykd::WorkerPool> workers;
    std::unique_ptr<vykd::DBProxyService> service;
    std::unique_ptr<vykd::EventLoop> loop;
    std::string address;
    std::thread thread;
    std::unique_ptr<VYKAPICore> core;
    ServerContextPtr servers;
};

// Built on first use. The language makes concurrent first callers wait for one construction, which
// matters when a filter selects only the 64-thread run. Benchmarks call this before their timed
// loop, so the setup is not measured.
World& TheWorld() {
    static World world;
    return world;
}

// One transfer per iteration and client thread: fetch, copy, then the account is
// reset so that the next iteration can copy again.
void BM_Transfer(benchmark::State& state) {
    World& world = TheWorld();
    // A thread keeps to its own account, so one thread's reset cannot undo another's copy.
    const int account = state.thread_index();
    SmartPtr<AuthContext> context = world.Context(account);
    std::string error;
    for (auto _ : state) {
        SmartPtr<ByteBuffer> record;
        StatusCode fetched = world.Call(context, 2, 5, nullptr, &record);
        // The fetched record is the body of the copy request. Both calls use auth type 2, so one
        // iteration includes two exchanges. The two statuses are checked together afterwards.
        StatusCode copied = world.Call(context, 2, 7, record);
        if (fetched != WS_Success || copied != WS_Success) {
            state.SkipWithError("transfer failed");
            // SkipWithError marks the run as failed but does not leave the loop.
            break;
        }
        // Goes straight to the database, not through the daemon. The timer is not paused, so the
        // reset is part of the measured transfer time.
        world.storage.ResetTransfer(world.userIds[account], error);
    }
    // Each thread reports its own iterations and the library adds them up: 64 threads with 100
    // iterations each count as 6400 transfers.
    state.SetItemsProcessed(state.iterations());
}
// The work is done on the loop, worker and socket threads while the calling thread waits, so that
// thread's CPU time would say little; wall-clock time is used instead.
BENCHMARK(BM_Transfer)->Threads(1)->Threads(8)->Threads(64)->UseRealTime();

void BM_RequestCachedSession(benchmark::State& state) {
    World& world = TheWorld();
    SmartPtr<AuthContext> context = world.Context(0);
    world.Call(context, 1, 5, nullptr); // makes the session that the loop reuses
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.Call(context, 1, 5, nullptr));
    }
}
BENCHMARK(BM_RequestCachedSession)->UseRealTime();

void BM_RequestFreshExchange(benchmark::State& state) {
    World& world = TheWorld();
    SmartPtr<AuthContext> context = world.Context(0);
    for (auto _ : state) {
        // The same request as in BM_RequestCachedSession except for the auth type, so the ratio
        // printed by main shows what the exchange adds.
        benchmark::DoNotOptimize(world.Call(context, 2, 5, nullptr));
    }
}
BENCHMARK(BM_RequestFreshExchange)->UseRealTime();

// --- The server's public-key operations of one exchange ---

void ToMpz(mpz_t out, const BigInteger& value) {
    ByteString bytes;
    value.toBytes(bytes);
    // Reads the bytes as one unsigned number, most significant first: {1, 2} becomes 258. Leading
    // zero bytes do not change the value, and a sign would be lost. The target must already be
    // initialised.
    mpz_import(out, bytes.size(), 1, 1, 0, 0, bytes.data());
}

// The client's public key as the proxy gets it: from the certificate.
struct ClientKey {
    ClientKey() {
        World& world = TheWorld();
        certificate = new AuthCertificate(world.certificates[0].data(),
                                          static_cast<uint32_t>(world.certificates[0].size()));
        certificate->Unpack();
        key = certificate->GetPublicKey();
        // mpz_import needs initialised targets, so this precedes the ToMpz calls. The null pointer
        // ends the variable argument list.
        mpz_inits(p, g, y, nullptr);
        ToMpz(p, key.getP());
        ToMpz(g, key.getG());
        ToMpz(y, key.getY());
        // No seed is set, so the generator gives the same sequence of exponents in every run.
        gmp_randinit_default(random);
    }
    SmartPtr<AuthCertificate> certificate;
    ElGamal key;
    mpz_t p, g, y;
    gmp_randstate_t random;
};

ClientKey& TheClientKey() {
    // The constructor calls TheWorld(), so World is complete before this object is, and is
    // destroyed after it.
    static ClientKey key;
    return key;
}

void BM_VerifyClientCertificate(benchmark::State& state) {
    World& world = TheWorld();
    ClientKey& client = TheClientKey();
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.identity.keyBlock->VerifyCertificate(client.certificate));
    }
}
BENCHMARK(BM_VerifyClientCertificate);

// The daemon's check (GMP), which replaced the library's above.
void BM_DaemonVerifyClientCertificate(benchmark::State& state) {
    World& world = TheWorld();
    ClientKey& client = TheClientKey();
    // Made outside the loop, so whatever the constructor prepares is not part of the measured
    // time.
    vykd::BlockKeyVerifier verifier(world.identity.keyBlock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(verifier.VerifyCertificate(client.certificate));
    }
}
BENCHMARK(BM_DaemonVerifyClientCertificate);

// The same check in GMP: g^s * y^r mod p, the two exponents of q's size.
void BM_GmpVerifyClientCertificate(benchmark::State& state) {
    const ElGamal& signer = TheWorld().identity.keyBlock->GetKeys()[0];
    mpz_t p, g, y, r, s, u, t;
    mpz_inits(p, g, y, r, s, u, t, nullptr);
    ToMpz(p, signer.getP());
    ToMpz(g, signer.getG());
    ToMpz(y, signer.getY());
    ToMpz(r, signer.getQ());
    // These are not a real signature: r is q - 12345 and s is q - 19134. What matters is that both
    // exponents are as long as q, since that sets the cost of the powers; the result is not
    // compared with anything.
    mpz_sub_ui(r, r, 12345);
    mpz_sub_ui(s, r, 6789);
    for (auto _ : state) {
        mpz_powm(u, g, s, p);
        mpz_powm(t, y, r, p);
        mpz_mul(u, u, t);
        // The product can be twice as long as p, so it is reduced once more, as a real check has
        // to do before comparing.
        mpz_mod(u, u, p);
        benchmark::DoNotOptimize(u->_mp_d);
    }
    mpz_clears(p, g, y, r, s, u, t, nullptr);
}
BENCHMARK(BM_GmpVerifyClientCertificate);

// The server secret (18 bytes of plaintext) encrypted to the client's key: the daemon's
// GMP cipher, and the library's ElGamal that it replaced.
const uint8_t kSecret[18] = {0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_EncryptToClient(benchmark::State& state) {
    vykd::ClientKeyCipher cipher(TheClientKey().key);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cipher.Encrypt(kSecret, sizeof kSecret, out));
    }
}
BENCHMARK(BM_EncryptToClient);

void BM_LibraryEncryptToClient(benchmark::State& state) {
    ElGamal key = TheClientKey().key;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.encrypt(kSecret, sizeof kSecret));
    }
}
BENCHMARK(BM_LibraryEncryptToClient);

// The same in GMP: a = g^k, b = y^k * m mod p with k as long as the library's.
void BM_GmpEncryptToClient(benchmark::State& state) {
    ClientKey& client = TheClientKey();
    mpz_t k, a, b, m;
    mpz_inits(k, a, b, m, nullptr);
    mpz_set_ui(m, 0x1234567);
    // One bit less than p keeps k below p: for a 1024-bit p, k has at most 1023 bits, and p is at
    // least 2^1023.
    const unsigned long bits = mpz_sizeinbase(client.p, 2) - 1;
    for (auto _ : state) {
        // A new k per iteration, as real encryption needs, so drawing it is part of the time. This
        // changes the generator in the shared ClientKey, so the benchmark must stay
        // single-threaded.
        mpz_urandomb(k, client.random, bits);
        // Makes k odd, which also rules out zero.
        mpz_setbit(k, 0);
        mpz_powm(a, client.g, k, client.p);
        mpz_powm(b, client.y, k, client.p);
        mpz_mul(b, b, m);
        mpz_mod(b, b, client.p);
        benchmark::DoNotOptimize(b->_mp_d);
    }
    mpz_clears(k, a, b, m, nullptr);
}
BENCHMARK(BM_GmpEncryptToClient);

// Challenge 2 (26 bytes) decrypted with the proxy's key: GMP (the daemon's ServerKey)
// beside the library's ElGamal with the same key.
vykd::Bytes ChallengeTwoCipher() {
    World& world = TheWorld();
    vykd::Bytes der = world.identity.privateKey.PublicDer();
    // Only the public half is needed to encrypt. The library makes the ciphertext for both
    // decryption benchmarks, so the daemon's code is measured on the format that clients send.
    ElGamal proxyPublic(der.data(), der.size(), false);
    uint8_t plain[26] = {16, 0};
    SmartPtr<ByteBuffer> cipher = proxyPublic.encrypt(plain, sizeof plain);
    // Copies the bytes out, because the buffer may be released when the smart pointer goes out of
    // scope.
    return vykd::Bytes(cipher->GetData(), cipher->GetData() + cipher->GetSize());
}

void BM_GmpDecryptChallengeTwo(benchmark::State& state) {
    World& world = TheWorld();
    vykd::Bytes cipher = ChallengeTwoCipher();
    vykd::Bytes plain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            world.identity.privateKey.Decrypt(cipher.data(), cipher.size(), plain));
    }
}
BENCHMARK(BM_GmpDecryptChallengeTwo);

void BM_LibraryDecryptChallengeTwo(benchmark::State& state) {
    World& world = TheWorld();
    vykd::Bytes cipher = ChallengeTwoCipher();
    // The same private key that BM_GmpDecryptChallengeTwo uses, exported for the library's type.
    // Export and parsing come before the loop and are not timed.
    vykd::Bytes der = world.identity.privateKey.PrivateDer();
    ElGamal proxyPrivate(der.data(), der.size(), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(proxyPrivate.decrypt(cipher.data(), cipher.size()));
    }
}
BENCHMARK(BM_LibraryDecryptChallengeTwo);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    reporter.PrintRatios("Server's public-key operations per exchange, ours / GMP (CPU time):",
                         {{"BM_DaemonVerifyClientCertificate", "BM_GmpVerifyClientCertificate"},
                          {"BM_VerifyClientCertificate", "BM_GmpVerifyClientCertificate"},
                          {"BM_EncryptToClient", "BM_GmpEncryptToClient"},
                          {"BM_LibraryEncryptToClient", "BM_GmpEncryptToClient"},
                          {"BM_LibraryDecryptChallengeTwo", "BM_GmpDecryptChallengeTwo"}},
                         Measure::CpuTime);
    reporter.PrintRatios(
        "A request: fresh exchange / cached session (real time):",
        {{"BM_RequestFreshExchange/real_time", "BM_RequestCachedSession/real_time"}},
        Measure::RealTime);
    benchmark::Shutdown();
    return 0;
}
