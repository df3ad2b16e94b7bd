/*
 * Checks the MD5 class against fixed digests and against OpenSSL's results for random data. Each
 * test keeps one MD5 object for all its inputs, so state left over from one message would spoil
 * the digest of the next. The inputs go in whole through digest or in pieces through update,
 * closed by finish.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VYKAPI/crypto/MD5.h"
#include "tests/crypto/GmpOracle.h"

using VYKAPI::ByteString;
using VYKAPI::MD5;

namespace {

std::string Hex(const ByteString& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(MD5, Rfc1321TestSuite) {
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
         "7890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    MD5 md5;
    for (const auto& [text, expected] : suite) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        EXPECT_EQ(Hex(md5.digest(bytes, std::strlen(text))), expected) << '"' << text << '"';
        // finish leaves the object in the initial state, so the same input repeats.
        md5.update(bytes, std::strlen(text));
        EXPECT_EQ(Hex(md5.finish()), expected);
    }
}

TEST(MD5, PiecewiseUpdatesAgreeWithOpenSsl) {
    oracle::Random random(11);
    // The lengths lie around the edges of MD5's 64-byte block. Padding takes at least one byte
    // plus eight for the length, so 55 bytes still fit one block and 56 need a second; 119 and 120
    // repeat this one block later.
    const size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4097};
    MD5 md5;
    for (size_t length : lengths) {
        const oracle::Bytes data = random.BytesOf(length);
        size_t offset = 0;
        while (offset < length) { // random split points, empty pieces included
            // A piece has 0 to 69 bytes, so it can be longer than a block; an empty one leaves
            // offset alone and the loop draws again.
            const size_t piece = std::min<size_t>(length - offset, random.Word() % 70);
            md5.update(data.data() + offset, piece);
            offset += piece;
        }
        const ByteString ours = md5.finish();
        EXPECT_EQ(ours, oracle::Md5(data.data(), data.size())) << length;
    }
}
