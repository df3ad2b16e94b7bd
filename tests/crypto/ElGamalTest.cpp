/*
 * Checks the library's ElGamal against a second implementation, the GMP-based oracle. The oracle
 * makes keys and encodes them as DER, the Load helpers read them back, and ciphertexts then cross
 * in both directions: one side encrypts, the other decrypts. Signatures are made by the oracle and
 * verified by the library. Numbers pass between the two as big-endian bytes, so a mistake shared
 * by the library's own encryptor and decryptor cannot hide. Tests share the lazily built TestKey
 * and WideKey, which they copy before changing, and seed their own generators, so they need no
 * particular order.
 */
#include <gtest/gtest.h>

#include "VYKAPI/crypto/ElGamal.h"
#include "tests/crypto/GmpOracle.h"

using oracle::Bytes;
using oracle::Mpz;
using VYKAPI::BigInteger;
using VYKAPI::ByteBuffer;
using VYKAPI::ByteString;
using VYKAPI::ElGamal;
using VYKAPI::SmartPtr;

namespace {

constexpr size_t kBlock = 256; // bytes per value of the 2048-bit group
// A block value is written in kBlock - 1 = 255 bytes: at least one zero byte, up to 253 data
// bytes, then the length byte. It stays below 2^2032 and so below the 2048-bit p, without which
// decryption could not recover it.
constexpr size_t kChunk = kBlock - 3;

// Built on the first call and kept for the whole run. It has a generator of its own, so the key is
// the same whichever test asks first.
const oracle::KeyPair& TestKey() {
    static oracle::Random random(31);
    static const oracle::KeyPair key = oracle::MakeKeyPair(random);
    return key;
}

// The flag passed to EncodeKey and the one passed to the constructor must agree, since a public
// encoding does not load as a private key. A failed load is not reported here; callers see it
// through isValid().
ElGamal LoadPrivate(const oracle::KeyPair& key = TestKey()) {
    const Bytes der = oracle::EncodeKey(key, true);
    return ElGamal(der.data(), der.size(), true);
}

ElGamal LoadPublic(const oracle::KeyPair& key = TestKey()) {
    const Bytes der = oracle::EncodeKey(key, false);
    return ElGamal(der.data(), der.size(), false);
}

::testing::AssertionResult Same(const BigInteger& ours, mpz_srcptr expected) {
    // Both sides are compared as numbers, not as byte strings, so leading zero bytes make no
    // difference. Returning an AssertionResult lets the failure be reported at the caller's line.
    ByteString bytes;
    ours.toBytes(bytes);
    Mpz value;
    oracle::FromBytes(value, bytes);
    if (mpz_cmp(value, expected) != 0) {
        return ::testing::AssertionFailure() << "values differ";
    }
    return ::testing::AssertionSuccess();
}

// The buffer is dereferenced unchecked, so it must not be null. Copying it out allows whole
// messages to be compared with ==.
Bytes Contents(const SmartPtr<ByteBuffer>& buffer) {
    return Bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize());
}

// A one-block ciphertext whose block value is m, made with GMP.
Bytes CipherOfValue(mpz_srcptr m, oracle::Random& random) {
    Mpz a, b;
    oracle::EncryptValue(TestKey(), m, a, b, random);
    // The block count, 1, as four little-endian bytes. The whole message is 4 + 2 * 256 = 516
    // bytes.
    Bytes out = {1, 0, 0, 0};
    // Padding to the fixed width matters: a value that happens to be short would otherwise shift
    // b, or the end of the message, away from its expected offset.
    for (const Bytes& part : {oracle::ToFixedBytes(a, kBlock), oracle::ToFixedBytes(b, kBlock)}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

} // namespace

// The other tests lean on these properties. GMP returns 0 for a composite, hence the comparisons
// with 0. With q prime, g^q = 1 leaves only q or 1 as the order of g.
TEST(ElGamalGroup, TheTestGroupIsWhatItClaims) {
    const oracle::Group& group = oracle::TestGroup();
    EXPECT_EQ(mpz_sizeinbase(group.p, 2), 2048u);
    EXPECT_EQ(mpz_sizeinbase(group.q, 2), 224u);
    EXPECT_NE(mpz_probab_prime_p(group.p, 30), 0);
    EXPECT_NE(mpz_probab_prime_p(group.q, 30), 0);
    Mpz order;
    mpz_powm(order, group.g, group.q, group.p);
    EXPECT_EQ(mpz_cmp_ui(order, 1), 0);
}

TEST(ElGamalKey, LoadsWithAndWithoutLeadingZeroBytes) {
    const oracle::KeyPair& key = TestKey();
    struct Form {
        bool canonical;
        int extraZeros;
    };
    // The same key is written in three ways and must give the same numbers. blockSize() must stay
    // 256 too, so it has to follow from the value of p and not from its encoded length.
    for (const Form form : {Form{true, 0}, Form{false, 0}, Form{true, 3}}) {
        for (bool withPrivate : {false, true}) {
            const Bytes der = oracle::EncodeKey(key, withPrivate, form.canonical, form.extraZeros);
            ElGamal loaded(der.data(), der.size(), withPrivate);
            ASSERT_TRUE(loaded.isValid());
            EXPECT_EQ(loaded.isPrivate(), withPrivate);
            EXPECT_TRUE(Same(loaded.getP(), key.p));
            EXPECT_TRUE(Same(loaded.getQ(), key.q));
            EXPECT_TRUE(Same(loaded.getG(), key.g));
            EXPECT_TRUE(Same(loaded.getY(), key.y));
            EXPECT_EQ(loaded.blockSize(), static_cast<int>(kBlock));
        }
    }
    // Bytes after the last INTEGER are ignored.
    Bytes trailing = oracle::EncodeKey(key, false);
    // A public encoding ends with its last INTEGER, so these two bytes lie beyond everything the
    // loader needs.
    trailing.insert(trailing.end(), {0xDE, 0xAD});
    EXPECT_TRUE(ElGamal(trailing.data(), trailing.size(), false).isValid());
}

TEST(ElGamalKey, MalformedEncodingsAreRefused) {
    const oracle::KeyPair& key = TestKey();
    const Bytes good = oracle::EncodeKey(key, false);
    ASSERT_EQ(good[0], 0x30);
    ASSERT_EQ(good[1], 0x82); // long form, two length bytes
    // The header is four bytes, tag, 0x82 and two length bytes, so the body starts at offset 4 and
    // good[4] is the tag of the first INTEGER.
    const Bytes body(good.begin() + 4, good.end());
    // Swaps the SEQUENCE header alone and leaves the body intact, so a refusal can come only from
    // the header.
    auto withSequenceHeader = [&](Bytes header) {
        header.insert(header.end(), body.begin(), body.end());
        return header;
    };
    struct Case {
        const char* name;
        Bytes der;
        bool accepted;
    };
    Bytes wrongIntegerTag = good;
    wrongIntegerTag[4] = 0x03;
    Bytes longIntegerLength = withSequenceHeader({0x30, 0x00});
    // The replacement header has two bytes, which puts the first INTEGER's tag at offset 2 and its
    // length byte at offset 3.
    longIntegerLength[3] = 0x83; // the first INTEGER claims three length bytes
    // The accepted cases show that the declared sequence length is not held against the body: 0x10
    // announces 16 bytes although p alone takes 256, and 0x1234 announces 4660. What counts is the
    // number of significant length bytes: 0x84 with two leading zeros has two and passes, 0x83
    // 0x01 0x00 0x00 has three and fails.
    const Case cases[] = {
        {"good", good, true},
        {"SET instead of SEQUENCE", withSequenceHeader({0x31, 0x82, 0x01, 0x00}), false},
        {"short-form sequence length", withSequenceHeader({0x30, 0x10}), true},
        {"zero length bytes skipped", withSequenceHeader({0x30, 0x84, 0x00, 0x00, 0x12, 0x34}),
         true},
        {"three significant length bytes", withSequenceHeader({0x30, 0x83, 0x01, 0x00, 0x00}),
         false},
        {"wrong INTEGER tag", wrongIntegerTag, false},
        {"INTEGER length of three bytes", longIntegerLength, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, so isValid() can reflect this load alone.
        ElGamal loaded;
        EXPECT_EQ(loaded.setPublicKey(c.der.data(), c.der.size()), c.accepted) << c.name;
        EXPECT_EQ(loaded.isValid(), c.accepted) << c.name;
    }
    // Every truncation fails, and a failed load clears the flags of an earlier key.
    ElGamal loaded = LoadPrivate();
    ASSERT_TRUE(loaded.isPrivate());
    // Stops one byte short of the full encoding. The first pass starts from the loaded private
    // key; the later ones check that no prefix brings a valid state back.
    for (size_t length = 0; length < good.size(); ++length) {
        ASSERT_FALSE(loaded.setPublicKey(good.data(), length)) << length;
        ASSERT_FALSE(loaded.isValid());
        ASSERT_FALSE(loaded.isPrivate());
    }
    // A public encoding is not a private key.
    EXPECT_FALSE(loaded.setPrivateKey(good.data(), good.size()));
}

TEST(ElGamalEncrypt, SizesAndGmpDecryptsOurCiphertexts) {
    oracle::Random random(32);
    ElGamal publicKey = LoadPublic();
    // Lengths around the chunk boundary: 0 gives no block, 1, 8 and 253 give one, 254 gives two
    // and 2 * 253 + 5 = 511 gives three, a message of 4 + 3 * 512 = 1540 bytes.
    const size_t lengths[] = {0, 1, 8, kChunk, kChunk + 1, 2 * kChunk + 5};
    for (size_t length : lengths) {
        Bytes data = random.BytesOf(length);
        if (length == 8) {
            // As a number the block loses its leading zeros, so only the length byte tells the
            // reader that this byte belongs to the data.
            data[0] = 0; // a session key whose first byte is zero
        }
        SmartPtr<ByteBuffer> cipher = publicKey.encrypt(data.data(), data.size());
        ASSERT_FALSE(cipher.IsNull());
        // Rounds up without a special case for empty data: (0 + 252) / 253 is 0.
        const size_t blocks = (length + kChunk - 1) / kChunk;
        ASSERT_EQ(cipher->GetSize(), 4 + 2 * kBlock * blocks) << length;
        const Bytes bytes = Contents(cipher);
        EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24,
                  static_cast<int>(blocks));
        Bytes plain;
        ASSERT_TRUE(oracle::DecryptMessage(TestKey(), bytes, plain)) << length;
        EXPECT_EQ(plain, data) << length;
    }
    // Without a key even empty data is refused, whereas a loaded key turns it into a bare
    // four-byte count.
    EXPECT_TRUE(ElGamal().encrypt(nullptr, 0).IsNull());
}

TEST(ElGamalDecrypt, InvertsGmpCiphertextsIncludingChunksThatStartWithZeros) {
    oracle::Random random(33);
    ElGamal privateKey = LoadPrivate();
    std::vector<Bytes> messages = {
        {}, {0x42}, random.BytesOf(kChunk), random.BytesOf(kChunk + 1), random.BytesOf(600)};
    Bytes sessionKey = random.BytesOf(8);
    // With two leading zeros, this message and its last six bytes give the same block except for
    // the length byte, 8 against 6.
    sessionKey[0] = 0;
    sessionKey[1] = 0;
    messages.push_back(sessionKey);
    messages.push_back(Bytes(kChunk, 0)); // the value of this block is just its length byte
    Bytes zeroLedSecondChunk = random.BytesOf(kChunk + 3);
    // The second chunk holds three bytes and starts with a zero. Dropping it would shorten the
    // message in the middle, not at its start.
    zeroLedSecondChunk[kChunk] = 0;
    messages.push_back(zeroLedSecondChunk);
    for (const Bytes& message : messages) {
        const Bytes cipher = oracle::EncryptMessage(TestKey(), message, random);
        SmartPtr<ByteBuffer> plain = privateKey.decrypt(cipher.data(), cipher.size());
        ASSERT_FALSE(plain.IsNull()) << message.size();
        EXPECT_EQ(Contents(plain), message) << message.size();
    }
    // And our own round trip, through the public half.
    ElGamal publicKey = LoadPublic();
    // Repeats the same messages with the library on both sides, once the loop above has shown the
    // decryptor to agree with GMP.
    for (const Bytes& message : messages) {
        SmartPtr<ByteBuffer> cipher = publicKey.encrypt(message.data(), message.size());
        SmartPtr<ByteBuffer> plain = privateKey.decrypt(cipher->GetData(), cipher->GetSize());
        ASSERT_FALSE(plain.IsNull());
        EXPECT_EQ(Contents(plain), message);
    }
}

TEST(ElGamalDecrypt, MalformedCiphertextsAreRefused) {
    oracle::Random random(34);
    ElGamal privateKey = LoadPrivate();
    const Bytes data = random.BytesOf(300); // two blocks
    const Bytes cipher = oracle::EncryptMessage(TestKey(), data, random);
    // 300 bytes split into 253 and 47, so the message is 4 + 2 * 512 = 1028 bytes.
    ASSERT_EQ(cipher.size(), 4 + 4 * kBlock);

    // Three bytes cannot hold the block count; one byte less than the whole message cuts the last
    // b short.
    EXPECT_TRUE(privateKey.decrypt(cipher.data(), 3).IsNull());
    EXPECT_TRUE(privateKey.decrypt(cipher.data(), cipher.size() - 1).IsNull());
    EXPECT_FALSE(privateKey.decrypt(cipher.data(), cipher.size()).IsNull());
    // Bytes after the last block are not read.
    Bytes longer = cipher;
    longer.push_back(0x55);
    EXPECT_FALSE(privateKey.decrypt(longer.data(), longer.size()).IsNull());

    // Block counts whose byte count would wrap in 32 bits.
    for (uint32_t count : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00800000u}) {
        // A block takes 512 bytes, so 0x00800000 blocks need 2^32 bytes, which is 0 in 32 bits. A
        // size check done in that width would find this message long enough. The count is written
        // little-endian, as the format has it.
        Bytes forged = cipher;
        for (int i = 0; i < 4; ++i) {
            forged[i] = static_cast<uint8_t>(count >> (8 * i));
        }
        EXPECT_TRUE(privateKey.decrypt(forged.data(), forged.size()).IsNull()) << count;
    }

    // A length byte above n - 3 fails; n - 3 itself is whole.
    for (unsigned length : {kChunk, kChunk + 1, size_t{255}}) {
        // A full-sized block of 255 bytes: a zero, 253 data bytes and the length byte. Announcing
        // 254 would claim the leading zero as data as well, and 255 would reach past the start of
        // the block.
        Bytes block(kBlock - 1, 0x11);
        block[0] = 0;
        block.back() = static_cast<uint8_t>(length);
        Mpz m;
        oracle::FromBytes(m, block);
        // The forged value is properly encrypted under the test key, so the length byte is what
        // decides the outcome.
        const Bytes forged = CipherOfValue(m, random);
        EXPECT_EQ(privateKey.decrypt(forged.data(), forged.size()).IsNull(), length > kChunk)
            << length;
    }

    // A public key cannot decrypt.
    ElGamal publicKey = LoadPublic();
    EXPECT_TRUE(publicKey.decrypt(cipher.data(), cipher.size()).IsNull());
}

TEST(ElGamalEncrypt, EmptyDataAndCopiesOfTheGenerator) {
    ElGamal key = LoadPrivate();
    SmartPtr<ByteBuffer> empty = key.encrypt(nullptr, 0);
    ASSERT_FALSE(empty.IsNull());
    // Empty data gives a count of zero and no blocks. It decrypts to an empty buffer, not a null
    // one, which keeps an empty message distinct from a failure.
    EXPECT_EQ(Contents(empty), Bytes({0, 0, 0, 0}));
    SmartPtr<ByteBuffer> plain = key.decrypt(empty->GetData(), empty->GetSize());
    ASSERT_FALSE(plain.IsNull());
    EXPECT_EQ(plain->GetSize(), 0u);

    // A copy carries the generator: both draw the same exponents.
    ElGamal copy = key;
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // Both objects must have drawn equally often since the copy was made. Each encrypts one block
    // here, so they stay in step.
    EXPECT_EQ(Contents(key.encrypt(data, 5)), Contents(copy.encrypt(data, 5)));
    // The next encryption uses fresh exponents.
    EXPECT_NE(Contents(key.encrypt(data, 5)), Contents(copy.encrypt(data, 6)));
}

TEST(ElGamalValues, BlockValuesAgreeWithGmp) {
    oracle::Random random(35);
    ElGamal key = LoadPrivate();
    Mpz m, a, b, decrypted;
    // At most 8 * 255 = 2040 bits, hence below the 2048-bit p. A value of p or more would come
    // back reduced mod p.
    random.Bits(m, 8 * (kBlock - 1));
    BigInteger ourA, ourB;
    const Bytes mBytes = oracle::ToBytes(m);
    ASSERT_TRUE(key.encryptValue(BigInteger(mBytes.data(), mBytes.size()), ourA, ourB));
    ByteString aBytes, bBytes;
    ourA.toBytes(aBytes);
    ourB.toBytes(bBytes);
    oracle::FromBytes(a, aBytes);
    oracle::FromBytes(b, bBytes);
    oracle::DecryptValue(TestKey(), a, b, decrypted);
    EXPECT_EQ(mpz_cmp(decrypted, m), 0);

    // The reverse direction: GMP encrypts the same m and the library has to recover it. The
    // ciphertext pair a and b is overwritten.
    oracle::EncryptValue(TestKey(), m, a, b, random);
    const Bytes gmpA = oracle::ToBytes(a);
    const Bytes gmpB = oracle::ToBytes(b);
    EXPECT_TRUE(Same(key.decryptValue(BigInteger(gmpA.data(), gmpA.size()),
                                      BigInteger(gmpB.data(), gmpB.size())),
                     m));
}

TEST(ElGamalVerify, IndependentSignaturesAreAcceptedAndAnyFlippedBitRefused) {
    oracle::Random random(36);
    ElGamal verifier = LoadPublic();
    const std::vector<Bytes> messages = {{}, {0x00}, random.BytesOf(64), random.BytesOf(1000)};
    for (const Bytes& message : messages) {
        const Bytes signature = oracle::Sign(TestKey(), message.data(), message.size(), random);
        // r and s take 28 bytes each, the width of the 224-bit q.
        ASSERT_EQ(signature.size(), 56u);
        EXPECT_TRUE(
            verifier.verify(message.data(), message.size(), signature.data(), signature.size()))
            << message.size();
    }
    const Bytes message = random.BytesOf(100);
    const Bytes signature = oracle::Sign(TestKey(), message.data(), message.size(), random);
    ASSERT_TRUE(
        verifier.verify(message.data(), message.size(), signature.data(), signature.size()));
    // Bytes 0, 3, up to 54 fall in both r (0 to 27) and s (28 to 55). As 3 and 8 share no factor,
    // the flipped bit moves through all eight positions.
    for (size_t byte = 0; byte < signature.size(); byte += 3) {
        Bytes flipped = signature;
        flipped[byte] ^= static_cast<uint8_t>(1u << (byte % 8));
        EXPECT_FALSE(
            verifier.verify(message.data(), message.size(), flipped.data(), flipped.size()))
            << "signature byte " << byte;
    }
    // The first, a middle and the last byte of the message, so a hash that skipped either end
    // would be noticed.
    for (size_t byte : {size_t{0}, size_t{50}, size_t{99}}) {
        Bytes flipped = message;
        flipped[byte] ^= 0x10;
        EXPECT_FALSE(
            verifier.verify(flipped.data(), flipped.size(), signature.data(), signature.size()))
            << "data byte " << byte;
    }
}

TEST(ElGamalVerify, WrongLengthZeroRAndOtherKeysAreRefused) {
    oracle::Random random(37);
    ElGamal verifier = LoadPublic();
    const Bytes message = {1, 2, 3};
    const Bytes signature = oracle::Sign(TestKey(), message.data(), message.size(), random);
    for (size_t length : {size_t{0}, size_t{55}, size_t{57}, size_t{112}}) {
        // Growing pads with zeros, so at 57 and 112 bytes the buffer still begins with the valid
        // signature and its length alone must get it refused.
        Bytes resized = signature;
        resized.resize(length);
        EXPECT_FALSE(verifier.verify(message.data(), message.size(), resized.data(), length));
    }
    Bytes zeroR = signature;
    // Clears the first 28 bytes, which are r, and leaves s as it was. A valid r lies between 1 and
    // q - 1.
    std::fill(zeroR.begin(), zeroR.begin() + 28, 0);
    EXPECT_FALSE(verifier.verify(message.data(), message.size(), zeroR.data(), zeroR.size()));
    const oracle::KeyPair other = oracle::MakeKeyPair(random);
    EXPECT_FALSE(LoadPublic(other).verify(message.data(), message.size(), signature.data(),
                                          signature.size()));
    EXPECT_FALSE(
        ElGamal().verify(message.data(), message.size(), signature.data(), signature.size()));
}

TEST(ElGamalVerify, HashToIntegerKeepsTheTopBitsForShortSubgroups) {
    oracle::Random random(38);
    const Bytes digest = random.BytesOf(16);
    // q of 224 bits takes the whole digest; q of 128 and 100 bits take its first
    // byteLength(q) bytes, keeping bitLength(q) - 1 bits.
    for (unsigned bits : {224u, 129u, 128u, 100u, 64u}) {
        // Works on a copy, because q is overwritten below and TestKey is shared. The new q is
        // 2^(bits-1) + 1, exactly `bits` long; it need not be prime, since hashToInteger is
        // checked here for its use of the length.
        oracle::KeyPair key = TestKey();
        mpz_set_ui(key.q, 0);
        mpz_setbit(key.q, bits - 1);
        mpz_add_ui(key.q, key.q, 1);
        ElGamal loaded = LoadPublic(key);
        ASSERT_TRUE(loaded.isValid());
        BigInteger m;
        ASSERT_TRUE(loaded.hashToInteger(ByteString(digest.begin(), digest.end()), m));
        Mpz expected;
        // The digest has 128 bits, so q of 224 or 129 bits takes it whole.
        if (8 * digest.size() < bits) {
            oracle::FromBytes(expected, digest);
        } else {
            const size_t bytes = (bits + 7) / 8;
            oracle::FromBytes(expected, digest.data(), bytes);
            // For 100 bits, 13 bytes are read and 104 - 100 + 1 = 5 bits dropped, leaving 99. For
            // 128 bits, 16 bytes lose one bit, leaving 127.
            mpz_tdiv_q_2exp(expected, expected, 8 * bytes - bits + 1);
        }
        EXPECT_TRUE(Same(m, expected)) << bits;
        // Being shorter than q in bits means m is below q, with no reduction needed.
        EXPECT_LT(m.bitLength(), static_cast<int>(bits));
    }
}

TEST(ElGamalKey, ModuliLongerThanTheBoundAreRefused) {
    oracle::KeyPair key = TestKey();
    // The longest permitted modulus and one bit more. p = 2^(bits-1) + 1 has exactly that length
    // and is odd; the first must load although p was not chosen to be prime.
    for (int bits : {ElGamal::kMaxModulusBits, ElGamal::kMaxModulusBits + 1}) {
        mpz_set_ui(key.p, 0);
        mpz_setbit(key.p, static_cast<unsigned long>(bits - 1));
        mpz_add_ui(key.p, key.p, 1);
        const Bytes der = oracle::EncodeKey(key, false);
        EXPECT_EQ(ElGamal(der.data(), der.size(), false).isValid(),
                  bits <= ElGamal::kMaxModulusBits)
            << bits;
    }
}

namespace {

// A key of 2088 bits (p = 2^2087 + 2829, prime): blocks of 261 bytes, chunks of 258,
// longer than the one length byte of a block carries. Only p matters for encryption;
// q is the test group's (used by signatures alone).
oracle::KeyPair MakeKeyOver(mpz_srcptr p, unsigned long seed) {
    oracle::KeyPair made;
    mpz_set(made.p, p);
    mpz_set(made.q, oracle::TestGroup().q);
    // Any g serves for encryption, because decryption relies on y = g^x alone: b divided by a^x is
    // m. So y must be computed after x is drawn.
    mpz_set_ui(made.g, 3);
    oracle::Random random(seed);
    random.Below(made.x, made.p);
    mpz_powm(made.y, made.g, made.x, made.p);
    return made;
}

const oracle::KeyPair& WideKey() {
    static const oracle::KeyPair key = [] {
        Mpz p;
        // 2^2087 plus a small term has 2088 bits, exactly 261 bytes. The modulus fills its bytes,
        // so what sets this key apart is the chunk size and not uneven bytes.
        mpz_ui_pow_ui(p, 2, 2087);
        mpz_add_ui(p, p, 2829);
        return MakeKeyOver(p, 41);
    }();
    return key;
}

} // namespace

TEST(ElGamalWideKey, TheKeyIsWhatItClaims) {
    EXPECT_NE(mpz_probab_prime_p(WideKey().p, 2), 0);
    EXPECT_EQ(mpz_sizeinbase(WideKey().p, 2), 2088u);
    EXPECT_EQ(LoadPublic(WideKey()).blockSize(), 261);
}

TEST(ElGamalWideKey, EncryptRefusesChunksLongerThanTheirLengthByte) {
    oracle::Random random(42);
    ElGamal publicKey = LoadPublic(WideKey());
    // In each case the first chunk exceeds 255 bytes: 256 and 258 are one chunk, 259 splits into
    // 258 and 1, and 600 into 258, 258 and 84.
    for (size_t length : {256u, 258u, 259u, 600u}) {
        const Bytes data = random.BytesOf(length);
        EXPECT_TRUE(publicKey.encrypt(data.data(), data.size()).IsNull()) << length;
    }
    // Up to 255 bytes fit one block and its length byte: GMP reads them back whole.
    for (size_t length : {0u, 1u, 255u}) {
        const Bytes data = random.BytesOf(length);
        SmartPtr<ByteBuffer> cipher = publicKey.encrypt(data.data(), data.size());
        ASSERT_FALSE(cipher.IsNull()) << length;
        Bytes plain;
        ASSERT_TRUE(oracle::DecryptMessage(WideKey(), Contents(cipher), plain)) << length;
        EXPECT_EQ(plain, data) << length;
        SmartPtr<ByteBuffer> ours =
            LoadPrivate(WideKey()).decrypt(cipher->GetData(), cipher->GetSize());
        ASSERT_FALSE(ours.IsNull()) << length;
        EXPECT_EQ(Contents(ours), data) << length;
    }
}

TEST(ElGamalWideKey, DecryptRefusesBlocksWhoseLengthByteWrapped) {
    // GMP's encryptor writes each chunk length as its low byte, as a careless sender
    // would: 600 bytes give three blocks announcing 2, 2 and 84 bytes.
    oracle::Random random(43);
    ElGamal privateKey = LoadPrivate(WideKey());
    // 256 bytes announce a length of 0, and 300 bytes split into 258 and 42, announcing 2 and 42.
    // Taking such lengths at their word would return a shortened message as if it were whole.
    for (size_t length : {256u, 300u, 600u}) {
        const Bytes data = random.BytesOf(length);
        const Bytes cipher = oracle::EncryptMessage(WideKey(), data, random);
        EXPECT_TRUE(privateKey.decrypt(cipher.data(), cipher.size()).IsNull()) << length;
    }
    // The counterpart: 200 fits the length byte, so the same key and the same encryptor give a
    // message that must be read.
    const Bytes data = random.BytesOf(200);
    const Bytes cipher = oracle::EncryptMessage(WideKey(), data, random);
    SmartPtr<ByteBuffer> plain = privateKey.decrypt(cipher.data(), cipher.size());
    ASSERT_FALSE(plain.IsNull());
    EXPECT_EQ(Contents(plain), data);
}

TEST(ElGamalEncrypt, AModulusOfUnevenBytesIsRefusedRatherThanCut) {
    // 2^2203 - 1 is prime with 2203 bits: n = 275 bytes hold only 2200 of them, so a
    // value written in its field would lose its top bits.
    Mpz p;
    mpz_ui_pow_ui(p, 2, 2203);
    mpz_sub_ui(p, p, 1);
    const oracle::KeyPair key = MakeKeyOver(p, 44);
    ElGamal publicKey = LoadPublic(key);
    // The key itself loads, so the null below comes from encrypt and not from a failed load.
    ASSERT_TRUE(publicKey.isValid());
    const uint8_t data[1] = {7};
    EXPECT_TRUE(publicKey.encrypt(data, 1).IsNull());
}

// Encryption in the public group takes its exponent mod q and raises g and y through
// tables of powers; every value must be the one the whole exponent gives.
namespace {

BigInteger FromMpz(mpz_srcptr value) {
    const Bytes bytes = oracle::ToBytes(value);
    return BigInteger(bytes.data(), bytes.size());
}

// Exponents that a draw gives (2047 bits, odd) and those around multiples of q.
std::vector<BigInteger> ExponentCases(const oracle::KeyPair& key, oracle::Random& random) {
    std::vector<BigInteger> cases;
    Mpz value;
    for (int i = 0; i < 4; ++i) {
        random.Bits(value, 2047);
        // Setting bit 2046 forces the full 2047 bits and setting bit 0 makes the number odd,
        // whatever was drawn.
        mpz_setbit(value, 2046);
        mpz_setbit(value, 0);
        cases.push_back(FromMpz(value));
    }
    // In the subgroup a multiple of q acts as exponent 0, giving a = 1 and b = m, and one more
    // acts as exponent 1, giving a = g and b = y * m. These are the edges where a reduced exponent
    // could go wrong.
    for (unsigned long multiple : {1ul, 2ul, 977ul}) {
        mpz_mul_ui(value, key.q, multiple);
        cases.push_back(FromMpz(value)); // k mod q = 0
        mpz_add_ui(value, value, 1);
        cases.push_back(FromMpz(value));
    }
    // The largest exponent that reduction mod q leaves unchanged; the 1 after it is the smallest
    // nonzero one.
    mpz_sub_ui(value, key.q, 1);
    cases.push_back(FromMpz(value));
    cases.push_back(BigInteger(1));
    return cases;
}

// (a, b) for exponent k in GMP, and with the library's whole-exponent modExp.
void ExpectWholeExponentValues(const ElGamal& ours, const oracle::KeyPair& key, const BigInteger& m,
                               const BigInteger& k) {
    BigInteger a, b;
    // Takes k from the caller instead of the key's generator, so that chosen edge cases can be
    // tried. A failed ASSERT leaves this helper only; the calling test goes on with its next
    // exponent.
    ASSERT_TRUE(ours.encryptWithExponent(m, k, a, b));

    Mpz gmpK, gmpM, gmpA, gmpB;
    ByteString bytes;
    k.toBytes(bytes);
    oracle::FromBytes(gmpK, bytes);
    m.toBytes(bytes);
    oracle::FromBytes(gmpM, bytes);
    // The reference uses k unreduced, and so holds for groups where reducing mod q would be wrong.
    mpz_powm(gmpA, key.g, gmpK, key.p);
    mpz_powm(gmpB, key.y, gmpK, key.p);
    mpz_mul(gmpB, gmpB, gmpM);
    mpz_mod(gmpB, gmpB, key.p);
    EXPECT_TRUE(Same(a, gmpA));
    EXPECT_TRUE(Same(b, gmpB));

    BigInteger reciprocal;
    // The reciprocal and the shift returned with it belong to this modulus and must be passed on
    // together.
    const int kBits = BigInteger::recip(reciprocal, ours.getP());
    BigInteger wholeA, shared, wholeB;
    BigInteger::modExp(wholeA, ours.getG(), k, ours.getP(), reciprocal, kBits);
    BigInteger::modExp(shared, ours.getY(), k, ours.getP(), reciprocal, kBits);
    BigInteger::modMulRecip(wholeB, shared, m, ours.getP(), reciprocal, kBits);
    EXPECT_EQ(a, wholeA);
    EXPECT_EQ(b, wholeB);
}

} // namespace

TEST(ElGamalShortExponents, PublicGroupValuesEqualTheWholeExponentsForManyKeys) {
    oracle::Random random(41);
    for (int keyIndex = 0; keyIndex < 6; ++keyIndex) {
        const oracle::KeyPair key = oracle::MakeKeyPair(random);
        const ElGamal ours = LoadPublic(key);
        // Without this the test could pass on the whole-exponent path and say nothing about the
        // reduced one.
        ASSERT_TRUE(ours.reducesExponents());
        Mpz m;
        random.Bits(m, 8 * (kBlock - 1));
        for (const BigInteger& k : ExponentCases(key, random)) {
            ExpectWholeExponentValues(ours, key, FromMpz(m), k);
        }
    }
}

TEST(ElGamalShortExponents, AKeyWhoseYIsOutsideTheSubgroupUsesTheWholeExponent) {
    // y = 2 is a public-group element whose order is not q: reducing mod q would give
    // other values.
    oracle::Random random(42);
    oracle::KeyPair key = oracle::MakeKeyPair(random);
    // Replaces y after the pair was made, so x no longer matches it. That does no harm here, as
    // encryption uses y and never x.
    mpz_set_ui(key.y, 2);
    Mpz check;
    mpz_powm(check, key.y, key.q, key.p);
    // Confirms the premise: y^q is not 1, so k and k mod q can give different powers of y.
    ASSERT_NE(mpz_cmp_ui(check, 1), 0);
    const ElGamal ours = LoadPublic(key);
    EXPECT_FALSE(ours.reducesExponents());
    Mpz m;
    random.Bits(m, 8 * (kBlock - 1));
    for (const BigInteger& k : ExponentCases(key, random)) {
        ExpectWholeExponentValues(ours, key, FromMpz(m), k);
    }
}

TEST(ElGamalShortExponents, AnotherGroupWithTheSameOrderUsesTheWholeExponent) {
    // The public group's p and q with another generator, of order p - 1 rather than q.
    oracle::Random random(43);
    oracle::KeyPair key = oracle::MakeKeyPair(random);
    mpz_set_ui(key.g, 5);
    // y is recomputed so that y = g^x holds for the new generator. With k = q, reduction would
    // give a = 1, while the whole exponent gives 5^q, which is not 1 for a generator of that
    // order.
    mpz_powm(key.y, key.g, key.x, key.p);
    const ElGamal ours = LoadPublic(key);
    EXPECT_FALSE(ours.reducesExponents());
    Mpz m;
    random.Bits(m, 8 * (kBlock - 1));
    for (const BigInteger& k : ExponentCases(key, random)) {
        ExpectWholeExponentValues(ours, key, FromMpz(m), k);
    }
}

TEST(ElGamalShortExponents, WholeCiphertextsEqualGmpsWithTheDrawnExponents) {
    // A copy draws the same exponents as its original, so the copy's draws are the
    // exponents the original's encryption used.
    oracle::Random random(44);
    for (int keyIndex = 0; keyIndex < 3; ++keyIndex) {
        const oracle::KeyPair key = oracle::MakeKeyPair(random);
        ElGamal ours = LoadPublic(key);
        // The copy must be made before the encryption, which advances the generator of the
        // original.
        ElGamal twin = ours;
        // 2 * 253 + 17 = 523 bytes make three blocks of 253, 253 and 17, hence the count of 3 in
        // the expected message.
        const Bytes data = random.BytesOf(2 * kChunk + 17);
        const SmartPtr<ByteBuffer> cipher = ours.encrypt(data.data(), data.size());
        ASSERT_TRUE(cipher);

        Bytes expected = {3, 0, 0, 0};
        for (size_t offset = 0; offset < data.size(); offset += kChunk) {
            const size_t take = std::min(kChunk, data.size() - offset);
            Bytes block(kBlock - 1, 0);
            // The chunk ends just before the length byte and zeros fill the front: 17 bytes start
            // at offset 255 - 1 - 17 = 237.
            std::copy(data.begin() + static_cast<long>(offset),
                      data.begin() + static_cast<long>(offset + take),
                      block.end() - 1 - static_cast<long>(take));
            block.back() = static_cast<uint8_t>(take);
            BigInteger k;
            // One draw per block, in block order. Drawing more or fewer would put the twin out of
            // step and make the later blocks differ.
            ASSERT_TRUE(twin.drawExponent(k));
            ByteString kBytes;
            k.toBytes(kBytes);
            EXPECT_LE(k.bitLength(), 2047);
            Mpz gmpK, m, a, b;
            oracle::FromBytes(gmpK, kBytes);
            oracle::FromBytes(m, block);
            mpz_powm(a, key.g, gmpK, key.p);
            mpz_powm(b, key.y, gmpK, key.p);
            mpz_mul(b, b, m);
            mpz_mod(b, b, key.p);
            for (const Bytes& part :
                 {oracle::ToFixedBytes(a, kBlock), oracle::ToFixedBytes(b, kBlock)}) {
                expected.insert(expected.end(), part.begin(), part.end());
            }
        }
        EXPECT_EQ(Contents(cipher), expected);
    }
}

TEST(ElGamalShortExponents, SignaturesWithSAboveQVerifyAsTheWholeExponentSays) {
    // s and s + q give the same g^s in the subgroup; the check must accept both, and
    // refuse both once r is off by one.
    oracle::Random random(45);
    const ElGamal ours = LoadPublic();
    const oracle::KeyPair& key = TestKey();
    const Bytes data = random.BytesOf(100);
    int tried = 0;
    for (int attempt = 0; attempt < 200 && tried < 4; ++attempt) {
        // The data stays the same, but the generator moves on with each signature, so s changes
        // from one attempt to the next.
        const Bytes signature = oracle::Sign(key, data.data(), data.size(), random);
        const size_t half = signature.size() / 2;
        Mpz s;
        oracle::FromBytes(s, signature.data() + half, half);
        mpz_add(s, s, key.q);
        // s + q has to fit the 28 bytes of its field. If it needs 225 bits, this signature cannot
        // be raised and another is tried.
        if (mpz_sizeinbase(s, 2) > 8 * half) {
            continue;
        }
        ++tried;
        Bytes raised(signature.begin(), signature.begin() + static_cast<long>(half));
        const Bytes sBytes = oracle::ToFixedBytes(s, half);
        raised.insert(raised.end(), sBytes.begin(), sBytes.end());
        EXPECT_TRUE(ours.verify(data.data(), data.size(), raised.data(), raised.size()));
        // The last byte of r, so flipping its lowest bit changes r by one while s + q stays as it
        // was.
        raised[half - 1] ^= 1;
        EXPECT_FALSE(ours.verify(data.data(), data.size(), raised.data(), raised.size()));
    }
    // Makes sure that the loop did its work: had too many signatures been skipped, the checks
    // above would have passed without being run.
    EXPECT_EQ(tried, 4);
}
