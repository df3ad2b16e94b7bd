// The daemon's GMP key code against the client library's independent ElGamal,
// certificate and key-block readers: what one side writes the other must accept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "servers/keys/CertificateIssuer.h"
#include "servers/keys/KeyFolder.h"
#include "servers/keys/ServerKey.h"
#include "servers/platform/SecureFile.h"

namespace {

using vykd::Bytes;
using vykd::KeyFolder;
using vykd::ServerKey;

// Passes only the public half, as DER, so the library's key has nothing but what a client would
// get.
VYKAPI::ElGamal PublicOf(const ServerKey& key) {
    Bytes der = key.PublicDer();
    return VYKAPI::ElGamal(der.data(), der.size(), false);
}

TEST(ServerKeyTest, KeysLoadInTheLibraryAndSignaturesVerify) {
    ServerKey key = ServerKey::Generate(true);
    Bytes publicDer = key.PublicDer();
    // Always the same size: INTEGERs of 257, 29, 257 (the group's g has its top bit
    // set) and 256 bytes.
    EXPECT_EQ(publicDer.size(), 817u);
    VYKAPI::ElGamal library = PublicOf(key);
    ASSERT_TRUE(library.isValid());
    Bytes privateDer = key.PrivateDer();
    VYKAPI::ElGamal libraryPrivate(privateDer.data(), privateDer.size(), true);
    EXPECT_TRUE(libraryPrivate.isPrivate());

    // Covers empty data, a single byte and data much longer than a key. The signature stays at 56
    // bytes for each length.
    for (size_t length : {0u, 1u, 100u, 5000u}) {
        Bytes data(length, 0x5A);
        Bytes signature = key.Sign(data);
        ASSERT_EQ(signature.size(), 56u);
        EXPECT_TRUE(library.verify(data.data(), data.size(), signature.data(), signature.size()))
            << length;
        Bytes tampered = data;
        // Appending a byte, rather than changing one, also works for the empty case.
        tampered.push_back(1);
        EXPECT_FALSE(
            library.verify(tampered.data(), tampered.size(), signature.data(), signature.size()));
    }
    ServerKey reloaded;
    ASSERT_TRUE(reloaded.LoadPrivate(privateDer.data(), privateDer.size()));
    // The public half has to come out of the private DER unchanged, byte for byte.
    EXPECT_EQ(reloaded.PublicDer(), publicDer);
    // A private key whose y does not belong to its x is refused.
    Bytes broken = privateDer;
    broken[privateDer.size() - 40] ^= 1;
    EXPECT_FALSE(ServerKey().LoadPrivate(broken.data(), broken.size()));
}

TEST(ServerKeyTest, DecryptsWhatTheLibraryEncrypts) {
    ServerKey key = ServerKey::Generate();
    VYKAPI::ElGamal library = PublicOf(key);
    const size_t n = key.BlockSize();
    // A block carries n - 3 bytes of data (see the count in the next test), so n - 3 just fills
    // one block and n - 2 needs a second. With n = 256, 3 * n is 768 bytes, which takes four
    // blocks of up to 253.
    for (size_t length : {size_t{0}, size_t{1}, size_t{8}, n - 3, n - 2, 3 * n}) {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i) {
            // The pattern starts with 1, so this first round has no leading zero; the zeros are
            // tested separately below.
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        auto cipher = library.encrypt(data.data(), data.size());
        ASSERT_TRUE(cipher);
        Bytes plain;
        ASSERT_TRUE(key.Decrypt(cipher->GetData(), cipher->GetSize(), plain)) << length;
        EXPECT_EQ(plain, data) << length;
        // Data that starts with zero bytes: they vanish from the block's integer form
        // and must come back (one session key in 256 starts with one).
        if (length > 0) {
            Bytes zeros = data;
            // The minimum keeps the fill inside short data: one byte becomes all zeros, 8 bytes
            // get three zeros and keep five.
            std::fill(zeros.begin(), zeros.begin() + std::min<size_t>(length, 3), 0);
            auto zeroCipher = library.encrypt(zeros.data(), zeros.size());
            ASSERT_TRUE(key.Decrypt(zeroCipher->GetData(), zeroCipher->GetSize(), plain)) << length;
            EXPECT_EQ(plain, zeros) << length;
        }
        // Empty data encrypts to the 4-byte block count alone, which has no block to cut short or
        // to decrypt with a wrong key.
        if (cipher->GetSize() > 4) {
            // One byte short, or a wrong key: refused, not misread.
            EXPECT_FALSE(key.Decrypt(cipher->GetData(), cipher->GetSize() - 1, plain));
            ServerKey other = ServerKey::Generate();
            Bytes garbage;
            bool decoded = other.Decrypt(cipher->GetData(), cipher->GetSize(), garbage);
            // A wrong key yields random-looking blocks that may pass the format check by chance,
            // so a decode is allowed as long as it does not give the data back.
            EXPECT_TRUE(!decoded || garbage != data);
        }
    }
    // Data that starts with zero bytes (a session key may) decrypts whole.
    for (const Bytes& data :
         {Bytes{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, Bytes(8, 0), Bytes{0}}) {
        auto cipher = library.encrypt(data.data(), data.size());
        ASSERT_TRUE(cipher);
        Bytes plain;
        ASSERT_TRUE(key.Decrypt(cipher->GetData(), cipher->GetSize(), plain)) << data.size();
        EXPECT_EQ(plain, data);
    }
    Bytes plain;
    // The count promises one block and none follows, so this must be refused and not read past the
    // end.
    const uint8_t countOnly[] = {1, 0, 0, 0};
    EXPECT_FALSE(key.Decrypt(countOnly, sizeof countOnly, plain));
}

TEST(ServerKeyTest, EncryptsWhatTheLibraryDecrypts) {
    ServerKey key = ServerKey::Generate();
    Bytes privateDer = key.PrivateDer();
    VYKAPI::ElGamal library(privateDer.data(), privateDer.size(), true);
    Bytes publicDer = key.PublicDer();
    ServerKey publicOnly;
    // Encrypting with a key loaded from the public DER shows that no private part is needed for
    // it.
    ASSERT_TRUE(publicOnly.LoadPublic(publicDer.data(), publicDer.size()));
    EXPECT_FALSE(publicOnly.IsPrivate());
    // A public key neither signs nor decrypts.
    EXPECT_TRUE(publicOnly.Sign(Bytes{1}).empty());
    const size_t n = key.BlockSize();
    for (size_t length : {size_t{0}, size_t{1}, n - 3, n - 2, 2 * n + 5}) {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i) {
            // Counts down from 255 and wraps, so the data starts with a nonzero byte and passes
            // through 0 further on.
            data[i] = static_cast<uint8_t>(255 - i);
        }
        Bytes cipher = publicOnly.Encrypt(data.data(), data.size());
        // Rounds length / (n - 3) up. With n = 256, 253 bytes give 505 / 253 = 1 block, 254 give
        // 506 / 253 = 2, and 517 give 769 / 253 = 3. Empty data gives 252 / 253 = 0 blocks, so
        // only the 4-byte count remains.
        const size_t blocks = (length + n - 4) / (n - 3);
        // Each block is a pair of numbers of n bytes: three blocks with n = 256 make 4 + 2 * 256 *
        // 3 = 1540 bytes.
        ASSERT_EQ(cipher.size(), 4 + 2 * n * blocks) << length;
        auto plain = library.decrypt(cipher.data(), cipher.size());
        ASSERT_TRUE(plain) << length;
        EXPECT_EQ(Bytes(plain->GetData(), plain->GetData() + plain->GetSize()), data) << length;
        Bytes ours;
        EXPECT_FALSE(publicOnly.Decrypt(cipher.data(), cipher.size(), ours));
    }
    // A public key with a value outside its group is refused.
    Bytes broken = publicDer;
    // Index 9 follows from the DER: 4 bytes of SEQUENCE header, 4 of INTEGER header, then the sign
    // byte at 8.
    broken[9] = 0x01; // p's top byte (after the sign byte): p becomes smaller than g
    EXPECT_FALSE(ServerKey().LoadPublic(broken.data(), broken.size()));
}

// Gives each test a key folder of its own, named after the process and the test so that parallel
// runs do not meet. The folder is only removed here and not created: KeyFolder::Init has to make
// it.
class KeyFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = (std::filesystem::temp_directory_path() /
                   ("vykd-keys-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                      .string();
        std::filesystem::remove_all(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }
    unsigned ModeOf(const char* name) {
        // Zeroed first, so a missing file gives mode 0 and fails the comparison in the test. The
        // mask drops the file type bits.
        struct stat info {};
        stat(KeyFolder::PathOf(mFolder, name).c_str(), &info);
        return info.st_mode & 0777;
    }
    Bytes Read(const char* name) {
        Bytes bytes;
        std::string error;
        // A failed read marks the test as failed but does not stop it, since a function that
        // returns a value cannot use ASSERT.
        EXPECT_TRUE(vykd::SecureFile::Read(KeyFolder::PathOf(mFolder, name), bytes, error));
        return bytes;
    }
    std::string mFolder;
};

// Follows the chain of trust as a client would: the verifier's public key checks the key block,
// and the block checks both proxy certificates. The daemon's own loaders must then accept the same
// folder.
TEST_F(KeyFolderTest, InitWritesKeysThatClientsAccept) {
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(KeyFolder::Init(mFolder, false, written, error)) << error;
    // Matches the seven files named in this test: three private keys, the verifier's public key,
    // the key block and two certificates.
    EXPECT_EQ(written.size(), 7u);
    for (const char* name : {KeyFolder::kVerifierKey, KeyFolder::kAuthKey, KeyFolder::kProxyKey}) {
        EXPECT_EQ(ModeOf(name), 0600u) << name;
    }
    EXPECT_EQ(ModeOf(KeyFolder::kVerifierPublicKey), 0644u);

    Bytes verifierDer = Read(KeyFolder::kVerifierPublicKey);
    VYKAPI::ElGamal verifier(verifierDer.data(), verifierDer.size(), false);
    ASSERT_TRUE(verifier.isValid());
    Bytes blockBytes = Read(KeyFolder::kAuthBlock);
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> block =
        new VYKAPI::AuthPubKeyBlock(blockBytes.data(), static_cast<uint32_t>(blockBytes.size()));
    ASSERT_TRUE(block->Unpack());
    EXPECT_TRUE(block->VerifyWithKey(verifier));
    // The first generation of keys has block id 1; the test of a forced Init below expects 2.
    EXPECT_EQ(block->GetBlockId(), 1);

    Bytes cert = Read(KeyFolder::kProxyCertificate);
    Bytes cert2 = Read(KeyFolder::kProxyCertificate2);
    VYKAPI::SmartPtr<VYKAPI::AuthCertificate> first =
        new VYKAPI::AuthCertificate(cert.data(), static_cast<uint32_t>(cert.size()));
    VYKAPI::SmartPtr<VYKAPI::Auth2Certificate> second =
        new VYKAPI::Auth2Certificate(cert2.data(), static_cast<uint32_t>(cert2.size()));
    ASSERT_TRUE(first->Unpack());
    ASSERT_TRUE(second->Unpack());
    EXPECT_TRUE(block->VerifyCertificate(first.get()));
    EXPECT_TRUE(block->VerifyCertificate(second.get()));
    EXPECT_EQ(second->GetUserName(), u"vykd database proxy");
    EXPECT_FALSE(first->IsExpired(3600));

    KeyFolder loaded;
    ASSERT_TRUE(loaded.LoadAuth(mFolder, error)) << error;
    ASSERT_TRUE(loaded.LoadProxy(mFolder, error)) << error;
    EXPECT_EQ(loaded.BlockId(), 1);
    EXPECT_EQ(loaded.ProxyKey().PublicDer().size() > 0, true);
}

TEST_F(KeyFolderTest, KeysAreReplacedOnlyWithForce) {
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(KeyFolder::Init(mFolder, false, written, error)) << error;
    Bytes firstAuth = Read(KeyFolder::kAuthKey);
    // The refusal must name the option that overrides it and must leave the existing key as it
    // was.
    EXPECT_FALSE(KeyFolder::Init(mFolder, false, written, error));
    EXPECT_NE(error.find("--force"), std::string::npos) << error;
    EXPECT_EQ(Read(KeyFolder::kAuthKey), firstAuth);

    ASSERT_TRUE(KeyFolder::Init(mFolder, true, written, error)) << error;
    EXPECT_NE(Read(KeyFolder::kAuthKey), firstAuth);
    KeyFolder loaded;
    ASSERT_TRUE(loaded.LoadAuth(mFolder, error)) << error;
    EXPECT_EQ(loaded.BlockId(), 2) << "a new generation of keys needs a new block id";
}

TEST_F(KeyFolderTest, PrivateKeysReadableByOthersAreRefused) {
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(KeyFolder::Init(mFolder, false, written, error)) << error;
    for (const char* name : {KeyFolder::kAuthKey, KeyFolder::kVerifierKey}) {
        std::string path = KeyFolder::PathOf(mFolder, name);
        // 0640 adds read access for the group only, and 0604 below for others only, so either bit
        // alone must be enough for a refusal.
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        KeyFolder loaded;
        EXPECT_FALSE(loaded.LoadAuth(mFolder, error)) << name;
        // The message has to name the file, which also shows that this file and not another caused
        // the refusal.
        EXPECT_NE(error.find(name), std::string::npos) << error;
        // Restored so that the next round has just one file with a wrong mode.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }
    std::string proxyPath = KeyFolder::PathOf(mFolder, KeyFolder::kProxyKey);
    ASSERT_EQ(chmod(proxyPath.c_str(), 0604), 0);
    KeyFolder loaded;
    EXPECT_FALSE(loaded.LoadProxy(mFolder, error));
}

} // namespace
