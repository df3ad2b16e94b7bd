// The daemon's GMP encryption to a client's key must be what the library's ElGamal
// decrypts, for every block count and block fill, fresh for every call, and with the
// exponent taken mod q the same block values as with the whole exponent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VYKAPI/crypto/ElGamal.h"
#include "servers/keys/FixedBasePowers.h"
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

namespace {

VYKAPI::ElGamal PublicKeyOf(const oracle::KeyPair& key) {
    const Bytes der = oracle::EncodeKey(key, false);
    return VYKAPI::ElGamal(der.data(), der.size(), false);
}

std::string Hex(mpz_srcptr value) {
    std::string hex(mpz_sizeinbase(value, 16) + 2, '\0');
    mpz_get_str(hex.data(), 16, value);
    hex.resize(std::strlen(hex.c_str()));
    return hex;
}

VYKAPI::BigInteger ToBig(mpz_srcptr value) {
    return VYKAPI::BigInteger(oracle::ToBytes(value));
}

} // namespace

// Exponents taken mod q must give the values of the whole exponent: against GMP's plain
// powm of the whole k and the library's Barrett arithmetic, for keys in the subgroup
// (reduced) and keys whose y or g lie outside it (not reduced), with exponents at and
// around multiples of q and longer than p.
TEST(ClientKeyCipher, BlockValuesAreThoseOfTheWholeExponent) {
    TestPki& pki = Shared();
    const oracle::Group& group = oracle::TestGroup();
    struct KeyCase {
        const char* name;
        oracle::KeyPair key;
        bool reduces;
    };
    std::vector<KeyCase> keys;
    keys.push_back({"y in the subgroup", pki.user, true});
    keys.push_back({"another y in the subgroup", pki.otherUser, true});
    oracle::KeyPair orderTwo = pki.user; // y = p - 1 has order 2
    mpz_sub_ui(orderTwo.y, group.p, 1);
    keys.push_back({"y of order 2", orderTwo, false});
    oracle::KeyPair orderTwoQ = pki.user; // -y has order 2q
    mpz_sub(orderTwoQ.y, group.p, pki.user.y);
    keys.push_back({"y of order 2q", orderTwoQ, false});
    oracle::KeyPair otherGenerator = pki.user; // g^2 has order q, but is not the group's g
    mpz_powm_ui(otherGenerator.g, group.g, 2, group.p);
    keys.push_back({"another generator", otherGenerator, false});

    std::vector<oracle::Mpz> exponents;
    auto add = [&exponents](auto&& set) {
        exponents.emplace_back();
        set(exponents.back().v);
    };
    add([](mpz_ptr k) { mpz_set_ui(k, 1); });
    add([](mpz_ptr k) { mpz_set_ui(k, 2); });
    add([&](mpz_ptr k) { mpz_sub_ui(k, group.q, 1); });
    add([&](mpz_ptr k) { mpz_set(k, group.q); });
    add([&](mpz_ptr k) { mpz_add_ui(k, group.q, 1); });
    add([&](mpz_ptr k) { mpz_mul_ui(k, group.q, 3); });
    add([&](mpz_ptr k) { mpz_mul_2exp(k, group.q, 1823); }); // the longest multiple of q drawn
    add([&](mpz_ptr k) { mpz_sub_ui(k, group.p, 2); });
    add([](mpz_ptr k) {
        mpz_setbit(k, 2047);
        mpz_sub_ui(k, k, 1);
    });
    add([](mpz_ptr k) { // longer than p
        mpz_setbit(k, 2100);
        mpz_add_ui(k, k, 1);
    });
    add([&](mpz_ptr k) {
        pki.random.Bits(k, 2047);
        mpz_setbit(k, 0);
    });

    oracle::Mpz m, a, b, expectA, expectB;
    pki.random.Below(m, group.p);
    for (KeyCase& keyCase : keys) {
        SCOPED_TRACE(keyCase.name);
        VYKAPI::ElGamal library = PublicKeyOf(keyCase.key);
        vykd::ClientKeyCipher cipher(library);
        ASSERT_TRUE(cipher.IsValid());
        EXPECT_EQ(cipher.ReducesExponents(), keyCase.reduces);
        for (const oracle::Mpz& k : exponents) {
            SCOPED_TRACE(Hex(k));
            ASSERT_TRUE(cipher.EncryptValue(m, k, a, b));
            mpz_powm(expectA, keyCase.key.g, k, keyCase.key.p);
            mpz_powm(expectB, keyCase.key.y, k, keyCase.key.p);
            mpz_mul(expectB, expectB, m);
            mpz_mod(expectB, expectB, keyCase.key.p);
            EXPECT_EQ(mpz_cmp(a, expectA), 0);
            EXPECT_EQ(mpz_cmp(b, expectB), 0);
            VYKAPI::BigInteger libraryA, libraryB;
            ASSERT_TRUE(library.encryptWithExponent(ToBig(m), ToBig(k), libraryA, libraryB));
            EXPECT_EQ(libraryA, ToBig(a));
            EXPECT_EQ(libraryB, ToBig(b));
        }
        oracle::Mpz zero;
        EXPECT_FALSE(cipher.EncryptValue(m, zero, a, b));
    }
}

// Whether y has order q is worked out once per key: the second exchange with a
// login's key finds the verdict, and another key gets its own.
TEST(ClientKeyCipher, TheSubgroupVerdictIsRememberedPerKey) {
    oracle::Random random(20270104);
    const oracle::KeyPair fresh = oracle::MakeKeyPair(random);
    oracle::KeyPair outside = fresh;
    mpz_sub(outside.y, oracle::TestGroup().p, fresh.y);
    const VYKAPI::ElGamal inKey = PublicKeyOf(fresh);
    const VYKAPI::ElGamal outKey = PublicKeyOf(outside);

    const vykd::ClientKeyCipher::VerdictCounts before = vykd::ClientKeyCipher::Verdicts();
    vykd::ClientKeyCipher first(inKey);
    vykd::ClientKeyCipher second(inKey);
    vykd::ClientKeyCipher other(outKey);
    vykd::ClientKeyCipher otherAgain(outKey);
    const vykd::ClientKeyCipher::VerdictCounts after = vykd::ClientKeyCipher::Verdicts();
    EXPECT_EQ(after.checked - before.checked, 2u);
    EXPECT_EQ(after.remembered - before.remembered, 2u);
    EXPECT_TRUE(first.ReducesExponents());
    EXPECT_TRUE(second.ReducesExponents());
    EXPECT_FALSE(other.ReducesExponents());
    EXPECT_FALSE(otherAgain.ReducesExponents());
}

// The fixed-base table against GMP's powm, for moduli whose Montgomery sums do and do
// not carry out of their top word, and the exponents at the ends of the table.
TEST(FixedBasePowers, PowersAreGmps) {
    const oracle::Group& group = oracle::TestGroup();
    oracle::Mpz nearWord, small, base, exponent, ours, expected;
    mpz_setbit(nearWord, 192); // 2^192 - 237: the top word all ones
    mpz_sub_ui(nearWord, nearWord, 237);
    mpz_set_ui(small, 1000003);
    oracle::Random random(7);
    for (mpz_srcptr modulus : {static_cast<mpz_srcptr>(group.p), static_cast<mpz_srcptr>(nearWord),
                               static_cast<mpz_srcptr>(small)}) {
        SCOPED_TRACE(mpz_sizeinbase(modulus, 2));
        for (int baseCase = 0; baseCase < 3; ++baseCase) {
            if (baseCase == 0) {
                mpz_set_ui(base, 2);
            } else if (baseCase == 1) {
                mpz_sub_ui(base, modulus, 1);
            } else {
                random.Below(base, modulus);
            }
            const size_t bits = 224;
            vykd::FixedBasePowers powers(base, modulus, bits);
            ASSERT_TRUE(powers.IsValid());
            for (int exponentCase = 0; exponentCase < 5; ++exponentCase) {
                mpz_set_ui(exponent, 0);
                if (exponentCase == 1) {
                    mpz_set_ui(exponent, 1);
                } else if (exponentCase == 2) {
                    mpz_setbit(exponent, bits);
                    mpz_sub_ui(exponent, exponent, 1);
                } else if (exponentCase >= 3) {
                    random.Bits(exponent, bits);
                }
                SCOPED_TRACE(Hex(exponent));
                std::vector<mp_limb_t> limbs(powers.ExponentLimbs());
                for (size_t i = 0; i < limbs.size(); ++i) {
                    limbs[i] = mpz_getlimbn(exponent, static_cast<mp_size_t>(i));
                }
                powers.Power(ours, limbs.data());
                mpz_powm(expected, base, exponent, modulus);
                EXPECT_EQ(mpz_cmp(ours, expected), 0);
            }
        }
    }
    oracle::Mpz even(1000002), two(2);
    EXPECT_FALSE(vykd::FixedBasePowers(two, even, 224).IsValid());
}
