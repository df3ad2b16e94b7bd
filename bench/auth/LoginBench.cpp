// The client's CPU time of one login, split into its public-key operations, each beside
// the same operation done with GMP in the same run: the key block check (unpack, two
// server keys loaded, the verifier's signature), the session key's encryption to the
// block's first key, the two certificate checks (three signature checks, since the
// first-form certificate is signed by the block's second key) and the private key's
// load. The whole login is measured too, against a scripted server on loopback whose
// work runs on its own threads, so that the benchmark thread's CPU time is the client's.
//
// The headline pair is the whole public-key work of one first login with fresh objects,
// as a login meets them: the block's keys are loaded anew (so the tables of powers of
// their y are built by that login), while the verifier key and the generator's table
// live for the process (the first login of a process also builds those two, about two
// 224-bit exponentiations more). GMP does the same computation as it is specified: the
// whole 2047-bit exponent, and every key load with its Barrett reciprocal. Every pair's
// results are compared once before anything is timed; a difference stops the program.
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
#include "bench/common/StableRun.h"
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

// A DER key's INTEGERs read into GMP numbers, and the Barrett reciprocal of p that a
// key load computes (floor(2^(2 bits(p)) / p)): the work of the library's key load.
size_t GmpLoadKey(const Bytes& der, size_t at, int count, mpz_ptr reciprocalOut = nullptr) {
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
        if (i == 0) {
            oracle::Mpz reciprocal;
            mpz_setbit(reciprocal, 2 * mpz_sizeinbase(value, 2));
            mpz_tdiv_q(reciprocal, reciprocal, value);
            total += mpz_size(reciprocal);
            if (reciprocalOut != nullptr) {
                mpz_set(reciprocalOut, reciprocal);
            }
        }
    }
    return total;
}

// The DER of the key block's first key (the session key's recipient).
Bytes FirstBlockKeyDer(const Bytes& keyBlock) {
    const size_t at = 2 + 4 + 4 + 2 + 2;
    const size_t length = keyBlock[at] | keyBlock[at + 1] << 8;
    return Bytes(keyBlock.begin() + static_cast<long>(at + 2),
                 keyBlock.begin() + static_cast<long>(at + 2 + length));
}

// The login's session key as one ElGamal block, big-endian.
Bytes SessionKeyBlock(size_t n) {
    Bytes block(n - 1, 0);
    for (size_t i = 0; i < 8; ++i) {
        block[n - 10 + i] = static_cast<uint8_t>(i + 1);
    }
    block[n - 2] = 8;
    return block;
}

// The whole ciphertext of the session key in GMP for exponent k: count, a, b.
Bytes GmpSessionKeyCipher(const oracle::KeyPair& key, mpz_srcptr k) {
    const size_t n = mpz_sizeinbase(key.p, 2) / 8;
    oracle::Mpz m, a, b;
    oracle::FromBytes(m, SessionKeyBlock(n));
    mpz_powm(a, key.g, k, key.p);
    mpz_powm(b, key.y, k, key.p);
    mpz_mul(b, b, m);
    mpz_mod(b, b, key.p);
    Bytes out = {1, 0, 0, 0};
    for (const Bytes& part : {oracle::ToFixedBytes(a, n), oracle::ToFixedBytes(b, n)}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

constexpr size_t kHalf = 28; // byteLength(q)

// The key block's two server keys, loaded as the block's unpack loads them.
size_t GmpLoadBlockKeys(const Bytes& bytes) {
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
    return limbs;
}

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
        benchmark::DoNotOptimize(GmpLoadBlockKeys(bytes));
        if (!GmpVerify(logintest::Keys().verifier, bytes.data(), signedLength,
                       bytes.data() + signedLength, kHalf)) {
            state.SkipWithError("GMP: the key block did not verify");
            break;
        }
    }
}

// The key is loaded from the block's bytes in every iteration, as each login loads it.
void Ours_SessionKeyEncrypt(benchmark::State& state) {
    const Bytes der = FirstBlockKeyDer(Material().keyBlock);
    const uint8_t sessionKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        ElGamal key(der.data(), der.size(), false);
        SmartPtr<ByteBuffer> cipher = key.encrypt(sessionKey, sizeof sessionKey);
        benchmark::DoNotOptimize(cipher.get());
    }
}

void Gmp_SessionKeyEncrypt(benchmark::State& state) {
    const oracle::KeyPair& key = logintest::Keys().server1;
    const Bytes der = FirstBlockKeyDer(Material().keyBlock);
    const size_t n = mpz_sizeinbase(key.p, 2) / 8;
    oracle::Mpz m, k, a, b, pMinusOne, gcd;
    oracle::FromBytes(m, SessionKeyBlock(n));
    mpz_sub_ui(pMinusOne, key.p, 1);
    oracle::Random random(99);
    const unsigned long bits = mpz_sizeinbase(key.p, 2) - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GmpLoadKey(der, 0, 4));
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

// A fresh block per iteration (its two keys loaded), as each login receives one.
void Ours_CertificateChecks(benchmark::State& state) {
    LoginMaterial& material = Material();
    for (auto _ : state) {
        SmartPtr<AuthPubKeyBlock> block = new AuthPubKeyBlock(
            material.keyBlock.data(), static_cast<uint32_t>(material.keyBlock.size()));
        block->Unpack();
        SmartPtr<AuthCertificate> first = new AuthCertificate(
            material.certificate.data(), static_cast<uint32_t>(material.certificate.size()));
        SmartPtr<Auth2Certificate> second = new Auth2Certificate(
            material.certificate2.data(), static_cast<uint32_t>(material.certificate2.size()));
        if (!first->Unpack() || !second->Unpack() || !block->VerifyCertificate(first) ||
            !block->VerifyCertificate(second)) {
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
        size_t limbs = GmpLoadKey(firstKey, 0, 4) + GmpLoadBlockKeys(material.keyBlock);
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

// Everything one first login does with public keys, in its order: the key block's
// check, the session key's encryption to its first key, both certificates' checks and
// the private key's load.
void Ours_LoginPublicKeyWork(benchmark::State& state) {
    LoginMaterial& material = Material();
    const uint8_t sessionKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        SmartPtr<AuthPubKeyBlock> block = new AuthPubKeyBlock(
            material.keyBlock.data(), static_cast<uint32_t>(material.keyBlock.size()));
        const bool blockGood = block->Unpack() && block->VerifyWithKey(material.verifier);
        ElGamal recipient = block->GetKeys().front();
        SmartPtr<ByteBuffer> cipher = recipient.encrypt(sessionKey, sizeof sessionKey);
        SmartPtr<AuthCertificate> first = new AuthCertificate(
            material.certificate.data(), static_cast<uint32_t>(material.certificate.size()));
        SmartPtr<Auth2Certificate> second = new Auth2Certificate(
            material.certificate2.data(), static_cast<uint32_t>(material.certificate2.size()));
        ElGamal user;
        if (!blockGood || !cipher || !first->Unpack() || !second->Unpack() ||
            !block->VerifyCertificate(first) || !block->VerifyCertificate(second) ||
            !user.setPrivateKey(material.privateKey.data(), material.privateKey.size())) {
            state.SkipWithError("a step of the login's public-key work failed");
            break;
        }
    }
}

void Gmp_LoginPublicKeyWork(benchmark::State& state) {
    LoginMaterial& material = Material();
    logintest::TestKeys& keys = logintest::Keys();
    const oracle::KeyPair& recipient = keys.server1;
    const Bytes& blockBytes = material.keyBlock;
    const size_t blockSigned = blockBytes.size() - 2 * kHalf;
    const Bytes& first = material.certificate;
    const Bytes& second = material.certificate2;
    const size_t firstSigned = first.size() - 2 * kHalf;
    const size_t secondSigned = second.size() - 2 * kHalf;
    const size_t keyAt = 2 + 4 + 4 + 4 + 4 + 2 + 2;
    const Bytes firstKey(first.begin() + static_cast<long>(keyAt), first.end());
    const size_t n = mpz_sizeinbase(recipient.p, 2) / 8;
    oracle::Mpz m, k, a, b, pMinusOne, gcd;
    oracle::FromBytes(m, SessionKeyBlock(n));
    mpz_sub_ui(pMinusOne, recipient.p, 1);
    oracle::Random random(98);
    const unsigned long bits = mpz_sizeinbase(recipient.p, 2) - 1;
    for (auto _ : state) {
        size_t limbs = GmpLoadBlockKeys(blockBytes);
        const bool blockGood = GmpVerify(keys.verifier, blockBytes.data(), blockSigned,
                                         blockBytes.data() + blockSigned, kHalf);
        do {
            random.Bits(k, bits);
            mpz_setbit(k, 0);
            mpz_gcd(gcd, k, pMinusOne);
        } while (mpz_cmp_ui(gcd, 1) != 0);
        mpz_powm(a, recipient.g, k, recipient.p);
        mpz_powm(b, recipient.y, k, recipient.p);
        mpz_mul(b, b, m);
        mpz_mod(b, b, recipient.p);
        limbs += GmpLoadKey(firstKey, 0, 4);
        const bool wrongKey =
            GmpVerify(keys.server1, first.data(), firstSigned, first.data() + firstSigned, kHalf);
        const bool firstGood =
            GmpVerify(keys.server2, first.data(), firstSigned, first.data() + firstSigned, kHalf);
        const bool secondGood = GmpVerify(keys.server1, second.data(), secondSigned,
                                          second.data() + secondSigned, kHalf);
        limbs += GmpLoadKey(material.privateKey, 0, 5);
        benchmark::DoNotOptimize(limbs);
        benchmark::DoNotOptimize(b->_mp_d);
        if (!blockGood || wrongKey || !firstGood || !secondGood) {
            state.SkipWithError("GMP: a step of the login's public-key work went wrong");
            break;
        }
    }
}

// Both sides' results, compared once before anything is timed: the verdicts of every
// signature check, the session key's whole ciphertext for one exponent, and the
// private key's values with its reciprocal. Empty when they agree.
std::string CheckPairs() {
    LoginMaterial& material = Material();
    logintest::TestKeys& keys = logintest::Keys();
    const Bytes& blockBytes = material.keyBlock;
    const size_t blockSigned = blockBytes.size() - 2 * kHalf;
    SmartPtr<AuthPubKeyBlock> block =
        new AuthPubKeyBlock(blockBytes.data(), static_cast<uint32_t>(blockBytes.size()));
    const bool oursBlock = block->Unpack() && block->VerifyWithKey(material.verifier);
    const bool gmpBlock = GmpVerify(keys.verifier, blockBytes.data(), blockSigned,
                                    blockBytes.data() + blockSigned, kHalf);
    if (!oursBlock || oursBlock != gmpBlock) {
        return "the key block's check differs";
    }

    // Encryption: a copy of the key draws the exponents the original encrypts with.
    const Bytes der = FirstBlockKeyDer(blockBytes);
    ElGamal recipient(der.data(), der.size(), false);
    ElGamal twin = recipient;
    const uint8_t sessionKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SmartPtr<ByteBuffer> cipher = recipient.encrypt(sessionKey, sizeof sessionKey);
    BigInteger k;
    if (!cipher || !twin.drawExponent(k)) {
        return "the session key did not encrypt";
    }
    ByteString kBytes;
    k.toBytes(kBytes);
    oracle::Mpz gmpK;
    oracle::FromBytes(gmpK, kBytes);
    const Bytes expected = GmpSessionKeyCipher(keys.server1, gmpK);
    if (Bytes(cipher->GetData(), cipher->GetData() + cipher->GetSize()) != expected) {
        return "the session key's ciphertext differs from GMP's";
    }

    const Bytes& first = material.certificate;
    const Bytes& second = material.certificate2;
    const size_t firstSigned = first.size() - 2 * kHalf;
    const size_t secondSigned = second.size() - 2 * kHalf;
    SmartPtr<AuthCertificate> ourFirst =
        new AuthCertificate(first.data(), static_cast<uint32_t>(first.size()));
    SmartPtr<Auth2Certificate> ourSecond =
        new Auth2Certificate(second.data(), static_cast<uint32_t>(second.size()));
    const bool oursCertificates = ourFirst->Unpack() && ourSecond->Unpack() &&
                                  block->VerifyCertificate(ourFirst) &&
                                  block->VerifyCertificate(ourSecond);
    const bool gmpCertificates =
        !GmpVerify(keys.server1, first.data(), firstSigned, first.data() + firstSigned, kHalf) &&
        GmpVerify(keys.server2, first.data(), firstSigned, first.data() + firstSigned, kHalf) &&
        GmpVerify(keys.server1, second.data(), secondSigned, second.data() + secondSigned, kHalf);
    if (!oursCertificates || oursCertificates != gmpCertificates) {
        return "the certificates' checks differ";
    }

    ElGamal user;
    if (!user.setPrivateKey(material.privateKey.data(), material.privateKey.size())) {
        return "the private key did not load";
    }
    oracle::Mpz gmpReciprocal;
    GmpLoadKey(material.privateKey, 0, 5, gmpReciprocal);
    int kBits = 0;
    const BigInteger ourReciprocal = user.getP().recip(kBits);
    ByteString ours;
    ourReciprocal.toBytes(ours);
    oracle::Mpz oursAsMpz;
    oracle::FromBytes(oursAsMpz, ours);
    ByteString p;
    user.getP().toBytes(p);
    oracle::Mpz pAsMpz;
    oracle::FromBytes(pAsMpz, p);
    if (mpz_cmp(oursAsMpz, gmpReciprocal) != 0 || mpz_cmp(pAsMpz, keys.user.p) != 0) {
        return "the private key's values differ";
    }
    return "";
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
BENCHMARK(Ours_LoginPublicKeyWork)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_LoginPublicKeyWork)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_WholeLogin)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv, 3);
    benchmark::Initialize(run.Argc(), run.Argv());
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
    const std::string mismatch = CheckPairs();
    if (!mismatch.empty()) {
        std::fprintf(stderr, "bench_login: %s; nothing timed\n", mismatch.c_str());
        return 1;
    }
    auto core = std::make_unique<VYKAPICore>(true, true, false, &CreateSocketThread);
    core->Startup();

    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Single-threaded CPU-bound work: CPU time is the fair measure on a shared machine.
    using Measure = VYKAPI::bench::RatioReporter::Measure;
    reporter.PrintRatios("ratio (our CPU time / GMP CPU time, lower is better):",
                         {{"Ours_LoginPublicKeyWork", "Gmp_LoginPublicKeyWork"},
                          {"Ours_KeyBlockCheck", "Gmp_KeyBlockCheck"},
                          {"Ours_SessionKeyEncrypt", "Gmp_SessionKeyEncrypt"},
                          {"Ours_CertificateChecks", "Gmp_CertificateChecks"},
                          {"Ours_PrivateKeyLoad", "Gmp_PrivateKeyLoad"}},
                         Measure::CpuTime);
    const double whole = reporter.Time("Ours_WholeLogin", Measure::CpuTime);
    const double ours = reporter.Time("Ours_LoginPublicKeyWork", Measure::CpuTime);
    const double gmp = reporter.Time("Gmp_LoginPublicKeyWork", Measure::CpuTime);
    if (whole > 0 && ours > 0) {
        std::printf("\nwhole first login: %.2f ms CPU; its public-key work %.2f ms "
                    "(%.0f%%), the same computation as specified in GMP %.2f ms\n",
                    whole, ours, 100.0 * ours / whole, gmp);
    }
    core.reset();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(directory);
    benchmark::Shutdown();
    return 0;
}
