#include "servers/keys/BlockKeyVerifier.h"

#include "VYKAPI/crypto/ByteString.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/crypto/MD5.h"

namespace vykd {

namespace {

void Import(mpz_t out, const VYKAPI::BigInteger& value) {
    VYKAPI::ByteString bytes;
    value.toBytes(bytes);
    mpz_import(out, bytes.size(), 1, 1, 0, 0, bytes.data());
}

} // namespace

BlockKeyVerifier::BlockKeyVerifier(const VYKAPI::AuthPubKeyBlock* block) {
    if (!block || !block->IsValid()) {
        return;
    }
    mKeys.resize(block->GetKeys().size());
    for (size_t i = 0; i < mKeys.size(); ++i) {
        const VYKAPI::ElGamal& source = block->GetKeys()[i];
        Key& key = mKeys[i];
        mpz_inits(key.p, key.q, key.g, key.y, nullptr);
        if (source.isValid()) {
            Import(key.p, source.getP());
            Import(key.q, source.getQ());
            Import(key.g, source.getG());
            Import(key.y, source.getY());
            key.half = static_cast<size_t>(source.getQ().byteLength());
            key.qBits = source.getQ().bitLength();
        }
    }
    mValid = true;
}

BlockKeyVerifier::~BlockKeyVerifier() {
    for (Key& key : mKeys) {
        mpz_clears(key.p, key.q, key.g, key.y, nullptr);
    }
}

bool BlockKeyVerifier::VerifyCertificate(const VYKAPI::AuthCertificateBase* certificate) const {
    if (!mValid || !certificate || !certificate->IsValid()) {
        return false;
    }
    const uint8_t* data = certificate->GetRaw()->GetData();
    const size_t signedLength = certificate->GetSignedLength();
    const size_t size = certificate->GetRaw()->GetSize();
    for (const Key& key : mKeys) {
        if (Verify(key, data, signedLength, data + signedLength, size - signedLength)) {
            return true;
        }
    }
    return false;
}

bool BlockKeyVerifier::Verify(const Key& key, const uint8_t* data, size_t length,
                              const uint8_t* signature, size_t signatureLength) const {
    if (key.half == 0 || signatureLength != 2 * key.half) {
        return false;
    }
    VYKAPI::MD5 md5;
    const VYKAPI::ByteString digest = md5.digest(data, length);
    mpz_t m, r, s, gs, yr;
    mpz_inits(m, r, s, gs, yr, nullptr);
    bool ok = true;
    // The digest as an integer; a digest at least as long as q keeps its top bits
    // below q's length, as the library reads it.
    if (8 * static_cast<long>(digest.size()) < key.qBits) {
        mpz_import(m, digest.size(), 1, 1, 0, 0, digest.data());
    } else if (digest.size() < key.half) {
        ok = false;
    } else {
        mpz_import(m, key.half, 1, 1, 0, 0, digest.data());
        mpz_fdiv_q_2exp(m, m, 8 * key.half - static_cast<size_t>(key.qBits) + 1);
    }
    if (ok) {
        mpz_import(r, key.half, 1, 1, 0, 0, signature);
        mpz_import(s, key.half, 1, 1, 0, 0, signature + key.half);
        ok = mpz_sgn(r) != 0 && mpz_sgn(key.p) > 0 && mpz_sgn(key.q) > 0;
    }
    if (ok) {
        mpz_powm(gs, key.g, s, key.p);
        mpz_powm(yr, key.y, r, key.p);
        mpz_mul(gs, gs, yr);
        mpz_mod(gs, gs, key.p);
        mpz_add(gs, gs, m);
        mpz_mod(gs, gs, key.q);
        ok = mpz_cmp(gs, r) == 0;
    }
    mpz_clears(m, r, s, gs, yr, nullptr);
    return ok;
}

} // namespace vykd
