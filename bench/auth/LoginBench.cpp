// The client's CPU time of one login, split into its public-key operations, each beside
// the same operation done with GMP in the same run: the key block check (unpack, two
// server keys loaded, the verifier's signature), the session key's encryption to the
// block's first key, the two certificate checks (three signature checks, since the
// first-form certificate is signed by the block's second key) and the private key's
// load. The whole login is measured too, against a scripted server on loopback whose
// work runs on its own threads, so that the benchmark thread's CPU time is the client's.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "bench/common/RatioReporter.h"
#include "tests/auth/LoginTestServer.h"

using namespace VYKAPI;
using logintest::Bytes;

namespace {

// What one login receives: the key block and both certificates of a scripted server.
struct LoginMaterial {
    LoginMaterial() {
        const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
        keyBlock = server.KeyBlock();
        certificate = server.Certificate1(now, now + 3600);
        certificate2 = server.Certificate2(now, now + 3600);
        privateKey = oracle::EncodeKey(logintest::Keys().user, true);
        const Bytes verifierDer = logintest::VerifierPublicDer();
        verifier = ElGamal(verifierDer.data(), verifierDer.size(), false);
        block = new AuthPubKeyBlock(keyBlock.data(), static_cast<uint32_t>(keyBlock.size()));
        block->Unpack();
    }
    logintest::LoginTestServer server;
    Bytes keyBlock;
    Bytes certificate;
    Bytes certificate2;
    Bytes privateKey;
    ElGamal verifier;
    SmartPtr<AuthPubKeyBlock> block;
};

LoginMaterial& Material() {
    static LoginMaterial material;
    return material;
}

// --- GMP: the same operations on the same bytes ---

// Nyberg-Rueppel check: ((g^s y^r mod p) + MD5(data)) mod q == r.
bool GmpVerify(const oracle::KeyPair& key, const uint8_t* data, size_t length,
               const uint8_t* signature, size_t half) {
    oracle::Mpz r, s, m, u, t;
    oracle::FromBytes(r, signature, half);
    oracle::FromBytes(s, signature + half, half);
    oracle::FromBytes(m, oracle::Md5(data, length));
    mpz_powm(u, key.g, s, key.p);
    mpz_powm(t, key.y, r, key.p);
    mpz_mul(u, u, t);
    mpz_mod(u, u, key.p);
    mpz_add(u, u, m);
    mpz_mod(u, u, key.q);
    return mpz_cmp(u, r) == 0;
}

// A DER key's INTEGERs read into GMP numbers (what loading a key costs there).
size_t GmpLoadKey(const Bytes& der, size_t at, int count) {
    at += der[at + 1] & 0x80 ? 2 + (der[at + 1] & 0x7F) : 2;
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        size_t length = der[at + 1];
        size_t header = 2;
        if (length & 0x80) {
            const size_t bytes = length & 0x7F;
            length = 0;
            for (size_t b = 0; b < bytes; ++b) {
                length = length << 8 | der[at + 2 + b];
            }
            header += bytes;
        }
        oracle::Mpz value;
        oracle::FromBytes(value, der.data() + at + header, length);
        total += mpz_size(value);
        at += header + length;
    }
    return total;
}

constexpr size_t kHalf = 28; // byteLength(q)

void Ours_KeyBlockCheck(benchmark::State& state) {
    LoginMaterial& material = Material();
    for (auto _ : state) {
        SmartPtr<AuthPubKeyBlock> block = new AuthPubKeyBlock(
            material.keyBlock.data(), static_cast<uint32_t>(material.keyBlock.size()));
        if (!block->Unpack() || !block->VerifyWithKey(material.verifier)) {
            state.SkipWithError("the key block did not verify");
            break;
        }
    }
}

void Gmp_KeyBlockCheck(benchmark::State& state) {
    LoginMaterial& material = Material();
    const Bytes& bytes = material.keyBlock;
    const size_t signedLength = bytes.size() - 2 * kHalf;
    for (auto _ : state) {
        // The two server keys start after the common header, block id and count.
        size_t at = 2 + 4 + 4 + 2 + 2;
        size_t limbs = 0;
        for (int key = 0; key < 2; ++key) {
            const size_t length = bytes[at] | bytes[at + 1] << 8;
            const Bytes der(bytes.begin() + static_cast<long>(at + 2),
                            bytes.begin() + static_cast<long>(at + 2 + length));
            limbs += GmpLoadKey(der, 0, 4);
            at += 2 + length;
        }
        benchmark::DoNotOptimize(limbs);
        if (!GmpVerify(logintest::Keys().verifier, bytes.data(), signedLength,
                       bytes.data() + signedLength, kHalf)) {
            state.SkipWithError("GMP: the key block did not verify");
            break;
        }
    }
}

void Ours_SessionKeyEncrypt(benchmark::State& state) {
    LoginMaterial& material = Material();
    const uint8_t sessionKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        ElGamal key = material.block->GetKeys().front();
        key.renewGenerator();
        SmartPtr<ByteBuffer> cipher = key.encrypt(sessionKey, sizeof sessionKey);
        benchmark::DoNotOptimize(cipher.get());
    }
}

void Gmp_SessionKeyEncrypt(benchmark::State& state) {
    const oracle::KeyPair& key = logintest::Keys().server1;
    const size_t n = mpz_sizeinbase(key.p, 2) / 8;
    Bytes block(n - 1, 0);
    for (size_t i = 0; i < 8; ++i) {
        block[n - 10 + i] = static_cast<uint8_t>(i + 1);
    }
    block[n - 2] = 8;
    oracle::Mpz m, k, a, b, pMinusOne, gcd;
    oracle::FromBytes(m, block);
    mpz_sub_ui(pMinusOne, key.p, 1);
    oracle::Random random(99);
    const unsigned long bits = mpz_sizeinbase(key.p, 2) - 1;
    for (auto _ : state) {
        // The same exponent size as the library: bitLength(p) - 1 bits, odd, prime to p - 1.
        do {
            random.Bits(k, bits);
            mpz_setbit(k, 0);
            mpz_gcd(gcd, k, pMinusOne);
        } while (mpz_cmp_ui(gcd, 1) != 0);
        mpz_powm(a, key.g, k, key.p);
        mpz_powm(b, key.y, k, key.p);
        mpz_mul(b, b, m);
        mpz_mod(b, b, key.p);
        benchmark::DoNotOptimize(b->_mp_d);
    }
}

void Ours_CertificateChecks(benchmark::State& state) {
    LoginMaterial& material = Material();
    for (auto _ : state) {
        SmartPtr<AuthCertificate> first = new AuthCertificate(
            material.certificate.data(), static_cast<uint32_t>(material.certificate.size()));
        SmartPtr<Auth2Certificate> second = new Auth2Certificate(
            material.certificate2.data(), static_cast<uint32_t>(material.certificate2.size()));
        if (!first->Unpack() || !second->Unpack() || !material.block->VerifyCertificate(first) ||
            !material.block->VerifyCertificate(second)) {
            state.SkipWithError("a certificate did not verify");
            break;
        }
    }
}

void Gmp_CertificateChecks(benchmark::State& state) {
    LoginMaterial& material = Material();
    logintest::TestKeys& keys = logintest::Keys();
    for (auto _ : state) {
        // As the block tries its keys in order: the first-form certificate fails with
        // the first key and passes with the second; the second form passes with the first.
        const Bytes& first = material.certificate;
        const Bytes& second = material.certificate2;
        const size_t firstSigned = first.size() - 2 * kHalf;
        const size_t secondSigned = second.size() - 2 * kHalf;
        // The first-form certificate's public key (after the common header, user id,
        // community id, trust level and key length) is loaded, as the unpack does.
        const size_t keyAt = 2 + 4 + 4 + 4 + 4 + 2 + 2;
        const Bytes firstKey(first.begin() + static_cast<long>(keyAt), first.end());
        const size_t limbs = GmpLoadKey(firstKey, 0, 4);
        benchmark::DoNotOptimize(limbs);
        const bool wrongKey =
            GmpVerify(keys.server1, first.data(), firstSigned, first.data() + firstSigned, kHalf);
        if (wrongKey ||
            !GmpVerify(keys.server2, first.data(), firstSigned, first.data() + firstSigned,
                       kHalf) ||
            !GmpVerify(keys.server1, second.data(), secondSigned, second.data() + secondSigned,
                       kHalf)) {
            state.SkipWithError("GMP: a certificate check went wrong");
            break;
        }
    }
}

void Ours_PrivateKeyLoad(benchmark::State& state) {
    LoginMaterial& material = Material();
    for (auto _ : state) {
        ElGamal key;
        if (!key.setPrivateKey(material.privateKey.data(), material.privateKey.size())) {
            state.SkipWithError("the private key did not load");
            break;
        }
    }
}

void Gmp_PrivateKeyLoad(benchmark::State& state) {
    LoginMaterial& material = Material();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GmpLoadKey(material.privateKey, 0, 5));
    }
}

// A first login on a fresh context (key block request included), blocking on the
// benchmark thread.
void Ours_WholeLogin(benchmark::State& state) {
    LoginMaterial& material = Material();
    for (auto _ : state) {
        AuthContextPtr context = new AuthContext();
        ServerContextPtr servers = new ServerContext(false);
        servers->AddAddress(NetAddress(material.server.Address()));
        context->SetServers(servers);
        context->SetUserName(u"tester");
        context->SetPassword(u"password");
        context->SetCommunity(u"VYK");
        if (context->GetCertificateBlocking(30000) != WS_Success) {
            state.SkipWithError("the login failed");
            break;
        }
    }
}

BENCHMARK(Ours_KeyBlockCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_KeyBlockCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_SessionKeyEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_SessionKeyEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_CertificateChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_CertificateChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_PrivateKeyLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_PrivateKeyLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_WholeLogin)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The client picks the scripted server's verifier up from its working directory.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("vyk-login-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    {
        const Bytes der = logintest::VerifierPublicDer();
        std::ofstream(VerifierKey::kFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()), static_cast<long>(der.size()));
    }
    Material();
    auto core = std::make_unique<VYKAPICore>(true, true, false, &CreateSocketThread);
    core->Startup();

    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Single-threaded CPU-bound work: CPU time is the fair measure on a shared machine.
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    reporter.PrintRatios("ratio (our CPU time / GMP CPU time, lower is better):",
                         {{"Ours_KeyBlockCheck", "Gmp_KeyBlockCheck"},
                          {"Ours_SessionKeyEncrypt", "Gmp_SessionKeyEncrypt"},
                          {"Ours_CertificateChecks", "Gmp_CertificateChecks"},
                          {"Ours_PrivateKeyLoad", "Gmp_PrivateKeyLoad"}},
                         Measure::CpuTime);
    const double whole = reporter.Time("Ours_WholeLogin", Measure::CpuTime);
    if (whole > 0) {
        double ours = 0;
        double gmp = 0;
        for (const char* part :
             {"KeyBlockCheck", "SessionKeyEncrypt", "CertificateChecks", "PrivateKeyLoad"}) {
            ours += reporter.Time(std::string("Ours_") + part, Measure::CpuTime);
            gmp += reporter.Time(std::string("Gmp_") + part, Measure::CpuTime);
        }
        std::printf("\nwhole first login: %.2f ms CPU; its public-key operations %.2f ms "
                    "(%.0f%%), the same in GMP %.2f ms\n",
                    whole, ours, 100.0 * ours / whole, gmp);
    }
    core.reset();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(directory);
    benchmark::Shutdown();
    return 0;
}
