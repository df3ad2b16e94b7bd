#include "VYKAPI/crypto/Blowfish.h"

#include <cstring>

#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/core/SecureWipe.h"
#include "VYKAPI/crypto/BlowfishInitialTables.h"
#include "VYKAPI/crypto/Randomizer.h"

namespace VYKAPI {

namespace {

// The longest plaintext a frame can carry: its length field is read back as a signed
// 32-bit value, and the frame (length field and padding included) must fit in 32 bits.
constexpr size_t kMaxFrameData = 0x7FFFFFFFu - 12;

uint32_t loadBigEndian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void storeBigEndian(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

// The round function F over the four S-boxes; a free function so that it is inlined
// into the unrolled rounds.
inline uint32_t round(const uint32_t (*s)[256], uint32_t x) {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

} // namespace

void Blowfish::buildInitialVector(uint8_t out[kBlockSize]) {
    // Both ends of every connection must start each frame from the same eight bytes;
    // any fixed value serves. These are the top bytes of a small linear congruential
    // sequence started at the golden-ratio constant, computed here rather than kept
    // as a table of bytes.
    uint32_t state = 0x9E3779B9u;
    for (size_t i = 0; i < kBlockSize; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(state >> 24);
    }
}

Blowfish::Blowfish() {
    std::memcpy(mP, kBlowfishInitialTables, sizeof(mP));
    std::memcpy(mS, kBlowfishInitialTables + kPEntries, sizeof(mS));
    std::memcpy(mRoundKeys, mP, sizeof(mRoundKeys));
    std::memset(mChain, 0, sizeof(mChain));
}

Blowfish::~Blowfish() {
    wipeKey();
}

void Blowfish::wipeKey() {
    SecureWipe(mKey.data(), mKey.size());
    mKey.clear();
    SecureWipe(mS, sizeof(mS));
    SecureWipe(mP, sizeof(mP));
    SecureWipe(mRoundKeys, sizeof(mRoundKeys));
    SecureWipe(mChain, sizeof(mChain));
    mKeySet = false;
}

bool Blowfish::setKey(const uint8_t* key, size_t length) {
    if (length < kMinKeyBytes || length > kMaxKeyBytes) {
        mKeySet = false;
        return false;
    }
    // The old key's block may be given back when the new one is longer.
    SecureWipe(mKey.data(), mKey.size());
    mKey.assign(key, key + length);
    std::memcpy(mP, kBlowfishInitialTables, sizeof(mP));
    std::memcpy(mS, kBlowfishInitialTables + kPEntries, sizeof(mS));

    size_t next = 0;
    for (size_t i = 0; i < kPEntries; ++i) {
        uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word = (word << 8) | mKey[next];
            next = (next + 1) % length;
        }
        mP[i] ^= word;
    }
    // The round keys follow the P-array while it is replaced: each encryption of the
    // schedule uses the P-array as it stands at that moment.
    std::memcpy(mRoundKeys, mP, sizeof(mRoundKeys));
    uint32_t left = 0;
    uint32_t right = 0;
    for (size_t i = 0; i < kPEntries; i += 2) {
        encryptBlock(left, right);
        mP[i] = mRoundKeys[i] = left;
        mP[i + 1] = mRoundKeys[i + 1] = right;
    }
    std::memcpy(mRoundKeys, mP, sizeof(mRoundKeys));
    for (auto& box : mS) {
        for (size_t i = 0; i < 256; i += 2) {
            encryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    mKeySet = true;
    return true;
}

bool Blowfish::createRandomKey(size_t length) {
    if (length < kMinKeyBytes || length > kMaxKeyBytes) {
        mKeySet = false;
        return false;
    }
    ByteString key(length);
    Randomizer random;
    random.getBytes(key);
    const bool set = setKey(key);
    SecureWipe(key.data(), key.size());
    return set;
}

void Blowfish::encryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
#pragma GCC unroll 8
    for (size_t i = 0; i < kRounds; i += 2) {
        l ^= mRoundKeys[i];
        r ^= round(mS, l);
        r ^= mRoundKeys[i + 1];
        l ^= round(mS, r);
    }
    l ^= mRoundKeys[kRounds];
    r ^= mRoundKeys[kRounds + 1];
    left = r;
    right = l;
}

void Blowfish::decryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
#pragma GCC unroll 8
    for (size_t i = kRounds + 1; i > 1; i -= 2) {
        l ^= mRoundKeys[i];
        r ^= round(mS, l);
        r ^= mRoundKeys[i - 1];
        l ^= round(mS, r);
    }
    l ^= mRoundKeys[1];
    r ^= mRoundKeys[0];
    left = r;
    right = l;
}

void Blowfish::encryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const {
    uint32_t left = loadBigEndian(in);
    uint32_t right = loadBigEndian(in + 4);
    encryptBlock(left, right);
    storeBigEndian(out, left);
    storeBigEndian(out + 4, right);
}

void Blowfish::decryptBlock(const uint8_t in[kBlockSize], uint8_t out[kBlockSize]) const {
    uint32_t left = loadBigEndian(in);
    uint32_t right = loadBigEndian(in + 4);
    decryptBlock(left, right);
    storeBigEndian(out, left);
    storeBigEndian(out + 4, right);
}

SmartPtr<ByteBuffer> Blowfish::encrypt(const uint8_t* data, size_t length) {
    if (!mKeySet || length > kMaxFrameData) {
        return nullptr;
    }
    const size_t framed = length + 4;
    const size_t size = framed + (kBlockSize - framed % kBlockSize);
    uint8_t* out = ByteBuffer::AllocateBlock(static_cast<uint32_t>(size));
    StoreLE32(out, static_cast<uint32_t>(length));
    if (length > 0) {
        std::memcpy(out + 4, data, length);
    }
    std::memset(out + framed, 0, size - framed);

    // CBC in place, with the chain held in two words rather than bytes.
    buildInitialVector(mChain);
    uint32_t left = loadBigEndian(mChain);
    uint32_t right = loadBigEndian(mChain + 4);
    for (size_t offset = 0; offset < size; offset += kBlockSize) {
        uint8_t* block = out + offset;
        left ^= loadBigEndian(block);
        right ^= loadBigEndian(block + 4);
        encryptBlock(left, right);
        storeBigEndian(block, left);
        storeBigEndian(block + 4, right);
    }
    storeBigEndian(mChain, left);
    storeBigEndian(mChain + 4, right);
    return MakeRef<ByteBuffer>(out, static_cast<uint32_t>(size), true);
}

SmartPtr<ByteBuffer> Blowfish::decrypt(const uint8_t* data, size_t length) {
    if (!mKeySet || length == 0 || length % kBlockSize != 0 || length > 0xFFFFFFF8u) {
        return nullptr;
    }
    buildInitialVector(mChain);
    uint8_t plain[kBlockSize];
    decryptBlock(data, plain);
    for (size_t i = 0; i < kBlockSize; ++i) {
        plain[i] ^= mChain[i];
    }
    std::memcpy(mChain, data, kBlockSize);

    const int32_t announced = static_cast<int32_t>(LoadLE32(plain));
    if (announced < 0 || static_cast<size_t>(announced) > length - 4) {
        return nullptr;
    }
    // The padding is at most one block.
    if (length >= 13 && static_cast<size_t>(announced) < length - 12) {
        return nullptr;
    }
    const size_t total = static_cast<size_t>(announced);
    uint8_t* out = ByteBuffer::AllocateBlock(static_cast<uint32_t>(total));
    size_t written = total < 4 ? total : 4;
    std::memcpy(out, plain + 4, written);
    uint32_t chainLeft = loadBigEndian(mChain);
    uint32_t chainRight = loadBigEndian(mChain + 4);
    size_t offset = kBlockSize;
    // Whole blocks straight into the output, the chain held in two words.
    for (; total - written >= kBlockSize; offset += kBlockSize, written += kBlockSize) {
        const uint32_t cipherLeft = loadBigEndian(data + offset);
        const uint32_t cipherRight = loadBigEndian(data + offset + 4);
        uint32_t left = cipherLeft;
        uint32_t right = cipherRight;
        decryptBlock(left, right);
        storeBigEndian(out + written, left ^ chainLeft);
        storeBigEndian(out + written + 4, right ^ chainRight);
        chainLeft = cipherLeft;
        chainRight = cipherRight;
    }
    if (written < total) {
        uint32_t left = loadBigEndian(data + offset);
        uint32_t right = loadBigEndian(data + offset + 4);
        decryptBlock(left, right);
        storeBigEndian(plain, left ^ chainLeft);
        storeBigEndian(plain + 4, right ^ chainRight);
        std::memcpy(out + written, plain, total - written);
    }
    return MakeRef<ByteBuffer>(out, static_cast<uint32_t>(total), true);
}

} // namespace VYKAPI
