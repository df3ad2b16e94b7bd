/*
 * Encrypts, decrypts and checks signatures with ElGamal keys held as GMP integers, working on byte
 * buffers in fixed-width big-endian layouts. A key arrives from DER or from a library key object,
 * and Derive then computes the block size and p - 1 that the other operations depend on. Encrypt
 * splits the data into padded blocks, draws an exponent for each and leaves the arithmetic to
 * EncryptValue; Decrypt undoes this block by block. Encrypt, Decrypt and Verify return false until
 * a key has been loaded completely.
 */
#include "bench/capacity/GmpElGamal.h"

#include <cstring>

#include "VYKAPI/crypto/MD5.h"

namespace capacity {

namespace {

// Per block: the length byte, a zero byte on top so the value stays below p, and one
// byte of headroom, as the library lays it out.
constexpr size_t kBlockOverhead = 3;

// The bytes are read as an unsigned big-endian number, so leading zeros do not change it: 00 80
// gives 128.
void Import(mpz_ptr out, const uint8_t* bytes, size_t length) {
    if (length == 0) {
        mpz_set_ui(out, 0);
        return;
    }
    mpz_import(out, length, 1, 1, 0, 0, bytes);
}

void Import(mpz_ptr out, const VYKAPI::BigInteger& value) {
    VYKAPI::ByteString bytes;
    value.toBytes(bytes);
    Import(out, bytes.data(), bytes.size());
}

// value as exactly width big-endian bytes appended to out (the low width bytes).
void AppendFixed(Bytes& out, size_t width, mpz_srcptr value) {
    const size_t start = out.size();
    out.resize(start + width, 0);
    size_t count = (mpz_sizeinbase(value, 2) + 7) / 8;
    // mpz_sizeinbase reports one digit for zero while mpz_export writes nothing, so the zero fill
    // from resize is already the answer.
    if (mpz_sgn(value) == 0) {
        return;
    }
    Bytes all(count);
    mpz_export(all.data(), nullptr, 1, 1, 0, 0, value);
    const size_t keep = count < width ? count : width;
    std::memcpy(out.data() + start + (width - keep), all.data() + (count - keep), keep);
}

// One DER length (short form, or long form with at most two significant bytes).
bool ReadLength(const uint8_t* der, size_t size, size_t& at, size_t& length, size_t maxBytes) {
    if (at >= size) {
        return false;
    }
    const uint8_t first = der[at++];
    if (first < 0x80) {
        length = first;
        return true;
    }
    size_t count = first & 0x7F;
    while (count > 0 && at < size && der[at] == 0) {
        ++at;
        --count;
    }
    if (count > maxBytes || at + count > size) {
        return false;
    }
    length = 0;
    for (size_t i = 0; i < count; ++i) {
        length = (length << 8) | der[at++];
    }
    return true;
}

} // namespace

GmpElGamal::GmpElGamal() {
    mpz_inits(mP, mQ, mG, mY, mX, mPMinusOne, nullptr);
}

GmpElGamal::~GmpElGamal() {
    mpz_clears(mP, mQ, mG, mY, mX, mPMinusOne, nullptr);
}

// Each mpz_t owns its limbs, so the numbers are copied with mpz_set; a memberwise copy would share
// them and both destructors would free them.
GmpElGamal::GmpElGamal(const GmpElGamal& other) : GmpElGamal() {
    mpz_set(mP, other.mP);
    mpz_set(mQ, other.mQ);
    mpz_set(mG, other.mG);
    mpz_set(mY, other.mY);
    mpz_set(mX, other.mX);
    mValid = other.mValid;
    mPrivate = other.mPrivate;
    Derive();
}

// x is not taken from the key and mPrivate stays false, so Decrypt refuses an object built this
// way.
GmpElGamal::GmpElGamal(const VYKAPI::ElGamal& key) : GmpElGamal() {
    if (!key.isValid()) {
        return;
    }
    Import(mP, key.getP());
    Import(mQ, key.getQ());
    Import(mG, key.getG());
    Import(mY, key.getY());
    mValid = true;
    Derive();
}

// Must run after mP and mValid are set. The size rounds down, 1024 bits giving 128 bytes, so a
// number of n - 1 bytes is always below p.
void GmpElGamal::Derive() {
    mBlockSize = mValid ? mpz_sizeinbase(mP, 2) / 8 : 0;
    if (mValid) {
        mpz_sub_ui(mPMinusOne, mP, 1);
    }
}

bool GmpElGamal::LoadDer(const uint8_t* der, size_t size, bool isPrivate) {
    // Cleared first and set again only after the last integer, so a load that fails midway leaves
    // the key unusable even though some numbers were already replaced.
    mValid = mPrivate = false;
    size_t at = 0;
    size_t length = 0;
    if (size == 0 || der[at++] != 0x30 || !ReadLength(der, size, at, length, 2)) {
        return false;
    }
    mpz_ptr values[] = {mP, mQ, mG, mY, mX};
    const size_t count = isPrivate ? 5 : 4;
    for (size_t i = 0; i < count; ++i) {
        if (at >= size || der[at++] != 0x02 || !ReadLength(der, size, at, length, 2) ||
            at + length > size) {
            return false;
        }
        Import(values[i], der + at, length);
        at += length;
    }
    mValid = true;
    mPrivate = isPrivate;
    Derive();
    return true;
}

// Needs a loaded key, since mpz_powm cannot work with a zero modulus. Appends 2n bytes and keeps
// what out already holds.
void GmpElGamal::EncryptValue(mpz_srcptr m, mpz_srcptr k, Bytes& out) const {
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    mpz_powm(a, mG, k, mP);
    mpz_powm(b, mY, k, mP);
    mpz_mul(b, b, m);
    mpz_mod(b, b, mP);
    AppendFixed(out, mBlockSize, a);
    AppendFixed(out, mBlockSize, b);
    mpz_clears(a, b, nullptr);
}

bool GmpElGamal::Encrypt(const uint8_t* data, size_t length, VYKAPI::Randomizer& generator,
                         Bytes& cipher) const {
    if (!mValid || mBlockSize <= kBlockOverhead) {
        return false;
    }
    const size_t n = mBlockSize;
    const size_t chunk = n - kBlockOverhead;
    const size_t blocks = (length + chunk - 1) / chunk;
    // The output is cleared before the input is read, so data must not point into cipher. Empty
    // input gives zero blocks and a cipher of just the four count bytes.
    cipher.clear();
    cipher.reserve(4 + 2 * n * blocks);
    for (int i = 0; i < 4; ++i) {
        cipher.push_back(static_cast<uint8_t>(blocks >> (8 * i)));
    }
    // For a 1024-bit p this is 1023 bits: 128 random bytes with the first masked by 0x7F, which
    // keeps k below p.
    const size_t bits = mpz_sizeinbase(mP, 2) - 1;
    VYKAPI::ByteString random((bits + 7) / 8);
    mpz_t m, k, gcd;
    mpz_inits(m, k, gcd, nullptr);
    Bytes block(n - 1);
    for (size_t i = 0; i < blocks; ++i) {
        const size_t take = length - i * chunk < chunk ? length - i * chunk : chunk;
        // The buffer is reused, so a short last block would otherwise carry bytes of the block
        // before it.
        std::fill(block.begin(), block.end(), 0);
        // Data is right-aligned against the length byte. With n = 128, 300 bytes become chunks of
        // 125, 125 and 50; the last fills indexes 76 to 125 and index 126 holds 50.
        std::memcpy(block.data() + (n - 2 - take), data + i * chunk, take);
        block[n - 2] = static_cast<uint8_t>(take);
        Import(m, block.data(), block.size());
        do {
            generator.getBytes(random);
            if (bits % 8 != 0) {
                random[0] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
            }
            Import(k, random.data(), random.size());
            // p - 1 is even for an odd prime p, so an even k could never pass the gcd test. Each
            // retry draws fresh bytes from the generator.
            mpz_setbit(k, 0);
            mpz_gcd(gcd, k, mPMinusOne);
        } while (mpz_cmp_ui(gcd, 1) != 0);
        EncryptValue(m, k, cipher);
    }
    mpz_clears(m, k, gcd, nullptr);
    return true;
}

// When a later block fails, plain still holds the blocks decoded before it, so callers must go by
// the return value.
bool GmpElGamal::Decrypt(const uint8_t* data, size_t length, Bytes& plain) const {
    plain.clear();
    if (!IsPrivate() || length < 4) {
        return false;
    }
    const uint32_t blocks = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    const size_t n = mBlockSize;
    // Dividing the available length avoids overflow in multiplying the untrusted count by the
    // block size; bytes beyond the counted blocks are ignored.
    if ((length - 4) / (2 * n) < blocks) {
        return false;
    }
    mpz_t a, b, t;
    mpz_inits(a, b, t, nullptr);
    bool ok = true;
    for (uint32_t i = 0; i < blocks && ok; ++i) {
        const uint8_t* at = data + 4 + 2 * n * i;
        Import(a, at, n);
        Import(b, at + n, n);
        // With t = a^x = y^k, multiplying b by the inverse of t leaves m.
        mpz_powm(t, a, mX, mP);
        ok = mpz_invert(t, t, mP) != 0;
        mpz_mul(t, t, b);
        mpz_mod(t, t, mP);
        // Leading zero data bytes of the chunk are part of it: read the value at full width.
        Bytes value;
        AppendFixed(value, n, t);
        const size_t chunk = value.back();
        // This bound must hold before the insert, whose start is found by stepping back chunk
        // bytes from the length byte.
        ok = ok && chunk <= n - kBlockOverhead;
        if (ok) {
            plain.insert(plain.end(), value.end() - 1 - static_cast<std::ptrdiff_t>(chunk),
                         value.end() - 1);
        }
    }
    mpz_clears(a, b, t, nullptr);
    return ok;
}

// Accepts when (g^s * y^r mod p + m) mod q equals r, where m comes from the digest and r and s are
// the two halves of the signature.
bool GmpElGamal::Verify(const uint8_t* data, size_t length, const uint8_t* signature,
                        size_t signatureLength) const {
    const size_t half = (mpz_sizeinbase(mQ, 2) + 7) / 8;
    if (!mValid || signatureLength != 2 * half) {
        return false;
    }
    VYKAPI::MD5 md5;
    const VYKAPI::ByteString digest = md5.digest(data, length);
    mpz_t m, r, s, v, t;
    mpz_inits(m, r, s, v, t, nullptr);
    const size_t qBits = mpz_sizeinbase(mQ, 2);
    // m has to end up below q. A digest shorter than q is used whole; otherwise its top qBits - 1
    // bits are kept. For a 128-bit q, half is 16 and the shift is 1, leaving 127 bits.
    if (8 * digest.size() < qBits) {
        Import(m, digest.data(), digest.size());
    } else {
        Import(m, digest.data(), half);
        mpz_fdiv_q_2exp(m, m, 8 * half - qBits + 1);
    }
    Import(r, signature, half);
    Import(s, signature + half, half);
    bool ok = mpz_sgn(r) != 0;
    if (ok) {
        mpz_powm(v, mG, s, mP);
        mpz_powm(t, mY, r, mP);
        mpz_mul(v, v, t);
        mpz_mod(v, v, mP);
        mpz_add(v, v, m);
        mpz_mod(v, v, mQ);
        ok = mpz_cmp(v, r) == 0;
    }
    mpz_clears(m, r, s, v, t, nullptr);
    return ok;
}

} // namespace capacity
