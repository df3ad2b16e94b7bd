#include "VYKAPI/crypto/MD5.h"

#include <cstring>

namespace VYKAPI {

namespace {

// floor(2^32 * |sin(i + 1)|), the additive constants of RFC 1321.
constexpr uint32_t kSineTable[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

// Rotation amounts of the four rounds, four per round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t rotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

MD5::MD5() {
    reset();
}

void MD5::reset() {
    mState[0] = 0x67452301;
    mState[1] = 0xEFCDAB89;
    mState[2] = 0x98BADCFE;
    mState[3] = 0x10325476;
    mBitCount = 0;
}

void MD5::processBlock(const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<uint32_t>(block[4 * i + 3]) << 24;
    }
    uint32_t a = mState[0];
    uint32_t b = mState[1];
    uint32_t c = mState[2];
    uint32_t d = mState[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const uint32_t rotated = rotateLeft(a + f + x[k] + kSineTable[i], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

void MD5::update(const uint8_t* bytes, size_t length) {
    if (length == 0) {
        return;
    }
    size_t used = static_cast<size_t>((mBitCount / 8) % 64);
    mBitCount += static_cast<uint64_t>(length) * 8;
    if (used > 0) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(mBuffer + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        if (used < 64) {
            return;
        }
        processBlock(mBuffer);
    }
    while (length >= 64) {
        processBlock(bytes);
        bytes += 64;
        length -= 64;
    }
    if (length > 0) {
        std::memcpy(mBuffer, bytes, length);
    }
}

ByteString MD5::finish() {
    const uint64_t bitCount = mBitCount;
    const size_t used = static_cast<size_t>((bitCount / 8) % 64);
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    uint8_t tail[72] = {0x80};
    for (int i = 0; i < 8; ++i) {
        tail[padding + i] = static_cast<uint8_t>(bitCount >> (8 * i));
    }
    update(tail, padding + 8);
    ByteString out(kDigestSize);
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<uint8_t>(mState[i / 4] >> (8 * (i % 4)));
    }
    reset();
    return out;
}

ByteString MD5::digest(const uint8_t* bytes, size_t length) {
    update(bytes, length);
    return finish();
}

} // namespace VYKAPI
