// The daemon's GMP encryption to a client's key must be what the library's ElGamal
// decrypts, for every block count and block fill, and fresh for every call.
#include <gtest/gtest.h>

#include "VYKAPI/crypto/ElGamal.h"
#include "servers/proxy/ClientKeyCipher.h"
#include "tests/servers/TestPki.h"

using namespace testpki;

TEST(ClientKeyCipher, TheLibraryDecryptsWhatItEncrypts) {
    TestPki& pki = Shared();
    const Bytes publicDer = oracle::EncodeKey(pki.user, false);
    const Bytes privateDer = oracle::EncodeKey(pki.user, true);
    VYKAPI::ElGamal publicKey(publicDer.data(), publicDer.size(), false);
    VYKAPI::ElGamal privateKey(privateDer.data(), privateDer.size(), true);
    vykd::ClientKeyCipher cipher(publicKey);
    ASSERT_TRUE(cipher.IsValid());
    const size_t chunk = static_cast<size_t>(publicKey.blockSize()) - 3;
    for (size_t length : {size_t{1}, size_t{18}, chunk - 1, chunk, chunk + 1, 3 * chunk + 7}) {
        SCOPED_TRACE(length);
        Bytes plain(length);
        for (size_t i = 0; i < length; ++i) {
            plain[i] = static_cast<uint8_t>(255 - i);
        }
        Bytes first, second;
        ASSERT_TRUE(cipher.Encrypt(plain.data(), plain.size(), first));
        ASSERT_TRUE(cipher.Encrypt(plain.data(), plain.size(), second));
        EXPECT_NE(first, second);
        const size_t blocks = (length + chunk - 1) / chunk;
        EXPECT_EQ(first.size(), 4 + 2 * blocks * static_cast<size_t>(publicKey.blockSize()));
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> decrypted =
            privateKey.decrypt(first.data(), first.size());
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(Bytes(decrypted->GetData(), decrypted->GetData() + decrypted->GetSize()), plain);
        // And the independent GMP decryption agrees.
        Bytes oracleplain;
        ASSERT_TRUE(oracle::DecryptMessage(pki.user, second, oracleplain));
        EXPECT_EQ(oracleplain, plain);
    }
}

TEST(ClientKeyCipher, AnInvalidKeyEncryptsNothing) {
    VYKAPI::ElGamal none;
    vykd::ClientKeyCipher cipher(none);
    EXPECT_FALSE(cipher.IsValid());
    Bytes out;
    uint8_t byte = 1;
    EXPECT_FALSE(cipher.Encrypt(&byte, 1, out));
}
