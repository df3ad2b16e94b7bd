/*
 * Checks the Randomizer's stream by rebuilding it with OpenSSL's MD5 from the pool and counter
 * that the object reports. Further tests compare a copy with its source when both read the same
 * stretch, and two generators built one after the other.
 */
#include <gtest/gtest.h>

#include "VYKAPI/crypto/Randomizer.h"
#include "tests/crypto/GmpOracle.h"

using VYKAPI::ByteString;
using VYKAPI::Randomizer;

namespace {

ByteString Concat(const ByteString& a, const ByteString& b) {
    ByteString out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

ByteString LittleEndian64(uint64_t value) {
    ByteString out(8);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

} // namespace

TEST(Randomizer, OutputIsMd5OfPoolAndCounterAndSeedingChainsThePool) {
    Randomizer random;
    const ByteString pool = random.getPool();
    ASSERT_EQ(pool.size(), 16u);
    ByteString out(40);
    random.getBytes(out);
    ByteString expected;
    for (uint64_t counter = 0; counter < 3; ++counter) {
        // Each 16-byte block hashes the pool followed by the counter as eight little-endian bytes,
        // starting at 0. The 40 bytes asked for need three blocks, with 8 bytes of the last one
        // left out, hence the counter of 3.
        const ByteString input = Concat(pool, LittleEndian64(counter));
        const ByteString block = oracle::Md5(input.data(), input.size());
        expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.resize(40);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(random.getCounter(), 3u);

    const ByteString material = {1, 2, 3, 4, 5};
    random.seed(material);
    // Uses the pool read before getBytes, so this also shows that producing output leaves the pool
    // as it was.
    const ByteString chained = Concat(pool, material);
    EXPECT_EQ(random.getPool(), oracle::Md5(chained.data(), chained.size()));
}

TEST(Randomizer, PiecesOfTheStreamMatchOneRead) {
    Randomizer random;
    Randomizer copy = random; // a copy continues the same stream
    ByteString whole(53);
    copy.getBytes(whole);
    ByteString pieces;
    // The sizes add up to 53. 5 + 11 ends exactly on a 16-byte block, 16 takes a whole block, and
    // 1 and 20 begin or end inside one.
    for (size_t size : {5, 11, 16, 1, 20}) {
        ByteString piece(size);
        random.getBytes(piece);
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(pieces, whole);
}

TEST(Randomizer, GeneratorsBuiltTogetherDiffer) {
    // Built within the same millisecond: the seed counter and the operating system's
    // entropy keep their streams apart.
    Randomizer first;
    Randomizer second;
    EXPECT_NE(first.getPool(), second.getPool());
    ByteString a(32), b(32);
    first.getBytes(a);
    second.getBytes(b);
    EXPECT_NE(a, b);
}
