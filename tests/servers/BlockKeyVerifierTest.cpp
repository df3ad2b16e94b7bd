// The daemon's GMP check of client certificates must agree with the library's check
// on every certificate, good or bad, in both forms.
#include <gtest/gtest.h>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "servers/keys/BlockKeyVerifier.h"
#include "tests/servers/TestPki.h"

using namespace testpki;
using VYKAPI::SmartPtr;

namespace {

SmartPtr<VYKAPI::AuthCertificateBase> Unpacked(bool secondForm, const Bytes& bytes) {
    SmartPtr<VYKAPI::AuthCertificateBase> certificate;
    if (secondForm) {
        certificate =
            new VYKAPI::Auth2Certificate(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else {
        certificate =
            new VYKAPI::AuthCertificate(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    certificate->Unpack();
    return certificate;
}

} // namespace

TEST(BlockKeyVerifier, AgreesWithTheLibraryOnEveryCertificate) {
    TestPki& pki = Shared();
    // A block of two keys, the second of which signs: both must be tried.
    Fields data;
    data.header(Now() - 60, Now() + 3600).u16(9).u16(2);
    data.block16(oracle::EncodeKey(pki.stranger, false))
        .block16(oracle::EncodeKey(pki.authServer, false));
    const Bytes blockBytes = pki.Signed(data.bytes, pki.verifier);
    SmartPtr<VYKAPI::AuthPubKeyBlock> block = VYKAPI::MakeRef<VYKAPI::AuthPubKeyBlock>(
        blockBytes.data(), static_cast<uint32_t>(blockBytes.size()));
    ASSERT_TRUE(block->Unpack());
    vykd::BlockKeyVerifier verifier(block);

    for (bool secondForm : {false, true}) {
        const Bytes good = pki.Certificate(secondForm, 5, pki.user, Now() + 600, pki.authServer);
        const size_t signedLength = good.size() - 56; // r and s of 28 bytes each
        Bytes dataFlipped = good;
        dataFlipped[12] ^= 0x01;
        Bytes signatureFlipped = good;
        signatureFlipped[signedLength + 40] ^= 0x80;
        Bytes zeroR = good;
        std::fill(zeroR.begin() + static_cast<std::ptrdiff_t>(signedLength),
                  zeroR.begin() + static_cast<std::ptrdiff_t>(signedLength + 28), 0);
        Bytes shortSignature(good.begin(), good.end() - 1);
        struct Case {
            const char* name;
            Bytes bytes;
            bool expected;
        } cases[] = {
            {"signed by the block's second key", good, true},
            {"signed by the block's first key",
             pki.Certificate(secondForm, 5, pki.user, Now() + 600, pki.stranger), true},
            {"signed by a key outside the block",
             pki.Certificate(secondForm, 5, pki.user, Now() + 600, pki.proxy), false},
            {"a data byte changed", dataFlipped, false},
            {"a signature byte changed", signatureFlipped, false},
            {"r zero", zeroR, false},
            {"signature one byte short", shortSignature, false},
            {"no signature",
             Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(signedLength)), false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (secondForm ? ", second form" : ", first form"));
            SmartPtr<VYKAPI::AuthCertificateBase> certificate = Unpacked(secondForm, c.bytes);
            EXPECT_EQ(block->VerifyCertificate(certificate), c.expected);
            EXPECT_EQ(verifier.VerifyCertificate(certificate), c.expected);
        }
    }
    // No block, no certificate: nothing verifies.
    vykd::BlockKeyVerifier none(nullptr);
    EXPECT_FALSE(none.VerifyCertificate(
        Unpacked(true, pki.Certificate(true, 5, pki.user, Now() + 600, pki.authServer))));
    EXPECT_FALSE(verifier.VerifyCertificate(nullptr));
}
