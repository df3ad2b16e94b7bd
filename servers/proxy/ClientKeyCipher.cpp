#include "servers/proxy/ClientKeyCipher.h"

#include <cstring>

#include "VYKAPI/crypto/ByteString.h"
#include "servers/platform/SecureRandom.h"

namespace vykd {

namespace {

// Per block: the length byte, a zero byte on top so the value stays below p, and one
// byte of headroom, as the library lays it out.
constexpr size_t kBlockOverhead = 3;

void Import(mpz_t out, const VYKAPI::BigInteger& value) {
    VYKAPI::ByteString bytes;
    value.toBytes(bytes);
    mpz_import(out, bytes.size(), 1, 1, 0, 0, bytes.data());
}

// value as exactly width big-endian bytes (value < 256^width).
void ExportFixed(uint8_t* out, size_t width, const mpz_t value) {
    std::memset(out, 0, width);
    size_t count = (mpz_sizeinbase(value, 2) + 7) / 8;
    if (mpz_sgn(value) == 0 || count > width) {
        return;
    }
    mpz_export(out + (width - count), nullptr, 1, 1, 0, 0, value);
}

} // namespace

ClientKeyCipher::ClientKeyCipher(const VYKAPI::ElGamal& key) {
    mpz_inits(mP, mG, mY, mPMinusOne, nullptr);
    if (!key.isValid() || key.blockSize() <= static_cast<int>(kBlockOverhead)) {
        return;
    }
    Import(mP, key.getP());
    Import(mG, key.getG());
    Import(mY, key.getY());
    mpz_sub_ui(mPMinusOne, mP, 1);
    mBlockSize = static_cast<size_t>(key.blockSize());
    mValid = mpz_cmp_ui(mP, 3) > 0;
}

ClientKeyCipher::~ClientKeyCipher() {
    mpz_clears(mP, mG, mY, mPMinusOne, nullptr);
}

bool ClientKeyCipher::RandomExponent(mpz_t k) const {
    // As the library draws it: bitLength(p) - 1 random bits, odd, prime to p - 1.
    const size_t bits = mpz_sizeinbase(mP, 2) - 1;
    std::vector<uint8_t> bytes((bits + 7) / 8);
    mpz_t gcd;
    mpz_init(gcd);
    bool ok = false;
    for (int tries = 0; tries < 64 && !ok; ++tries) {
        if (!SecureRandom::Fill(bytes.data(), bytes.size())) {
            break;
        }
        if (bits % 8 != 0) {
            bytes[0] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
        }
        mpz_import(k, bytes.size(), 1, 1, 0, 0, bytes.data());
        mpz_setbit(k, 0);
        mpz_gcd(gcd, k, mPMinusOne);
        ok = mpz_cmp_ui(gcd, 1) == 0;
    }
    mpz_clear(gcd);
    return ok;
}

bool ClientKeyCipher::Encrypt(const uint8_t* data, size_t length,
                              std::vector<uint8_t>& cipher) const {
    if (!mValid) {
        return false;
    }
    const size_t n = mBlockSize;
    const size_t chunk = n - kBlockOverhead;
    const size_t blocks = (length + chunk - 1) / chunk;
    if (blocks > 0xFFFFFFFFu) {
        return false;
    }
    cipher.assign(4 + 2 * n * blocks, 0);
    for (size_t i = 0; i < 4; ++i) {
        cipher[i] = static_cast<uint8_t>(blocks >> (8 * i));
    }
    std::vector<uint8_t> block(n - 1);
    mpz_t m, k, a, b;
    mpz_inits(m, k, a, b, nullptr);
    bool ok = true;
    uint8_t* field = cipher.data() + 4;
    for (size_t offset = 0; offset < length && ok; offset += chunk) {
        const size_t take = length - offset < chunk ? length - offset : chunk;
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data() + (n - 2 - take), data + offset, take);
        block[n - 2] = static_cast<uint8_t>(take);
        mpz_import(m, block.size(), 1, 1, 0, 0, block.data());
        ok = RandomExponent(k);
        if (ok) {
            mpz_powm_sec(a, mG, k, mP);
            mpz_powm_sec(b, mY, k, mP);
            mpz_mul(b, b, m);
            mpz_mod(b, b, mP);
            ExportFixed(field, n, a);
            ExportFixed(field + n, n, b);
            field += 2 * n;
        }
    }
    mpz_clears(m, k, a, b, nullptr);
    return ok;
}

} // namespace vykd
