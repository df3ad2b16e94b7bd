/*
 * Builds signed key blocks and two forms of certificate byte by byte, then checks how the library
 * unpacks them, verifies them and grants access from them. Fields writes the data part, Signed
 * appends a signature made by the test oracle, and Unpacked or UnpackedBlock hands the bytes to
 * the library and calls Unpack. Trust runs as a chain: the verifier key signs a block of server
 * keys, and a server key signs a certificate for a user. Unpacking does not check the signature,
 * so altered bytes can give a valid object that still fails verification. The tests share one set
 * of keys, and validity times are relative to the current clock.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "tests/crypto/GmpOracle.h"

using namespace VYKAPI;
using oracle::Bytes;

namespace {

// Little-endian field writer, independent of the library's buffers.
class Fields {
public:
    Fields& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // The low byte goes first, so the default header word 0x0102 is stored as 02 01. u32 builds on
    // this and writes its low half first.
    Fields& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Fields& u32(uint32_t v) {
        return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
    }
    Fields& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The length prefix is cut to 16 bits, so the content must stay below 65536 bytes for the
    // prefix to match it.
    Fields& block16(const Bytes& b) { return u16(static_cast<uint16_t>(b.size())).raw(b); }
    // The prefix counts UTF-16 units, not bytes: u"eu" is written as 02 00 65 00 75 00.
    Fields& wide(const std::u16string& s) {
        u16(static_cast<uint16_t>(s.size()));
        for (char16_t c : s) {
            u16(static_cast<uint16_t>(c));
        }
        return *this;
    }
    // Takes 10 bytes: the word at offset 0, the issue time at 2 and the expiry time at 6. The
    // tests that alter a byte at a fixed offset depend on these positions.
    Fields& header(uint32_t issue, uint32_t expire, uint16_t word = 0x0102) {
        return u16(word).u32(issue).u32(expire);
    }
    // The body is built first in its own Fields so that its length is known when the prefix is
    // written. An empty body gives a 4-byte section with length 0.
    Fields& section(uint16_t kind, const Fields& body) {
        return u16(kind).u16(static_cast<uint16_t>(body.bytes.size())).raw(body.bytes);
    }

    Bytes bytes;
};

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// Members are initialised in the order they are declared, so random must stay first: the
// initialiser of each key pair passes it to MakeKeyPair.
struct Keys {
    oracle::Random random{41};
    oracle::KeyPair verifier = oracle::MakeKeyPair(random);
    oracle::KeyPair server1 = oracle::MakeKeyPair(random);
    oracle::KeyPair server2 = oracle::MakeKeyPair(random);
    oracle::KeyPair user = oracle::MakeKeyPair(random);
    oracle::KeyPair stranger = oracle::MakeKeyPair(random);
};

// The keys are made on the first call and kept for the rest of the run, so a block signed in one
// helper can be checked against the same keys in another.
Keys& TheKeys() {
    static Keys keys;
    return keys;
}

// The signature follows the data directly, with no length or marker between them. The size of the
// data is therefore what GetSignedLength is expected to return.
Bytes Signed(const Bytes& data, const oracle::KeyPair& signer) {
    Bytes out = data;
    const Bytes signature = oracle::Sign(signer, data.data(), data.size(), TheKeys().random);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

// Goes through the encoded form, as the keys inside blocks and certificates do, rather than
// copying numbers from the oracle's key pair into the library's type.
ElGamal PublicKeyOf(const oracle::KeyPair& key) {
    const Bytes der = oracle::EncodeKey(key, false);
    return ElGamal(der.data(), der.size(), false);
}

// The block id sits at offset 10 and the key count at offset 12, followed by the length-prefixed
// keys. The issue time lies 10 seconds back and the expiry an hour ahead, so the block is current
// while the tests run. The pointers must not be null.
Fields BlockData(uint16_t blockId, const std::vector<const oracle::KeyPair*>& keys) {
    Fields f;
    f.header(Now() - 10, Now() + 3600).u16(blockId).u16(static_cast<uint16_t>(keys.size()));
    for (const auto* key : keys) {
        f.block16(oracle::EncodeKey(*key, false));
    }
    return f;
}

// Returns the block whether or not unpacking succeeded; callers learn the outcome from IsValid.
SmartPtr<AuthPubKeyBlock> UnpackedBlock(const Bytes& bytes) {
    SmartPtr<AuthPubKeyBlock> block =
        MakeRef<AuthPubKeyBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    block->Unpack();
    return block;
}

// The order of the keys matters to callers: server1 is at index 0 and server2 at index 1.
SmartPtr<AuthPubKeyBlock> ServerBlock() {
    Keys& k = TheKeys();
    return UnpackedBlock(Signed(BlockData(7, {&k.server1, &k.server2}).bytes, k.verifier));
}

// After the 10-byte header come the user id at offset 10, the community at 14, the trust level at
// 18 and the length-prefixed user key at 20. Only the expiry time is left to the caller, for the
// expiry tests.
Fields FirstFormData(uint32_t userId, uint32_t community, uint16_t trust, uint32_t expire) {
    Fields f;
    f.header(Now() - 5, expire).u32(userId).u32(community).u16(trust);
    f.block16(oracle::EncodeKey(TheKeys().user, false));
    return f;
}

template <class T> SmartPtr<T> Unpacked(const Bytes& bytes) {
    SmartPtr<T> object = MakeRef<T>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    object->Unpack();
    return object;
}

} // namespace

TEST(AuthPubKeyBlock, UnpacksAndVerifiesWithTheVerifierKeyOnly) {
    Keys& k = TheKeys();
    const Fields data = BlockData(7, {&k.server1, &k.server2});
    const Bytes bytes = Signed(data.bytes, k.verifier);
    SmartPtr<AuthPubKeyBlock> block = UnpackedBlock(bytes);
    ASSERT_TRUE(block->IsValid());
    EXPECT_EQ(block->GetSignedLength(), data.bytes.size());
    EXPECT_EQ(block->GetHeaderWord(), 0x0102);
    EXPECT_EQ(block->GetBlockId(), 7);
    ASSERT_EQ(block->GetKeys().size(), 2u);
    // The library's bytes may start with a zero byte in front of the number. One such byte is
    // dropped so that both sides hold the same digits.
    EXPECT_EQ(oracle::ToBytes(k.server2.y), [&] {
        ByteString y;
        block->GetKeys()[1].getY().toBytes(y);
        return Bytes(y.begin() + (y[0] == 0 ? 1 : 0), y.end());
    }());
    EXPECT_TRUE(block->VerifyWithKey(PublicKeyOf(k.verifier)));
    EXPECT_FALSE(block->VerifyWithKey(PublicKeyOf(k.server1)));
    EXPECT_FALSE(block->IsExpired(0));

    // One flipped bit anywhere, data or signature, and the block no longer verifies.
    for (size_t at : {size_t{0}, size_t{3}, size_t{12}, data.bytes.size() - 1, data.bytes.size(),
                      bytes.size() - 1}) {
        // Offset 0 is in the header word, 3 in the issue time and 12 in the key count, where 2
        // becomes 6. The last three are the final data byte and the two ends of the signature.
        Bytes tampered = bytes;
        tampered[at] ^= 0x04;
        SmartPtr<AuthPubKeyBlock> other = UnpackedBlock(tampered);
        // A flip may break the structure or only the signature, depending on where it falls.
        // Either outcome counts as a refusal, so the two checks are joined.
        EXPECT_FALSE(other->IsValid() && other->VerifyWithKey(PublicKeyOf(k.verifier))) << at;
    }
}

TEST(AuthPubKeyBlock, MalformedBlocksAreInvalid) {
    Keys& k = TheKeys();
    const Fields data = BlockData(7, {&k.server1});
    // No signature after the data fields.
    SmartPtr<AuthPubKeyBlock> unsigned_ = UnpackedBlock(data.bytes);
    EXPECT_FALSE(unsigned_->IsValid());
    // An invalid block counts as expired whatever the margin, even one that moves the comparison
    // far into the past.
    EXPECT_TRUE(unsigned_->IsExpired(-1000000));
    EXPECT_FALSE(unsigned_->VerifyWithKey(PublicKeyOf(k.verifier)));
    // Key count 0.
    Fields none;
    // Signed correctly, so the refusal can only come from the contents. The same holds for the bad
    // key below.
    none.header(Now(), Now() + 100).u16(1).u16(0);
    EXPECT_FALSE(UnpackedBlock(Signed(none.bytes, k.verifier))->IsValid());
    // A key that is not DER.
    Fields badKey;
    badKey.header(Now(), Now() + 100).u16(1).u16(1).block16({0x31, 0x00});
    EXPECT_FALSE(UnpackedBlock(Signed(badKey.bytes, k.verifier))->IsValid());

    // Truncations: inside the data fields the block is invalid; inside the signature it
    // unpacks but no longer verifies.
    const Bytes whole = Signed(data.bytes, k.verifier);
    // Every length inside the data is tried, then every ninth one in the signature. The full
    // length is left out because that block would verify.
    for (size_t length = 0; length < whole.size(); length += (length < data.bytes.size() ? 1 : 9)) {
        SmartPtr<AuthPubKeyBlock> cut = UnpackedBlock(Bytes(whole.begin(), whole.begin() + length));
        // A cut exactly at the end of the data belongs here too: the fields are complete, but no
        // signature byte is left.
        if (length <= data.bytes.size()) {
            EXPECT_FALSE(cut->IsValid()) << length;
        } else {
            EXPECT_TRUE(cut->IsValid()) << length;
            EXPECT_FALSE(cut->VerifyWithKey(PublicKeyOf(k.verifier))) << length;
        }
    }
}

TEST(AuthCertificate, UnpacksAndVerifiesWithAnyKeyOfTheBlock) {
    Keys& k = TheKeys();
    SmartPtr<AuthPubKeyBlock> block = ServerBlock();
    ASSERT_TRUE(block->IsValid());
    const uint32_t expire = Now() + 600;
    const Fields data = FirstFormData(1234, 55, 3, expire);
    // Signed by the block's second key: the first fails, the second is accepted.
    SmartPtr<AuthCertificate> cert = Unpacked<AuthCertificate>(Signed(data.bytes, k.server2));
    ASSERT_TRUE(cert->IsValid());
    EXPECT_EQ(cert->GetUserId(), 1234u);
    EXPECT_EQ(cert->GetCommunityId(), 55u);
    EXPECT_EQ(cert->GetTrustLevel(), 3);
    EXPECT_EQ(cert->GetExpireTime(), expire);
    EXPECT_EQ(cert->GetSignedLength(), data.bytes.size());
    EXPECT_TRUE(cert->GetPublicKey().isValid());
    EXPECT_FALSE(cert->GetPublicKey().isPrivate());
    EXPECT_FALSE(cert->Verify(block->GetKeys()[0]));
    EXPECT_TRUE(block->VerifyCertificate(cert));

    // Signed by a key outside the block; tampered; unsigned.
    EXPECT_FALSE(
        block->VerifyCertificate(Unpacked<AuthCertificate>(Signed(data.bytes, k.stranger))));
    Bytes tampered = Signed(data.bytes, k.server1);
    // Turns community 55 into 54. The field still parses, so the certificate stays valid and only
    // the signature check can refuse it.
    tampered[14] ^= 0x01; // the community id
    SmartPtr<AuthCertificate> forged = Unpacked<AuthCertificate>(tampered);
    EXPECT_TRUE(forged->IsValid());
    EXPECT_FALSE(block->VerifyCertificate(forged));
    SmartPtr<AuthCertificate> bare = Unpacked<AuthCertificate>(data.bytes);
    EXPECT_FALSE(bare->IsValid());
    EXPECT_FALSE(block->VerifyCertificate(bare));
    EXPECT_FALSE(block->VerifyCertificate(nullptr));
    // An invalid block vouches for nothing.
    SmartPtr<AuthPubKeyBlock> invalidBlock = UnpackedBlock(BlockData(7, {&k.server2}).bytes);
    EXPECT_FALSE(invalidBlock->VerifyCertificate(cert));

    // The certificate's key encrypts to the user: the user's private key (GMP) reads it.
    ElGamal userKey = cert->GetPublicKey();
    // The leading zero byte must survive the round trip; the comparison below would fail if it
    // were lost when the message is turned into a number and back.
    const uint8_t secret[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    SmartPtr<ByteBuffer> cipher = userKey.encrypt(secret, sizeof(secret));
    Bytes plain;
    ASSERT_TRUE(oracle::DecryptMessage(
        k.user, Bytes(cipher->GetData(), cipher->GetData() + cipher->GetSize()), plain));
    EXPECT_EQ(plain, Bytes(secret, secret + 8));
}

TEST(AuthCertificate, ExpiryUsesTheMargin) {
    Keys& k = TheKeys();
    SmartPtr<AuthCertificate> cert =
        Unpacked<AuthCertificate>(Signed(FirstFormData(1, 1, 1, Now() + 1000).bytes, k.server1));
    ASSERT_TRUE(cert->IsValid());
    // A positive margin moves the comparison time forward: with 1000 seconds left, 500 still falls
    // before the expiry time and 5000 falls after it.
    EXPECT_FALSE(cert->IsExpired(0));
    EXPECT_FALSE(cert->IsExpired(500));
    EXPECT_TRUE(cert->IsExpired(5000));
    SmartPtr<AuthCertificate> old =
        Unpacked<AuthCertificate>(Signed(FirstFormData(1, 1, 1, Now() - 1000).bytes, k.server1));
    EXPECT_TRUE(old->IsExpired(0));
    // A negative margin moves the comparison back: 5000 seconds ago lies before an expiry of 1000
    // seconds ago.
    EXPECT_FALSE(old->IsExpired(-5000)); // a server clock far behind ours
}

TEST(AuthCertificate, CheckAccessOfTheFirstForm) {
    Keys& k = TheKeys();
    SmartPtr<AuthCertificate> cert =
        Unpacked<AuthCertificate>(Signed(FirstFormData(1234, 55, 3, Now() + 100).bytes, k.server1));
    struct Case {
        uint32_t user;
        uint32_t community;
        uint16_t trust;
        bool granted;
    };
    // A user or community of 0 matches anyone, but the trust level is still compared. The
    // certificate holds level 3, so {0, 0, 3} is granted and {0, 0, 4} is not. A non-zero user or
    // community must match exactly, even when level 0 is asked for.
    const Case cases[] = {
        {0, 0, 3, true},      {0, 0, 4, false},     {1234, 55, 0, true}, {1234, 55, 3, true},
        {1235, 55, 0, false}, {1234, 56, 0, false}, {0, 55, 2, true},    {1234, 0, 4, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cert->CheckAccess(c.user, c.community, c.trust), c.granted)
            << c.user << "/" << c.community << "/" << c.trust;
    }
}

namespace {

// Holds six sections, matching the count after the header. They are out of numerical order, and
// kinds 9 and 42 are unknown, one with a body and one empty, so the reader must use the length
// prefix to reach the next section.
Fields SecondFormData() {
    Keys& k = TheKeys();
    Fields identity;
    identity.u32(4321).block16(oracle::EncodeKey(k.user, false)).wide(u"Driver\u00e9");
    // The byte 2 counts the memberships that follow: community 10 with trust 2 and community 20
    // with trust 5.
    identity.u8(2).u32(10).u16(2).u32(20).u16(5);
    identity.raw({0xAA, 0xBB, 0xCC}); // bytes this client does not read
    Fields unknown;
    unknown.u32(0xFFFFFFFF).u32(0xEEEEEEEE);
    Fields block;
    block.u32(77).block16({9, 8, 7});
    Fields strings;
    strings.wide(u"region").wide(u"eu");
    Fields values;
    values.u32(5).u32(500000);
    Fields f;
    f.header(Now() - 1, Now() + 900).u16(6);
    f.section(9, unknown).section(0, identity).section(1, block).section(2, strings);
    f.section(42, Fields()).section(3, values);
    return f;
}

} // namespace

TEST(Auth2Certificate, SectionsParseAndUnknownOnesAreSkipped) {
    Keys& k = TheKeys();
    SmartPtr<AuthPubKeyBlock> block = ServerBlock();
    const Fields data = SecondFormData();
    SmartPtr<Auth2Certificate> cert = Unpacked<Auth2Certificate>(Signed(data.bytes, k.server1));
    ASSERT_TRUE(cert->IsValid());
    EXPECT_EQ(cert->GetSignedLength(), data.bytes.size());
    EXPECT_EQ(cert->GetUserId(), 4321u);
    EXPECT_EQ(cert->GetUserName(), u"Driver\u00e9");
    EXPECT_TRUE(cert->GetPublicKey().isValid());
    EXPECT_EQ(cert->GetCommunities(), (std::map<uint32_t, uint16_t>{{10, 2}, {20, 5}}));
    // Stops the test here if the entry is absent, since at(77) below would throw.
    ASSERT_EQ(cert->GetDataBlocks().count(77), 1u);
    const SmartPtr<ByteBuffer>& blob = cert->GetDataBlocks().at(77);
    EXPECT_EQ(Bytes(blob->GetData(), blob->GetData() + blob->GetSize()), Bytes({9, 8, 7}));
    EXPECT_EQ(cert->GetStrings().at(u"region"), u"eu");
    EXPECT_EQ(cert->GetValues().at(5), 500000u);
    EXPECT_TRUE(block->VerifyCertificate(cert));

    Bytes tampered = Signed(data.bytes, k.server1);
    tampered[tampered.size() - 60] ^= 0x80; // inside the value section
    SmartPtr<Auth2Certificate> forged = Unpacked<Auth2Certificate>(tampered);
    ASSERT_TRUE(forged->IsValid());
    EXPECT_FALSE(block->VerifyCertificate(forged));
}

TEST(Auth2Certificate, MalformedSectionsAreInvalid) {
    Keys& k = TheKeys();
    // A section longer than everything after it, signature included.
    Fields overlong;
    overlong.header(Now(), Now() + 100).u16(1).u16(3).u16(200).u32(1);
    EXPECT_FALSE(Unpacked<Auth2Certificate>(Signed(overlong.bytes, k.server1))->IsValid());
    // A known section whose body is too short for its fields.
    Fields shortBody;
    // Holds the first u32 of a value pair but not the second. The signature follows directly, so
    // the read has to stop at the section's end and not take signature bytes for the value.
    shortBody.u32(1);
    Fields shortCert;
    shortCert.header(Now(), Now() + 100).u16(1).section(3, shortBody);
    EXPECT_FALSE(Unpacked<Auth2Certificate>(Signed(shortCert.bytes, k.server1))->IsValid());
    // An identity whose key is not DER.
    Fields badKey;
    badKey.u32(1).block16({0x30}).wide(u"x").u8(0);
    Fields badCert;
    badCert.header(Now(), Now() + 100).u16(1).section(0, badKey);
    EXPECT_FALSE(Unpacked<Auth2Certificate>(Signed(badCert.bytes, k.server1))->IsValid());
    // More sections announced than present; and no signature.
    Fields missing;
    missing.header(Now(), Now() + 100).u16(2).section(3, Fields().u32(1).u32(2));
    EXPECT_FALSE(Unpacked<Auth2Certificate>(missing.bytes)->IsValid());
    EXPECT_FALSE(Unpacked<Auth2Certificate>(SecondFormData().bytes)->IsValid());
}

TEST(Auth2Certificate, CheckAccessOfTheSecondForm) {
    Keys& k = TheKeys();
    SmartPtr<Auth2Certificate> cert =
        Unpacked<Auth2Certificate>(Signed(SecondFormData().bytes, k.server1));
    ASSERT_TRUE(cert->IsValid());
    struct Case {
        uint32_t user;
        uint32_t community;
        uint16_t trust;
        bool granted;
    };
    // Trust belongs to a community here: level 3 is refused for community 10, which has 2, while 5
    // is granted for community 20. With community 0 the highest level counts, so 5 passes and 6
    // fails. A community not listed, such as 30, is refused even at level 0.
    const Case cases[] = {
        {0, 0, 5, true},     {0, 0, 6, false},     {4321, 10, 2, true}, {4321, 10, 3, false},
        {4321, 20, 5, true}, {4321, 30, 0, false}, {1, 10, 0, false},   {0, 20, 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cert->CheckAccess(c.user, c.community, c.trust), c.granted)
            << c.user << "/" << c.community << "/" << c.trust;
    }
    // The base grants nothing.
    SmartPtr<AuthCertificateBase> base = MakeRef<AuthCertificateBase>(nullptr, 0);
    // Zero for user, community and trust is the least demanding request, so a refusal here covers
    // stricter ones as well.
    EXPECT_FALSE(base->CheckAccess(0, 0, 0));
}
