#include "servers/keys/ServerKey.h"

#include <sodium.h>

#include <algorithm>

#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/crypto/MD5.h"
#include "servers/keys/PublicGroup.h"

namespace vykd {

namespace {

// Keys that arrive in files are bounded like the library bounds keys from the wire.
constexpr size_t kMaxModulusBits = 8192;

class Mpz {
public:
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_t v;
};

void RandomBytes(uint8_t* out, size_t count) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    randombytes_buf(out, count);
}

// Uniform in [1, bound): 64 bits more than the bound, reduced, so the bias is
// below 2^-64.
void RandomBelow(mpz_t out, const mpz_t bound) {
    Mpz limit;
    mpz_sub_ui(limit.v, bound, 1);
    Bytes bytes((mpz_sizeinbase(bound, 2) + 7) / 8 + 8);
    RandomBytes(bytes.data(), bytes.size());
    mpz_import(out, bytes.size(), 1, 1, 1, 0, bytes.data());
    sodium_memzero(bytes.data(), bytes.size());
    mpz_mod(out, out, limit.v);
    mpz_add_ui(out, out, 1);
}

Bytes ToBytes(const mpz_t value) {
    size_t count = (mpz_sizeinbase(value, 2) + 7) / 8;
    Bytes out(mpz_sgn(value) == 0 ? 0 : count);
    if (!out.empty()) {
        mpz_export(out.data(), &count, 1, 1, 1, 0, value);
        out.resize(count);
    }
    return out;
}

// Exactly width bytes: left-padded, or only the last width bytes of a longer value,
// as the library writes ciphertext halves.
void AppendFixed(Bytes& out, const mpz_t value, size_t width) {
    Bytes bytes = ToBytes(value);
    if (bytes.size() > width) {
        out.insert(out.end(), bytes.end() - static_cast<ptrdiff_t>(width), bytes.end());
        return;
    }
    out.insert(out.end(), width - bytes.size(), 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendDerLength(Bytes& out, size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(length));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    }
}

void AppendDerInteger(Bytes& out, const mpz_t value) {
    Bytes content = ToBytes(value);
    // DER: a leading 0x00 keeps a value with its top bit set positive.
    if (content.empty() || (content[0] & 0x80)) {
        content.insert(content.begin(), 0);
    }
    out.push_back(0x02);
    AppendDerLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

Bytes EncodeDer(const mpz_t* const* values, size_t count) {
    Bytes body;
    for (size_t i = 0; i < count; ++i) {
        AppendDerInteger(body, *values[i]);
    }
    Bytes out{0x30};
    AppendDerLength(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads a DER length (short form, or long form with one or two bytes).
bool ReadDerLength(const uint8_t* data, size_t size, size_t& pos, size_t& length) {
    if (pos >= size) {
        return false;
    }
    uint8_t first = data[pos++];
    if (first < 0x80) {
        length = first;
        return true;
    }
    size_t count = first & 0x7F;
    if (count == 0 || count > 2 || size - pos < count) {
        return false;
    }
    length = 0;
    for (size_t i = 0; i < count; ++i) {
        length = (length << 8) | data[pos++];
    }
    return true;
}

bool ReadDerInteger(const uint8_t* data, size_t size, size_t& pos, mpz_t out) {
    size_t length = 0;
    if (pos >= size || data[pos++] != 0x02 || !ReadDerLength(data, size, pos, length) ||
        size - pos < length || length * 8 > kMaxModulusBits + 8) {
        return false;
    }
    mpz_import(out, length, 1, 1, 1, 0, data + pos);
    pos += length;
    return true;
}

} // namespace

ServerKey::ServerKey() {
    mpz_inits(mP, mQ, mG, mY, mX, nullptr);
}

ServerKey::~ServerKey() {
    // The private exponent is cleared before the memory is given back.
    if (mX->_mp_alloc > 0) {
        sodium_memzero(mX->_mp_d, static_cast<size_t>(mX->_mp_alloc) * sizeof(mp_limb_t));
    }
    mpz_clears(mP, mQ, mG, mY, mX, nullptr);
}

ServerKey::ServerKey(const ServerKey& other) : ServerKey() {
    *this = other;
}

ServerKey& ServerKey::operator=(const ServerKey& other) {
    if (this != &other) {
        mpz_set(mP, other.mP);
        mpz_set(mQ, other.mQ);
        mpz_set(mG, other.mG);
        mpz_set(mY, other.mY);
        mpz_set(mX, other.mX);
        mBlockSize = other.mBlockSize;
        mHalf = other.mHalf;
        mValid = other.mValid;
        mPrivate = other.mPrivate;
    }
    return *this;
}

void ServerKey::Derive() {
    mBlockSize = mpz_sizeinbase(mP, 2) / 8;
    mHalf = (mpz_sizeinbase(mQ, 2) + 7) / 8;
}

ServerKey ServerKey::Generate(bool fullLengthY) {
    ServerKey key;
    const PublicGroup& group = PublicGroup::Get();
    mpz_set(key.mP, group.P());
    mpz_set(key.mQ, group.Q());
    mpz_set(key.mG, group.G());
    key.Derive();
    const size_t pBytes = (mpz_sizeinbase(key.mP, 2) + 7) / 8;
    for (;;) {
        RandomBelow(key.mX, key.mQ);
        mpz_powm_sec(key.mY, key.mG, key.mX, key.mP);
        if (!fullLengthY || mpz_sizeinbase(key.mY, 2) == pBytes * 8 - 1) {
            break;
        }
    }
    key.mValid = true;
    key.mPrivate = true;
    return key;
}

bool ServerKey::LoadPrivate(const uint8_t* der, size_t length) {
    return Load(der, length, true);
}

bool ServerKey::LoadPublic(const uint8_t* der, size_t length) {
    return Load(der, length, false);
}

bool ServerKey::Load(const uint8_t* der, size_t length, bool withPrivate) {
    mValid = false;
    mPrivate = false;
    size_t pos = 0;
    size_t sequenceLength = 0;
    if (length < 2 || der[pos++] != 0x30 || !ReadDerLength(der, length, pos, sequenceLength)) {
        return false;
    }
    mpz_t* values[] = {&mP, &mQ, &mG, &mY, &mX};
    for (size_t i = 0; i < (withPrivate ? 5u : 4u); ++i) {
        if (!ReadDerInteger(der, length, pos, *values[i])) {
            return false;
        }
    }
    // The exponentiations below need an odd modulus and bases inside the group.
    if (mpz_cmp_ui(mP, 3) < 0 || mpz_even_p(mP) || mpz_cmp_ui(mQ, 2) < 0 ||
        mpz_cmp_ui(mG, 1) <= 0 || mpz_cmp(mG, mP) >= 0 || mpz_cmp_ui(mY, 1) <= 0 ||
        mpz_cmp(mY, mP) >= 0) {
        return false;
    }
    if (withPrivate) {
        if (mpz_sgn(mX) <= 0 || mpz_cmp(mX, mQ) >= 0) {
            return false;
        }
        Mpz check;
        mpz_powm_sec(check.v, mG, mX, mP);
        if (mpz_cmp(check.v, mY) != 0) {
            return false;
        }
    } else {
        mpz_set_ui(mX, 0);
    }
    Derive();
    mValid = mBlockSize >= 4;
    mPrivate = mValid && withPrivate;
    return mValid;
}

Bytes ServerKey::PublicDer() const {
    const mpz_t* values[] = {&mP, &mQ, &mG, &mY};
    return EncodeDer(values, 4);
}

Bytes ServerKey::PrivateDer() const {
    const mpz_t* values[] = {&mP, &mQ, &mG, &mY, &mX};
    return EncodeDer(values, 5);
}

Bytes ServerKey::Encrypt(const uint8_t* data, size_t length) const {
    if (!mValid) {
        return {};
    }
    const size_t n = mBlockSize;
    const size_t chunk = n - 3;
    const size_t blocks = (length + chunk - 1) / chunk;
    Bytes out(4);
    out.reserve(4 + 2 * n * blocks);
    VYKAPI::StoreLE32(out.data(), static_cast<uint32_t>(blocks));
    Mpz m, k, a, b;
    Bytes block(n - 1);
    for (size_t offset = 0; offset < length; offset += chunk) {
        // Zeros, the chunk, its length: below 2^(8(n-1)) and so below p.
        const size_t count = std::min(chunk, length - offset);
        std::fill(block.begin(), block.end(), 0);
        std::copy(data + offset, data + offset + count, block.end() - 1 - count);
        block.back() = static_cast<uint8_t>(count);
        mpz_import(m.v, block.size(), 1, 1, 1, 0, block.data());
        RandomBelow(k.v, mQ);
        mpz_powm_sec(a.v, mG, k.v, mP);
        mpz_powm_sec(b.v, mY, k.v, mP);
        mpz_mul(b.v, b.v, m.v);
        mpz_mod(b.v, b.v, mP);
        AppendFixed(out, a.v, n);
        AppendFixed(out, b.v, n);
    }
    sodium_memzero(block.data(), block.size());
    return out;
}

Bytes ServerKey::Sign(const uint8_t* data, size_t length) const {
    if (!IsPrivate()) {
        return {};
    }
    // With MD5's 128 bits below bitLength(q), the digest read big-endian is m.
    VYKAPI::MD5 md5;
    VYKAPI::ByteString digest = md5.digest(data, length);
    Mpz m, k, u, r, s;
    mpz_import(m.v, digest.size(), 1, 1, 1, 0, digest.data());
    do {
        // r = (g^k mod p + m) mod q; s = k - x r mod q, so g^s y^r = g^k.
        RandomBelow(k.v, mQ);
        mpz_powm_sec(u.v, mG, k.v, mP);
        mpz_add(r.v, u.v, m.v);
        mpz_mod(r.v, r.v, mQ);
    } while (mpz_sgn(r.v) == 0);
    mpz_mul(s.v, mX, r.v);
    mpz_sub(s.v, k.v, s.v);
    mpz_mod(s.v, s.v, mQ);
    Bytes out;
    out.reserve(2 * mHalf);
    AppendFixed(out, r.v, mHalf);
    AppendFixed(out, s.v, mHalf);
    return out;
}

bool ServerKey::Decrypt(const uint8_t* data, size_t length, Bytes& plain) const {
    plain.clear();
    if (!IsPrivate() || length < 4 || mBlockSize < 4) {
        return false;
    }
    const uint64_t blocks = VYKAPI::LoadLE32(data);
    const size_t n = mBlockSize;
    if ((length - 4) / (2 * n) < blocks) {
        return false;
    }
    Mpz a, b, t;
    const uint8_t* block = data + 4;
    for (uint64_t i = 0; i < blocks; ++i, block += 2 * n) {
        mpz_import(a.v, n, 1, 1, 1, 0, block);
        mpz_import(b.v, n, 1, 1, 1, 0, block + n);
        if (mpz_sgn(a.v) == 0 || mpz_cmp(a.v, mP) >= 0) {
            return false;
        }
        // M = b / a^x mod p.
        mpz_powm_sec(t.v, a.v, mX, mP);
        if (!mpz_invert(t.v, t.v, mP)) {
            return false;
        }
        mpz_mul(t.v, t.v, b.v);
        mpz_mod(t.v, t.v, mP);
        // The block is n - 1 bytes: zeros, the chunk, its length. Its integer form has
        // lost the leading zeros, the chunk's own included, so it is padded back first.
        Bytes value = ToBytes(t.v);
        if (value.empty() || value.size() > n - 1) {
            return false;
        }
        value.insert(value.begin(), n - 1 - value.size(), 0);
        // The last byte counts the data bytes before it; more than a block can carry
        // is not a block of ours.
        size_t count = value.back();
        if (count > n - 3) {
            return false;
        }
        plain.insert(plain.end(), value.end() - 1 - count, value.end() - 1);
    }
    return true;
}

} // namespace vykd
