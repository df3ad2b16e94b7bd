#include "VYKAPI/crypto/ElGamal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/crypto/MD5.h"
#include "VYKAPI/crypto/PublicGroup.h"

namespace VYKAPI {

namespace {

constexpr uint8_t kSequenceTag = 0x30;
constexpr uint8_t kIntegerTag = 0x02;
// Bytes of each block that carry no data: the leading zero byte that keeps the value
// below p, and the trailing chunk-length byte; n - 1 bytes make up the block value.
constexpr int kBlockOverhead = 3;
// The chunk length travels in one byte: with a modulus above 2071 bits a full chunk
// (n - 3 bytes) would not fit, so such keys carry at most this much in one block.
constexpr size_t kMaxChunkLength = 0xFF;

// The subset of DER that keys use: one SEQUENCE header, then INTEGERs.
class DerReader {
public:
    DerReader(const uint8_t* data, size_t length) : mData(data), mLeft(length) {}

    bool sequenceHeader() {
        uint8_t tag = 0;
        uint8_t first = 0;
        if (!next(tag) || tag != kSequenceTag || !next(first)) {
            return false;
        }
        if (first < 0x80) {
            return true;
        }
        // Long form: leading zero length bytes are allowed, at most two others.
        int significant = 0;
        for (int i = 0; i < (first & 0x7F); ++i) {
            uint8_t lengthByte = 0;
            if (!next(lengthByte)) {
                return false;
            }
            if (significant > 0 || lengthByte != 0) {
                ++significant;
            }
        }
        return significant <= 2;
    }

    bool integer(BigInteger& out) {
        uint8_t tag = 0;
        uint8_t first = 0;
        if (!next(tag) || tag != kIntegerTag || !next(first)) {
            return false;
        }
        size_t length = first;
        if (first >= 0x80) {
            const int count = first & 0x7F;
            if (count < 1 || count > 2) {
                return false;
            }
            length = 0;
            for (int i = 0; i < count; ++i) {
                uint8_t lengthByte = 0;
                if (!next(lengthByte)) {
                    return false;
                }
                length = (length << 8) | lengthByte;
            }
        }
        if (length > mLeft) {
            return false;
        }
        out.fromBytes(mData, length);
        mData += length;
        mLeft -= length;
        return true;
    }

private:
    bool next(uint8_t& value) {
        if (mLeft == 0) {
            return false;
        }
        value = *mData++;
        --mLeft;
        return true;
    }

    const uint8_t* mData;
    size_t mLeft;
};

// Exactly n bytes, big-endian: left-padded with zeros, or the last n bytes when the
// byte form is longer (the extra sign byte).
void writeFixed(uint8_t* out, size_t n, const BigInteger& value) {
    ByteString bytes;
    value.toBytes(bytes);
    if (bytes.size() >= n) {
        std::memcpy(out, bytes.data() + bytes.size() - n, n);
    } else {
        const size_t pad = n - bytes.size();
        std::memset(out, 0, pad);
        std::memcpy(out + pad, bytes.data(), bytes.size());
    }
}

// Tables of powers are built for subgroups of at most this many bits (the public
// group's has 224); a key with a longer q, which no server makes, exponentiates as
// the whole exponent says.
constexpr int kMaxTableExponentBits = 512;

BigInteger FromHex(const char* hex) {
    ByteString bytes(std::strlen(hex) / 2);
    auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); };
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return BigInteger(bytes);
}

struct PublicGroup {
    PublicGroup()
        : p(FromHex(kPublicGroupPrimeHex)), q(FromHex(kPublicGroupOrderHex)), g(FromHex(kPublicGroupGeneratorHex)) {
        k = BigInteger::recip(reciprocal, p);
    }
    BigInteger p, q, g, reciprocal;
    int k = 0;
};

const PublicGroup& Group() {
    static const PublicGroup group;
    return group;
}

// g^(2^(4i)) for the exponents below q, built once per process on first use.
const std::vector<BigInteger>& GeneratorPowers() {
    static const std::vector<BigInteger> powers = [] {
        const PublicGroup& group = Group();
        std::vector<BigInteger> table;
        BigInteger::powerTable(table, group.g, group.p, group.reciprocal, group.k,
                               group.q.bitLength());
        return table;
    }();
    return powers;
}

} // namespace

struct ElGamal::PublicPowers {
    std::once_flag built;
    // y^(2^(4i)) for exponents of the signature's width; empty for keys with a
    // subgroup longer than the tables serve.
    std::vector<BigInteger> yPowers;
    bool yHasOrderQ = false;
};

ElGamal::ElGamal() = default;

ElGamal::ElGamal(const uint8_t* key, size_t length, bool isPrivateKey) {
    load(key, length, isPrivateKey);
}

bool ElGamal::setPrivateKey(const uint8_t* key, size_t length) {
    return load(key, length, true);
}

bool ElGamal::setPublicKey(const uint8_t* key, size_t length) {
    return load(key, length, false);
}

bool ElGamal::load(const uint8_t* key, size_t length, bool isPrivateKey) {
    mIsPrivate = false;
    mIsValid = false;
    if (key == nullptr) {
        return false;
    }
    try {
        DerReader reader(key, length);
        BigInteger p, q, g, y, x;
        if (!reader.sequenceHeader() || !reader.integer(p) || !reader.integer(q) ||
            !reader.integer(g) || !reader.integer(y)) {
            return false;
        }
        if (isPrivateKey && !reader.integer(x)) {
            return false;
        }
        if (p.bitLength() > kMaxModulusBits) {
            return false;
        }
        BigInteger reciprocal;
        const int k = BigInteger::recip(reciprocal, p);
        mP = p;
        mQ = q;
        mG = g;
        mY = y;
        mX = isPrivateKey ? x : BigInteger::ZERO;
        mReciprocal = reciprocal;
        mK = k;
        mBlockSize = p.bitLength() / 8;
        const PublicGroup& group = Group();
        mInPublicGroup = p == group.p && q == group.q && g == group.g;
        mPowers = std::make_shared<PublicPowers>();
    } catch (const ArithmeticException&) {
        return false; // p = 0 has no reciprocal; oversized values
    }
    mIsPrivate = isPrivateKey;
    mIsValid = true;
    return true;
}

void ElGamal::randomExponent(BigInteger& k) {
    const int bits = mP.bitLength() - 1;
    ByteString bytes(static_cast<size_t>((bits + 7) / 8));
    mGenerator.getBytes(bytes);
    if (bits % 8 != 0 && !bytes.empty()) {
        bytes[0] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    }
    k.fromBytes(bytes);
    k.setBit(0);
}

bool ElGamal::drawExponent(BigInteger& k) {
    if (!mIsValid) {
        return false;
    }
    const BigInteger pMinusOne = mP.sub(BigInteger::ONE);
    do {
        randomExponent(k);
    } while (k.gcd(pMinusOne) != BigInteger::ONE);
    return true;
}

const ElGamal::PublicPowers* ElGamal::publicPowers() const {
    if (!mPowers) {
        return nullptr;
    }
    PublicPowers& powers = *mPowers;
    std::call_once(powers.built, [this, &powers] {
        const int qBits = mQ.bitLength();
        if (qBits < 1 || qBits > kMaxTableExponentBits || qBits > mP.bitLength()) {
            return;
        }
        // Signatures carry r and s in byteLength(q) bytes each.
        BigInteger::powerTable(powers.yPowers, mY, mP, mReciprocal, mK, 8 * mQ.byteLength());
        if (mInPublicGroup) {
            BigInteger check;
            BigInteger::modExpTable(check, powers.yPowers, mQ, mP, mReciprocal, mK);
            powers.yHasOrderQ = check == BigInteger::ONE;
        }
    });
    return &powers;
}

bool ElGamal::reducesExponents() const {
    if (!mIsValid || !mInPublicGroup) {
        return false;
    }
    const PublicPowers* powers = publicPowers();
    return powers != nullptr && powers->yHasOrderQ;
}

void ElGamal::powerOfG(BigInteger& r, const BigInteger& exp) const {
    if (mInPublicGroup) {
        const std::vector<BigInteger>& powers = GeneratorPowers();
        if (!exp.isNegative() &&
            exp.bitLength() <= BigInteger::kPowerDigitBits * static_cast<int>(powers.size())) {
            BigInteger::modExpTable(r, powers, exp, mP, mReciprocal, mK);
            return;
        }
    }
    BigInteger::modExp(r, mG, exp, mP, mReciprocal, mK);
}

void ElGamal::powerOfY(BigInteger& r, const BigInteger& exp) const {
    const PublicPowers* powers = publicPowers();
    if (powers != nullptr && !exp.isNegative() &&
        exp.bitLength() <= BigInteger::kPowerDigitBits * static_cast<int>(powers->yPowers.size())) {
        BigInteger::modExpTable(r, powers->yPowers, exp, mP, mReciprocal, mK);
    } else {
        BigInteger::modExp(r, mY, exp, mP, mReciprocal, mK);
    }
}

bool ElGamal::encryptWithExponent(const BigInteger& m, const BigInteger& k, BigInteger& a,
                                  BigInteger& b) const {
    if (!mIsValid) {
        return false;
    }
    try {
        BigInteger shared;
        if (reducesExponents()) {
            BigInteger reduced;
            BigInteger::mod(reduced, k, mQ);
            powerOfG(a, reduced);
            powerOfY(shared, reduced);
        } else {
            BigInteger::modExp(a, mG, k, mP, mReciprocal, mK);
            BigInteger::modExp(shared, mY, k, mP, mReciprocal, mK);
        }
        BigInteger::modMulRecip(b, shared, m, mP, mReciprocal, mK);
    } catch (const ArithmeticException&) {
        return false;
    }
    return true;
}

bool ElGamal::encryptValue(const BigInteger& m, BigInteger& a, BigInteger& b) {
    BigInteger k;
    try {
        if (!drawExponent(k)) {
            return false;
        }
    } catch (const ArithmeticException&) {
        return false;
    }
    return encryptWithExponent(m, k, a, b);
}

BigInteger ElGamal::decryptValue(const BigInteger& a, const BigInteger& b) const {
    BigInteger shared;
    BigInteger::modExp(shared, a, mX, mP, mReciprocal, mK);
    BigInteger inverse;
    BigInteger::inverseModN(inverse, shared, mP);
    // A field of n bytes can hold a value at or above p; reduce it before the
    // Barrett product, which expects operands below p.
    BigInteger reduced;
    BigInteger::mod(reduced, b, mP);
    BigInteger m;
    BigInteger::modMulRecip(m, reduced, inverse, mP, mReciprocal, mK);
    return m;
}

SmartPtr<ByteBuffer> ElGamal::encrypt(const uint8_t* data, size_t length) {
    const int chunk = mBlockSize - kBlockOverhead;
    // A modulus shorter than four bytes leaves no room for data in a block. One whose
    // bit length is not a multiple of 8 gives values of up to 8n + 7 bits, which their
    // n-byte fields would cut: refused rather than sent corrupted.
    if (!mIsValid || chunk < 1 || mP.bitLength() > 8 * mBlockSize) {
        return nullptr;
    }
    const size_t n = static_cast<size_t>(mBlockSize);
    // Never wrap a chunk length in its byte (the data would be lost without a sign).
    if (std::min(length, static_cast<size_t>(chunk)) > kMaxChunkLength) {
        return nullptr;
    }
    const uint64_t blocks = (length + static_cast<size_t>(chunk) - 1) / static_cast<size_t>(chunk);
    const uint64_t size = kCountBytes + 2 * n * blocks;
    if (blocks > 0xFFFFFFFFu || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    uint8_t* out = ByteBuffer::AllocateBlock(static_cast<uint32_t>(size));
    StoreLE32(out, static_cast<uint32_t>(blocks));
    ByteString block(n - 1);
    BigInteger m, a, b;
    uint8_t* field = out + kCountBytes;
    for (size_t offset = 0; offset < length; offset += static_cast<size_t>(chunk)) {
        const size_t take = length - offset < static_cast<size_t>(chunk) ? length - offset : chunk;
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data() + (n - 2 - take), data + offset, take);
        block[n - 2] = static_cast<uint8_t>(take);
        m.fromBytes(block);
        if (!encryptValue(m, a, b)) {
            ByteBuffer::FreeBlock(out);
            return nullptr;
        }
        writeFixed(field, n, a);
        writeFixed(field + n, n, b);
        field += 2 * n;
    }
    return MakeRef<ByteBuffer>(out, static_cast<uint32_t>(size), true);
}

SmartPtr<ByteBuffer> ElGamal::decrypt(const uint8_t* data, size_t length) const {
    const int chunk = mBlockSize - kBlockOverhead;
    if (!mIsPrivate || chunk < 1 || data == nullptr || length < kCountBytes) {
        return nullptr;
    }
    const uint32_t blocks = LoadLE32(data);
    const uint64_t n = static_cast<uint64_t>(mBlockSize);
    // In 64 bits: a block count near 2^31 must not wrap to a small byte count.
    if (static_cast<uint64_t>(length) - kCountBytes < 2 * n * blocks) {
        return nullptr;
    }
    // With chunks longer than their length byte carries, every block but the last
    // would need such a length: only a single block can be whole.
    const bool wideChunks = static_cast<size_t>(chunk) > kMaxChunkLength;
    if (wideChunks && blocks > 1) {
        return nullptr;
    }
    ByteString plain;
    plain.reserve(static_cast<size_t>(blocks) * static_cast<size_t>(chunk));
    ByteString value;
    BigInteger a, b;
    const uint8_t* field = data + kCountBytes;
    try {
        for (uint32_t i = 0; i < blocks; ++i) {
            a.fromBytes(field, n);
            b.fromBytes(field + n, n);
            field += 2 * n;
            decryptValue(a, b).toBytes(value);
            // The value drops the block's leading zero bytes (a chunk may itself begin
            // with zeros); read it as the n - 1 byte block it was made from.
            if (value.size() < n - 1) {
                value.insert(value.begin(), (n - 1) - value.size(), 0);
            }
            const size_t announced = value.back();
            if (announced > static_cast<size_t>(chunk)) {
                return nullptr;
            }
            const auto end = value.end() - 1;
            const auto begin = end - static_cast<std::ptrdiff_t>(announced);
            // A block made with a wrapped length holds data before what it announces.
            if (wideChunks &&
                std::any_of(value.begin(), begin, [](uint8_t byte) { return byte != 0; })) {
                return nullptr;
            }
            plain.insert(plain.end(), begin, end);
        }
    } catch (const ArithmeticException&) {
        return nullptr;
    }
    return MakeRef<ByteBuffer>(plain.data(), static_cast<uint32_t>(plain.size()));
}

bool ElGamal::hashToInteger(const ByteString& digest, BigInteger& m) const {
    const int qBits = mQ.bitLength();
    if (8 * static_cast<int64_t>(digest.size()) < qBits) {
        m.fromBytes(digest);
        return true;
    }
    const int qBytes = mQ.byteLength();
    if (digest.size() < static_cast<size_t>(qBytes)) {
        return false;
    }
    m.fromBytes(digest.data(), static_cast<size_t>(qBytes));
    m.shiftRight(8 * qBytes - qBits + 1);
    return true;
}

bool ElGamal::verify(const uint8_t* data, size_t length, const uint8_t* signature,
                     size_t signatureLength) const {
    if (!mIsValid || signature == nullptr) {
        return false;
    }
    const size_t half = static_cast<size_t>(mQ.byteLength());
    if (signatureLength != 2 * half) {
        return false;
    }
    try {
        MD5 md5;
        const ByteString digest = md5.digest(data, length);
        BigInteger m;
        if (!hashToInteger(digest, m)) {
            return false;
        }
        const BigInteger r(signature, half);
        const BigInteger s(signature + half, half);
        if (r.isZero()) {
            return false;
        }
        BigInteger gs, yr, product, sum, v;
        if (mInPublicGroup) {
            BigInteger reduced; // g has order q
            BigInteger::mod(reduced, s, mQ);
            powerOfG(gs, reduced);
        } else {
            BigInteger::modExp(gs, mG, s, mP, mReciprocal, mK);
        }
        powerOfY(yr, r);
        BigInteger::modMulRecip(product, gs, yr, mP, mReciprocal, mK);
        BigInteger::add(sum, product, m);
        BigInteger::mod(v, sum, mQ);
        return v == r;
    } catch (const ArithmeticException&) {
        return false;
    }
}

} // namespace VYKAPI
