// The cryptography beside its peers, in one run: modular exponentiation, ElGamal
// encryption and decryption and the signature check against the same arithmetic done
// with GMP; Blowfish CBC and MD5 over 1 MB against OpenSSL.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"
#include "bench/common/StableRun.h"
#include <gmp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VYKAPI/crypto/BigInteger.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/crypto/MD5.h"
#include "VYKAPI/crypto/PublicGroup.h"

using namespace VYKAPI;

namespace {

// RFC 5114's 2048-bit group with a 224-bit prime-order subgroup.
const char* const kP = kPublicGroupPrimeHex;
const char* const kQ = kPublicGroupOrderHex;
const char* const kG = kPublicGroupGeneratorHex;
constexpr size_t kMegabyte = 1 << 20;

// Gives the value as big-endian bytes without leading zeros. The buffer is sized from the bit
// length rounded up: 0x0102 has 9 bits, so (9 + 7) / 8 = 2 bytes. For zero, GMP reports one digit
// but exports nothing, so the final resize leaves an empty vector.
std::vector<uint8_t> Export(const mpz_t value) {
    std::vector<uint8_t> out((mpz_sizeinbase(value, 2) + 7) / 8);
    size_t written = 0;
    mpz_export(out.data(), &written, 1, 1, 1, 0, value);
    out.resize(written);
    return out;
}

BigInteger ToBig(const mpz_t value) {
    const std::vector<uint8_t> bytes = Export(value);
    return BigInteger(bytes.data(), bytes.size());
}

// Encodes a non-negative value as a DER INTEGER: tag, length, content. DER integers are signed, so
// a leading zero byte is added when the top bit is set, and zero itself needs one content byte:
// 0x80 becomes 02 02 00 80 and 0 becomes 02 01 00.
std::vector<uint8_t> DerInteger(const mpz_t value) {
    std::vector<uint8_t> content = Export(value);
    if (content.empty() || (content[0] & 0x80)) {
        content.insert(content.begin(), 0);
    }
    std::vector<uint8_t> out = {0x02};
    // Lengths below 0x80 fit in one byte; longer ones are preceded by 0x81 or 0x82, which tells
    // how many length bytes follow. A content of 257 bytes is written 82 01 01. Two length bytes
    // are the limit here, so content must stay below 65536 bytes.
    if (content.size() >= 0x100) {
        out.insert(out.end(), {0x82, uint8_t(content.size() >> 8), uint8_t(content.size())});
    } else if (content.size() >= 0x80) {
        out.insert(out.end(), {0x81, uint8_t(content.size())});
    } else {
        out.push_back(uint8_t(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Key material and sample inputs shared by both sides.
struct Fixture {
    // The private exponent is x and the public value is y = g^x mod p. The signature halves are
    // sigR and sigS, and m is the message digest read as a number.
    mpz_t p, q, g, x, y, exp2047, exp224, base, sigR, sigS, m;
    gmp_randstate_t random;
    std::vector<uint8_t> privateDer, message, signature;

    Fixture() {
        mpz_inits(p, q, g, x, y, exp2047, exp224, base, sigR, sigS, m, nullptr);
        mpz_set_str(p, kP, 16);
        mpz_set_str(q, kQ, 16);
        mpz_set_str(g, kG, 16);
        gmp_randinit_mt(random);
        // The fixed seed makes the values drawn in this constructor the same in each run. The
        // draws share one sequence, so adding or moving one changes those after it.
        gmp_randseed_ui(random, 99);
        mpz_urandomm(x, random, q);
        mpz_powm(y, g, x, p);
        mpz_urandomb(exp2047, random, 2047);
        // The draw may come out with leading zero bits. Setting bit 2046 fixes the length at
        // exactly 2047 bits, so the amount of work does not hang on luck; bit 223 does the same
        // for the 224-bit exponent.
        mpz_setbit(exp2047, 2046);
        mpz_urandomb(exp224, random, 224);
        mpz_setbit(exp224, 223);
        mpz_urandomm(base, random, p);

        std::vector<uint8_t> body;
        // The order p, q, g, y, x is the layout of the private key that the ElGamal constructor is
        // given; the DER sequence carries no field names, so position alone tells the numbers
        // apart.
        for (mpz_srcptr part : {p, q, g, y, x}) {
            const std::vector<uint8_t> integer = DerInteger(part);
            body.insert(body.end(), integer.begin(), integer.end());
        }
        // The header is fixed to the two-byte length form, which DER allows only from 256 bytes
        // up. The 2048-bit p alone takes that much, and the five numbers together stay far below
        // 65536.
        privateDer = {0x30, 0x82, uint8_t(body.size() >> 8), uint8_t(body.size())};
        privateDer.insert(privateDer.end(), body.begin(), body.end());

        // A Nyberg-Rueppel signature over the message: r = (g^k + H) mod q,
        // s = k - x*r mod q.
        message.assign(200, 0x5A);
        unsigned char digest[16];
        unsigned int size = 0;
        EVP_Digest(message.data(), message.size(), digest, &size, EVP_md5(), nullptr);
        mpz_import(m, 16, 1, 1, 1, 0, digest);
        mpz_t k, u;
        mpz_inits(k, u, nullptr);
        mpz_urandomm(k, random, q);
        mpz_powm(u, g, k, p);
        mpz_add(sigR, u, m);
        mpz_mod(sigR, sigR, q);
        // Once g^k has gone into sigR, u is free and serves as scratch for x*r.
        mpz_mul(u, x, sigR);
        mpz_sub(sigS, k, u);
        // k - x*r is usually negative, and mpz_mod still returns a value from 0 to q - 1. With q =
        // 11, k = 3 and x*r = 10, the difference -7 becomes 4.
        mpz_mod(sigS, sigS, q);
        mpz_clears(k, u, nullptr);
        for (mpz_srcptr half : {sigR, sigS}) {
            std::vector<uint8_t> bytes = Export(half);
            // Each half takes a fixed 28 bytes, the width of the 224-bit q, because the halves are
            // joined without a separator. A half that exports to 27 bytes gets one zero in front.
            // Both are below q, so the padding count cannot go negative.
            bytes.insert(bytes.begin(), 28 - bytes.size(), 0);
            signature.insert(signature.end(), bytes.begin(), bytes.end());
        }
    }
};

// Built on the first call and kept until the process ends. CheckPairs makes that call before any
// benchmark runs, so the set-up is not timed. The reference is not const because benchmarks go on
// drawing from its random state.
Fixture& F() {
    static Fixture fixture;
    return fixture;
}

// Both sides raise the same base to the same exponent modulo the same 2048-bit prime,
// each with its set-up inside the timer: mpz_powm prepares its reduction on every
// call, so ours computes the modulus's reciprocal on every call too.
BigInteger OursModExpOnce(const BigInteger& base, const BigInteger& exp, const BigInteger& p) {
    int k = 0;
    const BigInteger reciprocal = p.recip(k);
    BigInteger r;
    BigInteger::modExp(r, base, exp, p, reciprocal, k);
    return r;
}

void OursModExp(benchmark::State& state, const mpz_t exponent) {
    // Conversion from GMP's form happens before the loop, so that only the exponentiation is
    // timed.
    const BigInteger p = ToBig(F().p), base = ToBig(F().base), exp = ToBig(exponent);
    for (auto _ : state) {
        benchmark::DoNotOptimize(OursModExpOnce(base, exp, p));
    }
}

void GmpModExp(benchmark::State& state, const mpz_t exponent) {
    mpz_t r;
    mpz_init(r);
    for (auto _ : state) {
        mpz_powm(r, F().base, exponent, F().p);
    }
    mpz_clear(r);
}

// Growth with the modulus: a random odd modulus of the given bits with its top bit
// set, a full-size exponent and base, the same on both sides.
struct SizedModExp {
    mpz_t m, e, b;
    explicit SizedModExp(int bits) {
        mpz_inits(m, e, b, nullptr);
        mpz_urandomb(m, F().random, static_cast<mp_bitcnt_t>(bits));
        mpz_setbit(m, static_cast<mp_bitcnt_t>(bits - 1));
        mpz_setbit(m, 0);
        // The exponent's top bit is not forced, so it has at most bits - 1 bits. The base is drawn
        // last because its range depends on the finished modulus.
        mpz_urandomb(e, F().random, static_cast<mp_bitcnt_t>(bits - 1));
        mpz_urandomm(b, F().random, m);
    }
};

// Makes the operands for a size once and hands the same ones to both sides and to each repetition.
// Building them anew would draw other numbers from the shared generator, and the two sides would
// no longer do the same work. A new map entry starts as a null pointer, which marks a size not
// made yet; the objects live until the process ends.
SizedModExp& Sized(int bits) {
    static std::map<int, SizedModExp*> sizes;
    SizedModExp*& entry = sizes[bits];
    if (!entry) {
        entry = new SizedModExp(bits);
    }
    return *entry;
}

void Ours_ModExpBits(benchmark::State& state) {
    SizedModExp& sized = Sized(static_cast<int>(state.range(0)));
    const BigInteger m = ToBig(sized.m), e = ToBig(sized.e), b = ToBig(sized.b);
    mpz_t expected;
    mpz_init(expected);
    mpz_powm(expected, sized.b, sized.e, sized.m);
    // CheckPairs covers only the 2048-bit prime, so each size is compared with GMP here, ahead of
    // the timed loop. The temporary is cleared before the early return.
    const bool same = OursModExpOnce(b, e, m) == ToBig(expected);
    mpz_clear(expected);
    if (!same) {
        state.SkipWithError("differs from mpz_powm");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(OursModExpOnce(b, e, m));
    }
}

void Gmp_ModExpBits(benchmark::State& state) {
    SizedModExp& sized = Sized(static_cast<int>(state.range(0)));
    mpz_t r;
    mpz_init(r);
    for (auto _ : state) {
        mpz_powm(r, sized.b, sized.e, sized.m);
    }
    mpz_clear(r);
}

void Ours_ModExp2048_Exp2047(benchmark::State& state) {
    OursModExp(state, F().exp2047);
}
void Gmp_ModExp2048_Exp2047(benchmark::State& state) {
    GmpModExp(state, F().exp2047);
}
// Same base and modulus with an exponent the size of q: 2047 / 224 is about 9, so roughly a ninth
// of the squarings.
void Ours_ModExp2048_Exp224(benchmark::State& state) {
    OursModExp(state, F().exp224);
}
void Gmp_ModExp2048_Exp224(benchmark::State& state) {
    GmpModExp(state, F().exp224);
}

// Encryption of 8 bytes: one block, with the same steps on both sides (a random
// exponent of bitLength(p) - 1 bits coprime to p - 1, two exponentiations, a product).
void Ours_ElGamalEncrypt8(benchmark::State& state) {
    // The key is parsed once, outside the loop; only encryption is timed.
    ElGamal key(F().privateDer.data(), F().privateDer.size(), true);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.encrypt(data, sizeof(data)));
    }
}

// The message number is the eight data bytes followed by a byte of value 8: shifting by 8 bits and
// adding 8 gives 0x010203040506070808. It is built before the loop, while drawing k and the two
// exponentiations are timed.
void Gmp_ElGamalEncrypt8(benchmark::State& state) {
    mpz_t k, pm1, gcd, a, b, m;
    mpz_inits(k, pm1, gcd, a, b, m, nullptr);
    mpz_sub_ui(pm1, F().p, 1);
    mpz_set_ui(m, 0x0102030405060708ul);
    mpz_mul_2exp(m, m, 8);
    mpz_add_ui(m, m, 8);
    for (auto _ : state) {
        do {
            mpz_urandomb(k, F().random, 2047);
            // p - 1 is even, so an even k could never be coprime to it. Forcing k odd spares those
            // draws; the loop repeats until the greatest common divisor is 1.
            mpz_setbit(k, 0);
            mpz_gcd(gcd, k, pm1);
        } while (mpz_cmp_ui(gcd, 1) != 0);
        mpz_powm(a, F().g, k, F().p);
        mpz_powm(b, F().y, k, F().p);
        mpz_mul(b, b, m);
        mpz_mod(b, b, F().p);
        std::vector<uint8_t> out = Export(a);
        benchmark::DoNotOptimize(out);
    }
    mpz_clears(k, pm1, gcd, a, b, m, nullptr);
}

// GMP with the exponent taken mod q as the library takes it in this group: the
// arithmetic of the two sides alone, without the library's saving of the shorter
// exponent.
void Gmp_ElGamalEncrypt8ModQ(benchmark::State& state) {
    mpz_t k, pm1, gcd, a, b, m;
    mpz_inits(k, pm1, gcd, a, b, m, nullptr);
    mpz_sub_ui(pm1, F().p, 1);
    mpz_set_ui(m, 0x0102030405060708ul);
    mpz_mul_2exp(m, m, 8);
    mpz_add_ui(m, m, 8);
    for (auto _ : state) {
        do {
            mpz_urandomb(k, F().random, 2047);
            mpz_setbit(k, 0);
            mpz_gcd(gcd, k, pm1);
        } while (mpz_cmp_ui(gcd, 1) != 0);
        // Done after the same draw and coprimality loop as the peer above, so the two differ in
        // the size of the exponent alone, at most 224 bits instead of 2047. The results are
        // unchanged because g and y have order q: if q were 11, exponents 25 and 3 would give the
        // same power.
        mpz_mod(k, k, F().q);
        mpz_powm(a, F().g, k, F().p);
        mpz_powm(b, F().y, k, F().p);
        mpz_mul(b, b, m);
        mpz_mod(b, b, F().p);
        std::vector<uint8_t> out = Export(a);
        benchmark::DoNotOptimize(out);
    }
    mpz_clears(k, pm1, gcd, a, b, m, nullptr);
}

void Ours_ElGamalDecrypt8(benchmark::State& state) {
    ElGamal key(F().privateDer.data(), F().privateDer.size(), true);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One ciphertext is made before the loop and decrypted again and again, so encryption stays
    // out of the figure.
    SmartPtr<ByteBuffer> cipher = key.encrypt(data, sizeof(data));
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.decrypt(cipher->GetData(), cipher->GetSize()));
    }
}

void Gmp_ElGamalDecrypt8(benchmark::State& state) {
    mpz_t k, a, b, t, m;
    mpz_inits(k, a, b, t, m, nullptr);
    mpz_urandomm(k, F().random, F().q);
    mpz_powm(a, F().g, k, F().p);
    mpz_powm(b, F().y, k, F().p);
    for (auto _ : state) {
        // a^x equals y^k, since both are g^(x*k) mod p. Multiplying b by the inverse of that value
        // removes the mask.
        mpz_powm(t, a, F().x, F().p);
        mpz_invert(t, t, F().p);
        mpz_mul(m, b, t);
        mpz_mod(m, m, F().p);
        std::vector<uint8_t> out = Export(m);
        benchmark::DoNotOptimize(out);
    }
    mpz_clears(k, a, b, t, m, nullptr);
}

void Ours_Verify(benchmark::State& state) {
    ElGamal key(F().privateDer.data(), F().privateDer.size(), true);
    bool accepted = false;
    for (auto _ : state) {
        accepted = key.verify(F().message.data(), F().message.size(), F().signature.data(),
                              F().signature.size());
    }
    // The inputs never change, so the answer of the last call is tested after the loop, where it
    // costs no measured time.
    if (!accepted) {
        state.SkipWithError("signature refused");
    }
}

// Recomputes r from the signature: g^s * y^r = g^(k - x*r) * g^(x*r) = g^k mod p, and adding the
// digest mod q must give r again. The digest is made inside the loop because the library's verify
// is given the message and not its hash.
void Gmp_Verify(benchmark::State& state) {
    mpz_t gs, yr, v, m;
    mpz_inits(gs, yr, v, m, nullptr);
    bool accepted = false;
    for (auto _ : state) {
        unsigned char digest[16];
        unsigned int size = 0;
        EVP_Digest(F().message.data(), F().message.size(), digest, &size, EVP_md5(), nullptr);
        mpz_import(m, 16, 1, 1, 1, 0, digest);
        mpz_powm(gs, F().g, F().sigS, F().p);
        mpz_powm(yr, F().y, F().sigR, F().p);
        mpz_mul(v, gs, yr);
        // The product has to be reduced mod p before the digest is added and the sum taken mod q.
        // Skipping this step would give another remainder, as p and q are different moduli.
        mpz_mod(v, v, F().p);
        mpz_add(v, v, m);
        mpz_mod(v, v, F().q);
        accepted = mpz_cmp(v, F().sigR) == 0;
    }
    mpz_clears(gs, yr, v, m, nullptr);
    if (!accepted) {
        state.SkipWithError("signature refused");
    }
}

void Ours_BlowfishCbc1MB(benchmark::State& state) {
    Blowfish cipher;
    // The key is set up outside the loop on both sides, with the same 16 bytes, so the figures
    // cover the framing and the encryption.
    cipher.setKey(std::vector<uint8_t>(16, 0x42));
    const std::vector<uint8_t> data(kMegabyte, 0x11);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cipher.encrypt(data.data(), data.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMegabyte));
}

// The same work as Blowfish::encrypt: a new buffer per call holding the frame (4-byte
// length, data, 1 to 8 zero bytes), encrypted in place in CBC from the initial vector.
std::vector<uint8_t> OpenSslBlowfishFrame(const BF_KEY& key, const std::vector<uint8_t>& data) {
    const size_t framed = data.size() + 4;
    // Padding runs to the next multiple of 8 and is never empty. For 1 MB, 1048580 framed bytes
    // leave 4 over, so 4 zeros are added, giving 1048584; 4 data bytes make a frame of 8, which
    // grows to 16.
    std::vector<uint8_t> out(framed + (8 - framed % 8), 0);
    for (int i = 0; i < 4; ++i) {
        // The length goes in least significant byte first: 1048576 is 0x00100000, written 00 00 10
        // 00.
        out[i] = static_cast<uint8_t>(data.size() >> (8 * i));
    }
    std::copy(data.begin(), data.end(), out.begin() + 4);
    unsigned char iv[8];
    // Rebuilt for each call because BF_cbc_encrypt overwrites the vector with its chaining state;
    // a kept one would make the next frame come out differently.
    Blowfish::buildInitialVector(iv);
    BF_cbc_encrypt(out.data(), out.data(), static_cast<long>(out.size()), &key, iv, BF_ENCRYPT);
    return out;
}

void OpenSsl_BlowfishCbc1MB(benchmark::State& state) {
    BF_KEY key;
    const std::vector<uint8_t> keyBytes(16, 0x42);
    BF_set_key(&key, 16, keyBytes.data());
    const std::vector<uint8_t> data(kMegabyte, 0x11);
    for (auto _ : state) {
        benchmark::DoNotOptimize(OpenSslBlowfishFrame(key, data));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMegabyte));
}

void Ours_MD5_1MB(benchmark::State& state) {
    const std::vector<uint8_t> data(kMegabyte, 0x11);
    MD5 md5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(md5.digest(data.data(), data.size()));
    }
    // Total bytes over all iterations, from which the library derives a rate per second.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMegabyte));
}

void OpenSsl_MD5_1MB(benchmark::State& state) {
    const std::vector<uint8_t> data(kMegabyte, 0x11);
    unsigned char digest[16];
    for (auto _ : state) {
        unsigned int size = 0;
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMegabyte));
}

// Each Arg becomes a suffix of the benchmark's name, such as /512. The table at the end of main
// looks the runs up by those names, so the sizes here, in the GMP list below and in that loop have
// to agree.
BENCHMARK(Ours_ModExpBits)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(3072)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_ModExpBits)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(3072)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ModExp2048_Exp2047)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_ModExp2048_Exp2047)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ModExp2048_Exp224)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gmp_ModExp2048_Exp224)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_ElGamalEncrypt8)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_ElGamalEncrypt8)->Unit(benchmark::kMillisecond);
BENCHMARK(Gmp_ElGamalEncrypt8ModQ)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ElGamalDecrypt8)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gmp_ElGamalDecrypt8)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gmp_Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_BlowfishCbc1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSsl_BlowfishCbc1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_MD5_1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSsl_MD5_1MB)->Unit(benchmark::kMicrosecond);

// Every pair computes its result once before anything is timed; a pair whose two sides
// disagree is not measured at all.
std::string CheckPairs() {
    for (mpz_srcptr exponent : {F().exp2047, F().exp224}) {
        mpz_t expected;
        mpz_init(expected);
        mpz_powm(expected, F().base, exponent, F().p);
        // Compared as BigInteger values, so the peer's result is converted in the same way as the
        // operands.
        const BigInteger ours = OursModExpOnce(ToBig(F().base), ToBig(exponent), ToBig(F().p));
        const bool same = ours == ToBig(expected);
        mpz_clear(expected);
        if (!same) {
            return "modExp differs from mpz_powm";
        }
    }

    // Encryption is randomised: both sides must give a ciphertext that decrypts to the
    // plaintext, ours through the library and the peer's through the same formulas.
    ElGamal key(F().privateDer.data(), F().privateDer.size(), true);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SmartPtr<ByteBuffer> cipher = key.encrypt(data, sizeof(data));
    SmartPtr<ByteBuffer> plain =
        cipher ? key.decrypt(cipher->GetData(), cipher->GetSize()) : nullptr;
    // The tests run from left to right: a null result from either step ends the check before the
    // size or the data is read.
    if (!plain || plain->GetSize() != sizeof data ||
        !std::equal(data, data + sizeof data, plain->GetData())) {
        return "ElGamal: our decryption does not give back our plaintext";
    }
    // The signature was made with GMP in the fixture, so accepting it shows that both sides use
    // the same formulas, byte order and padding.
    if (!key.verify(F().message.data(), F().message.size(), F().signature.data(),
                    F().signature.size())) {
        return "our verify refuses the GMP-made signature";
    }
    // The mod-q peer gives the whole exponent's values (g and y have order q).
    {
        mpz_t k, reduced, whole, short_;
        mpz_inits(k, reduced, whole, short_, nullptr);
        // Coprimality with p - 1 plays no part in this comparison, so the raw draw is enough.
        mpz_urandomb(k, F().random, 2047);
        mpz_mod(reduced, k, F().q);
        bool same = true;
        for (mpz_srcptr base : {static_cast<mpz_srcptr>(F().g), static_cast<mpz_srcptr>(F().y)}) {
            mpz_powm(whole, base, k, F().p);
            mpz_powm(short_, base, reduced, F().p);
            // The outcome is gathered and returned after the loop, so that the GMP numbers are
            // cleared on either path.
            same = same && mpz_cmp(whole, short_) == 0;
        }
        mpz_clears(k, reduced, whole, short_, nullptr);
        if (!same) {
            return "GMP: the exponent mod q gives other values";
        }
    }

    Blowfish ours;
    ours.setKey(std::vector<uint8_t>(16, 0x42));
    const std::vector<uint8_t> block(kMegabyte, 0x11);
    SmartPtr<ByteBuffer> encrypted = ours.encrypt(block.data(), block.size());
    BF_KEY bf;
    const std::vector<uint8_t> keyBytes(16, 0x42);
    BF_set_key(&bf, 16, keyBytes.data());
    const std::vector<uint8_t> peer = OpenSslBlowfishFrame(bf, block);
    // Sizes are compared first, because std::equal walks the length of the peer's frame and would
    // read past a shorter buffer. The entire frame is compared, so length field, padding and
    // chaining all have to match.
    if (!encrypted || encrypted->GetSize() != peer.size() ||
        !std::equal(peer.begin(), peer.end(), encrypted->GetData())) {
        return "Blowfish differs from OpenSSL";
    }

    MD5 md5;
    const ByteString digest = md5.digest(block.data(), block.size());
    unsigned char expected[16];
    unsigned int size = 0;
    EVP_Digest(block.data(), block.size(), expected, &size, EVP_md5(), nullptr);
    // The size test also keeps the comparison within the 16 bytes of expected.
    if (digest.size() != 16 || !std::equal(digest.begin(), digest.end(), expected)) {
        return "MD5 differs from OpenSSL";
    }
    // An empty string means that the pairs agree; main takes other text as the reason to stop.
    return {};
}

} // namespace

// Checks the pairs, runs the benchmarks, then prints the ratios from the figures the reporter
// gathered. The StableRun object owns the argument strings passed to the library, so it is made
// first and lives to the end of main. A mismatch ends the program with status 1 before a single
// benchmark starts.
int main(int argc, char** argv) {
    VYKAPI::bench::StableRun run(argc, argv);
    benchmark::Initialize(run.Argc(), run.Argv());
    const std::string mismatch = CheckPairs();
    if (!mismatch.empty()) {
        std::fprintf(stderr, "bench_crypto: %s; nothing measured\n", mismatch.c_str());
        return 1;
    }
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every benchmark here is single-threaded and CPU-bound, so CPU time is the fair
    // measure on a shared machine, where wall time also counts the waits for a core.
    reporter.PrintRatios("ratio (our CPU time / peer CPU time, lower is better):",
                         {{"Ours_ModExp2048_Exp2047", "Gmp_ModExp2048_Exp2047"},
                          {"Ours_ModExp2048_Exp224", "Gmp_ModExp2048_Exp224"},
                          {"Ours_ElGamalEncrypt8", "Gmp_ElGamalEncrypt8"},
                          {"Ours_ElGamalDecrypt8", "Gmp_ElGamalDecrypt8"},
                          {"Ours_Verify", "Gmp_Verify"},
                          {"Ours_BlowfishCbc1MB", "OpenSsl_BlowfishCbc1MB"},
                          {"Ours_MD5_1MB", "OpenSsl_MD5_1MB"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    // In the public group the library takes encryption exponents mod q and raises g and
    // y through tables of powers; the pairs above hold GMP to the whole exponent, as the
    // computation is specified. Beside GMP taking the exponent mod q too:
    reporter.PrintRatios("encryption with the exponent mod q on both sides (the arithmetic alone):",
                         {{"Ours_ElGamalEncrypt8", "Gmp_ElGamalEncrypt8ModQ"}},
                         VYKAPI::bench::RatioReporter::Measure::CpuTime);
    std::printf("\nmodExp against the modulus size (CPU time, full-size exponent):\n"
                "  %6s %12s %12s %8s\n",
                "bits", "ours ms", "GMP ms", "ratio");
    // Pairs the two sides size by size to show how the ratio moves as the modulus grows.
    for (int bits : {512, 1024, 2048, 3072, 4096}) {
        const std::string arg = "/" + std::to_string(bits);
        const double ours =
            reporter.Time("Ours_ModExpBits" + arg, VYKAPI::bench::RatioReporter::Measure::CpuTime);
        const double gmp =
            reporter.Time("Gmp_ModExpBits" + arg, VYKAPI::bench::RatioReporter::Measure::CpuTime);
        // A size without a positive time on both sides gets no row, which also keeps the division
        // away from zero. A filter on the command line can leave sizes out.
        if (ours > 0 && gmp > 0) {
            std::printf("  %6d %12.3f %12.3f %8.2f\n", bits, ours, gmp, ours / gmp);
        }
    }
    benchmark::Shutdown();
    return 0;
}
