/*
 * Checks the Blowfish cipher against fixed vectors and OpenSSL's BF_* functions, going from single
 * blocks through key handling to whole frames. A frame is a four-byte little-endian length, the
 * data and some padding, encrypted in CBC mode. Frame lays out that plaintext and OpenSslFrame
 * encrypts it, so expected ciphertexts come from OpenSSL and only the initial vector is taken from
 * the class. The define has to stand before the OpenSSL header, because OpenSSL 3 marks the BF_*
 * calls as deprecated.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "VYKAPI/crypto/Blowfish.h"
#include "tests/crypto/GmpOracle.h"

using VYKAPI::Blowfish;
using VYKAPI::ByteBuffer;
using VYKAPI::ByteString;
using VYKAPI::SmartPtr;

namespace {

// Reads two digits per step, so "4EF9" gives 0x4E, 0xF9. An odd last digit is dropped, since its
// partner is the terminator that ends the loop.
ByteString FromHex(const char* hex) {
    ByteString out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return out;
}

// Dereferences the pointer unchecked, so a null result has to be ruled out first. The copy
// outlives the buffer, which matters when the argument is a temporary.
ByteString Bytes(const SmartPtr<ByteBuffer>& buffer) {
    return ByteString(buffer->GetData(), buffer->GetData() + buffer->GetSize());
}

// The frame encrypted by OpenSSL's CBC with the same key and initial vector.
ByteString OpenSslFrame(const ByteString& key, const ByteString& frame) {
    BF_KEY schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    // BF_cbc_encrypt overwrites the vector with the last ciphertext block, so each call needs a
    // fresh one.
    unsigned char iv[8];
    Blowfish::buildInitialVector(iv);
    ByteString out(frame.size());
    // OpenSSL writes whole blocks even for a partial last one, so the frame size must be a
    // multiple of 8 or the output would run past its end.
    BF_cbc_encrypt(frame.data(), out.data(), static_cast<long>(frame.size()), &schedule, iv,
                   BF_ENCRYPT);
    return out;
}

// The announced length is independent of the data, which lets tests build frames that lie. With 5
// announced, five data bytes and a total of 16, the result is 05 00 00 00, the data, then seven
// zeros. The total must be at least 4, or total - 4 wraps.
ByteString Frame(uint32_t announced, const ByteString& data, size_t total) {
    ByteString frame(total, 0);
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<uint8_t>(announced >> (8 * i));
    }
    std::copy_n(data.begin(), std::min(data.size(), total - 4), frame.begin() + 4);
    return frame;
}

} // namespace

TEST(BlowfishBlock, PublishedTestVectors) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // The fifth and sixth rows swap key and plaintext and expect different ciphertexts, so
    // mixed-up arguments would show.
    const Vector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const auto& v : vectors) {
        Blowfish cipher;
        ASSERT_TRUE(cipher.setKey(FromHex(v.key)));
        const ByteString plain = FromHex(v.plain);
        uint8_t out[8];
        cipher.encryptBlock(plain.data(), out);
        EXPECT_EQ(ByteString(out, out + 8), FromHex(v.cipher)) << v.key;
        // Decrypts the block just produced, not the table's ciphertext, so the inverse is checked
        // even if the expectation above failed.
        uint8_t back[8];
        cipher.decryptBlock(out, back);
        EXPECT_EQ(ByteString(back, back + 8), plain) << v.key;
    }
}

// Blowfish repeats the key bytes cyclically over its 72-byte subkey array, so each length wraps at
// different places and is worth its own comparison.
TEST(BlowfishBlock, EveryKeyLengthAgreesWithOpenSsl) {
    oracle::Random random(21);
    for (size_t length = Blowfish::kMinKeyBytes; length <= Blowfish::kMaxKeyBytes; ++length) {
        const ByteString key = random.BytesOf(length);
        Blowfish cipher;
        ASSERT_TRUE(cipher.setKey(key));
        BF_KEY schedule;
        BF_set_key(&schedule, static_cast<int>(length), key.data());
        for (int i = 0; i < 4; ++i) {
            const ByteString block = random.BytesOf(8);
            uint8_t ours[8];
            uint8_t theirs[8];
            cipher.encryptBlock(block.data(), ours);
            BF_ecb_encrypt(block.data(), theirs, &schedule, BF_ENCRYPT);
            ASSERT_EQ(ByteString(ours, ours + 8), ByteString(theirs, theirs + 8)) << length;
        }
    }
}

TEST(BlowfishKey, AcceptedLengths) {
    Blowfish cipher;
    EXPECT_FALSE(cipher.isKeySet());
    // The missing key causes the null here, not the zero length: with a key set, empty data
    // encrypts to one block.
    EXPECT_TRUE(cipher.encrypt(nullptr, 0).IsNull());
    EXPECT_FALSE(cipher.setKey(ByteString(4, 1)));
    EXPECT_FALSE(cipher.setKey(ByteString(57, 1)));
    EXPECT_TRUE(cipher.setKey(ByteString(5, 1)));
    EXPECT_EQ(cipher.getKey(), ByteString(5, 1));
    EXPECT_TRUE(cipher.setKey(ByteString(56, 2)));
    EXPECT_TRUE(cipher.isKeySet());
    // A rejected key leaves the cipher without one.
    EXPECT_FALSE(cipher.setKey(ByteString(3, 1)));
    EXPECT_FALSE(cipher.isKeySet());
    // Sixteen bytes are a whole number of blocks, so the refused decrypt below can only be due to
    // the missing key.
    const uint8_t data[16] = {};
    EXPECT_TRUE(cipher.encrypt(data, 3).IsNull());
    EXPECT_TRUE(cipher.decrypt(data, 16).IsNull());

    EXPECT_FALSE(cipher.createRandomKey(4));
    EXPECT_FALSE(cipher.createRandomKey(57));
    ASSERT_TRUE(cipher.createRandomKey(16));
    Blowfish other;
    ASSERT_TRUE(other.createRandomKey(16));
    EXPECT_EQ(cipher.getKey().size(), 16u);
    // Two independent random 16-byte keys coincide with a chance of 2^-128.
    EXPECT_NE(cipher.getKey(), other.getKey());
}

TEST(BlowfishFrame, LayoutMatchesAnIndependentCbc) {
    oracle::Random random(22);
    const ByteString key = random.BytesOf(16);
    Blowfish cipher;
    ASSERT_TRUE(cipher.setKey(key));
    // Length -> ciphertext size: between 1 and 8 zero bytes of padding, never none.
    const std::pair<size_t, size_t> sizes[] = {{0, 8},   {3, 8},   {4, 16},  {5, 16},
                                               {11, 16}, {12, 24}, {13, 24}, {1000, 1008}};
    // The size is the next multiple of 8 strictly above length + 4: 3 gives 7 and so 8, while 4
    // gives 8 and so 16.
    for (const auto& [length, expectedSize] : sizes) {
        const ByteString data = random.BytesOf(length);
        SmartPtr<ByteBuffer> out = cipher.encrypt(data.data(), data.size());
        ASSERT_FALSE(out.IsNull());
        ASSERT_EQ(out->GetSize(), expectedSize) << length;
        EXPECT_EQ(Bytes(out),
                  OpenSslFrame(key, Frame(static_cast<uint32_t>(length), data, expectedSize)))
            << length;
    }
    // Four bytes: the second block is the encryption of an all-zero block chained on
    // the first, so decrypting it gives back the first ciphertext block.
    const uint8_t four[4] = {1, 2, 3, 4};
    // Header and data fill the first block exactly (4 + 4), which leaves the second to padding
    // alone.
    const ByteString out = Bytes(cipher.encrypt(four, 4));
    uint8_t chained[8];
    cipher.decryptBlock(out.data() + 8, chained);
    EXPECT_EQ(ByteString(chained, chained + 8), ByteString(out.begin(), out.begin() + 8));
}

TEST(BlowfishFrame, DecryptInvertsEncryptForEveryLength) {
    oracle::Random random(23);
    Blowfish sender;
    ASSERT_TRUE(sender.createRandomKey(20));
    Blowfish receiver;
    ASSERT_TRUE(receiver.setKey(sender.getKey()));
    // Lengths 0 to 69 meet every remainder modulo 8 and give frames of one to ten blocks.
    for (size_t length = 0; length < 70; ++length) {
        const ByteString data = random.BytesOf(length);
        SmartPtr<ByteBuffer> cipherText = sender.encrypt(data.data(), data.size());
        ASSERT_FALSE(cipherText.IsNull());
        SmartPtr<ByteBuffer> plain = receiver.decrypt(cipherText->GetData(), cipherText->GetSize());
        ASSERT_FALSE(plain.IsNull()) << length;
        EXPECT_EQ(Bytes(plain), data) << length;
    }
}

TEST(BlowfishFrame, MalformedCiphertextsAreRefused) {
    oracle::Random random(24);
    const ByteString key = random.BytesOf(8);
    Blowfish cipher;
    ASSERT_TRUE(cipher.setKey(key));
    const ByteString junk = random.BytesOf(64);
    EXPECT_TRUE(cipher.decrypt(junk.data(), 0).IsNull());
    EXPECT_TRUE(cipher.decrypt(junk.data(), 7).IsNull());
    EXPECT_TRUE(cipher.decrypt(junk.data(), 12).IsNull());

    struct Case {
        uint32_t announced;
        size_t total;
        bool accepted;
    };
    // A frame of T bytes may announce T - 12 to T - 4 bytes, and not less than 0: 4 to 12 for 16,
    // 0 to 4 for 8, 20 to 28 for 32. 0xFFFFFFFF plus the header size wraps to 3 in 32 bits, so a
    // bound on that sum would miss it.
    const Case cases[] = {
        {3, 16, false},          // padding longer than one block
        {4, 16, true},           // the shortest length a two-block frame may carry
        {12, 16, true},          // no room left for padding in the frame
        {13, 16, false},         // more than the ciphertext holds
        {0, 8, true},            // the empty frame
        {4, 8, true},            // one block filled
        {5, 8, false},           //
        {0x80000000u, 8, false}, // negative length field
        {0xFFFFFFFFu, 16, false},
        {20, 32, true},
        {19, 32, false},
    };
    for (const auto& c : cases) {
        // The data is as long as the whole frame, so Frame also fills the padding with random
        // bytes. The accepted rows thus show that decrypt does not insist on zero padding.
        const ByteString data = random.BytesOf(c.total);
        const ByteString cipherText = OpenSslFrame(key, Frame(c.announced, data, c.total));
        SmartPtr<ByteBuffer> plain = cipher.decrypt(cipherText.data(), cipherText.size());
        EXPECT_EQ(!plain.IsNull(), c.accepted) << c.announced << " in " << c.total;
        if (!plain.IsNull()) {
            EXPECT_EQ(Bytes(plain), ByteString(data.begin(), data.begin() + c.announced));
        }
    }
}
