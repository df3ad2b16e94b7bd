#include "servers/proxy/ClientKeyCipher.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "VYKAPI/crypto/ByteString.h"
#include "servers/keys/FixedBasePowers.h"
#include "servers/keys/PublicGroup.h"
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

// g^(j * 16^i) of the public group, for exponents below q; made on first use.
const FixedBasePowers& GeneratorPowers() {
    static const FixedBasePowers powers(PublicGroup::Get().G(), PublicGroup::Get().P(),
                                        mpz_sizeinbase(PublicGroup::Get().Q(), 2));
    return powers;
}

// Whether a key's y has order q, by y's bytes. A login's key serves both peer
// authentications of its transfer, usually within seconds, so a bounded memory of the
// most recent keys catches the repeats; the oldest verdict is forgotten first.
class SubgroupVerdicts {
public:
    static constexpr size_t kCapacity = 4096;

    static SubgroupVerdicts& Get() {
        static SubgroupVerdicts verdicts;
        return verdicts;
    }

    bool HasOrderQ(mpz_srcptr y, mpz_srcptr q, mpz_srcptr p) {
        std::string key((mpz_sizeinbase(y, 2) + 7) / 8, '\0');
        size_t written = 0;
        mpz_export(key.data(), &written, 1, 1, 0, 0, y);
        key.resize(written);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto found = mVerdicts.find(key);
            if (found != mVerdicts.end()) {
                mRemembered.fetch_add(1, std::memory_order_relaxed);
                return found->second;
            }
        }
        // y and q are public: the plain exponentiation does.
        mpz_t power;
        mpz_init(power);
        mpz_powm(power, y, q, p);
        const bool hasOrderQ = mpz_cmp_ui(power, 1) == 0;
        mpz_clear(power);
        mChecked.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mMutex);
        if (mVerdicts.emplace(key, hasOrderQ).second) {
            mOrder.push_back(std::move(key));
            if (mOrder.size() > kCapacity) {
                mVerdicts.erase(mOrder.front());
                mOrder.pop_front();
            }
        }
        return hasOrderQ;
    }

    ClientKeyCipher::VerdictCounts Counts() const {
        return {mChecked.load(std::memory_order_relaxed),
                mRemembered.load(std::memory_order_relaxed)};
    }

private:
    std::mutex mMutex;
    std::unordered_map<std::string, bool> mVerdicts;
    std::deque<std::string> mOrder;
    std::atomic<uint64_t> mChecked{0};
    std::atomic<uint64_t> mRemembered{0};
};

} // namespace

ClientKeyCipher::ClientKeyCipher(const VYKAPI::ElGamal& key) {
    mpz_inits(mP, mQ, mG, mY, mPMinusOne, nullptr);
    if (!key.isValid() || key.blockSize() <= static_cast<int>(kBlockOverhead)) {
        return;
    }
    Import(mP, key.getP());
    Import(mQ, key.getQ());
    Import(mG, key.getG());
    Import(mY, key.getY());
    mpz_sub_ui(mPMinusOne, mP, 1);
    mBlockSize = static_cast<size_t>(key.blockSize());
    mValid = mpz_cmp_ui(mP, 3) > 0;
    mReduces = mValid && PublicGroup::Get().Is(mP, mQ, mG) &&
               SubgroupVerdicts::Get().HasOrderQ(mY, mQ, mP);
}

ClientKeyCipher::~ClientKeyCipher() {
    mpz_clears(mP, mQ, mG, mY, mPMinusOne, nullptr);
}

ClientKeyCipher::VerdictCounts ClientKeyCipher::Verdicts() {
    return SubgroupVerdicts::Get().Counts();
}

void ClientKeyCipher::ReduceExponent(std::vector<mp_limb_t>& reduced, mpz_srcptr k) const {
    // The same number of limbs for every drawn k, and GMP's division whose time does
    // not depend on the dividend's value.
    const size_t qLimbs = mpz_size(mQ);
    const size_t kLimbs = std::max(mpz_size(k), std::max(mpz_size(mP), qLimbs));
    std::vector<mp_limb_t> dividend(kLimbs);
    for (size_t i = 0; i < kLimbs; ++i) {
        dividend[i] = mpz_getlimbn(k, static_cast<mp_size_t>(i));
    }
    std::vector<mp_limb_t> divisor(qLimbs);
    for (size_t i = 0; i < qLimbs; ++i) {
        divisor[i] = mpz_getlimbn(mQ, static_cast<mp_size_t>(i));
    }
    std::vector<mp_limb_t> scratch(static_cast<size_t>(
        mpn_sec_div_r_itch(static_cast<mp_size_t>(kLimbs), static_cast<mp_size_t>(qLimbs))));
    mpn_sec_div_r(dividend.data(), static_cast<mp_size_t>(kLimbs), divisor.data(),
                  static_cast<mp_size_t>(qLimbs), scratch.data());
    reduced.assign(std::max(qLimbs, GeneratorPowers().ExponentLimbs()), 0);
    std::copy(dividend.begin(), dividend.begin() + static_cast<ptrdiff_t>(qLimbs), reduced.begin());
    sodium_memzero(dividend.data(), dividend.size() * sizeof(mp_limb_t));
}

bool ClientKeyCipher::EncryptValue(mpz_srcptr m, mpz_srcptr k, mpz_t a, mpz_t b) const {
    if (!mValid || mpz_sgn(k) <= 0) {
        return false;
    }
    if (mReduces) {
        std::vector<mp_limb_t> reduced;
        ReduceExponent(reduced, k);
        GeneratorPowers().Power(a, reduced.data());
        // y^(k mod q + q) = y^(k mod q), with an exponent that is never 0 (which the
        // side-channel silent exponentiation refuses) and always about q's length.
        mpz_t exponent;
        mpz_init(exponent);
        mpz_import(exponent, reduced.size(), -1, sizeof(mp_limb_t), 0, 0, reduced.data());
        mpz_add(exponent, exponent, mQ);
        mpz_powm_sec(b, mY, exponent, mP);
        mpz_clear(exponent);
        sodium_memzero(reduced.data(), reduced.size() * sizeof(mp_limb_t));
    } else {
        mpz_powm_sec(a, mG, k, mP);
        mpz_powm_sec(b, mY, k, mP);
    }
    mpz_mul(b, b, m);
    mpz_mod(b, b, mP);
    return true;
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
        ok = RandomExponent(k) && EncryptValue(m, k, a, b);
        if (ok) {
            ExportFixed(field, n, a);
            ExportFixed(field + n, n, b);
            field += 2 * n;
        }
    }
    mpz_clears(m, k, a, b, nullptr);
    return ok;
}

} // namespace vykd
