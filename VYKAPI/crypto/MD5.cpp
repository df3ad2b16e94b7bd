#include "VYKAPI/crypto/MD5.h"

#include <cstring>

#include "VYKAPI/buffers/LittleEndian.h"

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

// n must lie between 1 and 31, since n = 0 would shift a 32-bit value by 32, which C++ leaves
// undefined. The amounts in kShifts run from 4 to 23.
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

// One step of a round: a = b + ((a + f + word + constant) <<< shift). The steps form
// one chain through b, the value the step before produced; the sum is written so that
// everything not depending on b (a + word + constant) is ready before f is.
#define MD5_STEP(f, a, b, c, d, word, constant, shift)                                             \
    a = b + rotateLeft((a + (word) + (constant)) + (f), shift)

// The round-2 step with G(b, c, d) = (b & d) | (c & ~d) as the sum of its two disjoint
// parts, of which only b & d waits for b.
#define MD5_STEP_G(a, b, c, d, word, constant, shift)                                              \
    a = b + rotateLeft((a + (word) + (constant) + (c & ~d)) + (b & d), shift)

void MD5::processBlocks(const uint8_t* blocks, size_t count) {
    uint32_t stateA = mState[0];
    uint32_t stateB = mState[1];
    uint32_t stateC = mState[2];
    uint32_t stateD = mState[3];
    for (; count > 0; --count, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = LoadLE32(blocks + 4 * i);
        }
        uint32_t a = stateA;
        uint32_t b = stateB;
        uint32_t c = stateC;
        uint32_t d = stateD;
        // Each round in steps of four, so that the registers rotate by name instead of by
        // copying: round 1 reads the words in order, round 2 from 1 in steps of 5, round 3
        // from 5 in steps of 3, round 4 from 0 in steps of 7. The loops are unrolled so that
        // every word index is a constant. F is written in its equivalent form
        // d ^ (b & (c ^ d)), one operation shorter, and H as b ^ (c ^ d), whose inner
        // part does not wait for b.
#pragma GCC unroll 4
        for (int i = 0; i < 16; i += 4) {
            MD5_STEP(d ^ (b & (c ^ d)), a, b, c, d, x[i], kSineTable[i], kShifts[0][0]);
            MD5_STEP(c ^ (a & (b ^ c)), d, a, b, c, x[i + 1], kSineTable[i + 1], kShifts[0][1]);
            MD5_STEP(b ^ (d & (a ^ b)), c, d, a, b, x[i + 2], kSineTable[i + 2], kShifts[0][2]);
            MD5_STEP(a ^ (c & (d ^ a)), b, c, d, a, x[i + 3], kSineTable[i + 3], kShifts[0][3]);
        }
#pragma GCC unroll 4
        for (int i = 16; i < 32; i += 4) {
            MD5_STEP_G(a, b, c, d, x[(5 * i + 1) % 16], kSineTable[i], kShifts[1][0]);
            MD5_STEP_G(d, a, b, c, x[(5 * i + 6) % 16], kSineTable[i + 1], kShifts[1][1]);
            MD5_STEP_G(c, d, a, b, x[(5 * i + 11) % 16], kSineTable[i + 2], kShifts[1][2]);
            MD5_STEP_G(b, c, d, a, x[(5 * i + 16) % 16], kSineTable[i + 3], kShifts[1][3]);
        }
#pragma GCC unroll 4
        for (int i = 32; i < 48; i += 4) {
            MD5_STEP(b ^ (c ^ d), a, b, c, d, x[(3 * i + 5) % 16], kSineTable[i], kShifts[2][0]);
            MD5_STEP(a ^ (b ^ c), d, a, b, c, x[(3 * i + 8) % 16], kSineTable[i + 1],
                     kShifts[2][1]);
            MD5_STEP(d ^ (a ^ b), c, d, a, b, x[(3 * i + 11) % 16], kSineTable[i + 2],
                     kShifts[2][2]);
            MD5_STEP(c ^ (d ^ a), b, c, d, a, x[(3 * i + 14) % 16], kSineTable[i + 3],
                     kShifts[2][3]);
        }
#pragma GCC unroll 4
        for (int i = 48; i < 64; i += 4) {
            MD5_STEP(c ^ (b | ~d), a, b, c, d, x[(7 * i) % 16], kSineTable[i], kShifts[3][0]);
            MD5_STEP(b ^ (a | ~c), d, a, b, c, x[(7 * i + 7) % 16], kSineTable[i + 1],
                     kShifts[3][1]);
            MD5_STEP(a ^ (d | ~b), c, d, a, b, x[(7 * i + 14) % 16], kSineTable[i + 2],
                     kShifts[3][2]);
            MD5_STEP(d ^ (c | ~a), b, c, d, a, x[(7 * i + 21) % 16], kSineTable[i + 3],
                     kShifts[3][3]);
        }
        stateA += a;
        stateB += b;
        stateC += c;
        stateD += d;
    }
    mState[0] = stateA;
    mState[1] = stateB;
    mState[2] = stateC;
    mState[3] = stateD;
}

#undef MD5_STEP
#undef MD5_STEP_G

void MD5::update(const uint8_t* bytes, size_t length) {
    if (length == 0) {
        return;
    }
    // The fill level has to be read before mBitCount grows by the new bytes.
    size_t used = static_cast<size_t>((mBitCount / 8) % 64);
    mBitCount += static_cast<uint64_t>(length) * 8;
    if (used > 0) {
        // With 60 bytes waiting and 100 new ones, take is 4 and completes a block; of the 96 left,
        // 64 are processed directly and 32 are kept.
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(mBuffer + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        if (used < 64) {
            return;
        }
        processBlocks(mBuffer, 1);
    }
    const size_t whole = length / 64;
    processBlocks(bytes, whole);
    bytes += whole * 64;
    length -= whole * 64;
    if (length > 0) {
        std::memcpy(mBuffer, bytes, length);
    }
}

ByteString MD5::finish() {
    // Saved before the padding passes through update, which adds to mBitCount; the stored length
    // must cover the message alone.
    const uint64_t bitCount = mBitCount;
    const size_t used = static_cast<size_t>((bitCount / 8) % 64);
    // Padding plus the 8 length bytes must end on a block boundary. With used = 3 it is 53, and 3
    // + 53 + 8 = 64; with used = 60 it is 60, and the total is 128. The longest case, used = 56,
    // needs 64 + 8 = 72 bytes, the size of tail.
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    uint8_t tail[72] = {0x80};
    StoreLE64(tail + padding, bitCount);
    update(tail, padding + 8);
    ByteString out(kDigestSize);
    for (int i = 0; i < 4; ++i) {
        StoreLE32(out.data() + 4 * i, mState[i]);
    }
    reset();
    return out;
}

ByteString MD5::digest(const uint8_t* bytes, size_t length) {
    // Bytes already fed through update and not yet finished are part of this digest too.
    update(bytes, length);
    return finish();
}

} // namespace VYKAPI
