#pragma once

#include <gmp.h>

namespace vykd {

// The group every key of the service lives in: the 2048-bit MODP group with a 224-bit
// prime-order subgroup of RFC 5114, section 2.3. Its generator g has order q, so
// g^k = g^(k mod q) for every k.
class PublicGroup {
public:
    static const char* const kPrimeHex;
    static const char* const kOrderHex;
    static const char* const kGeneratorHex;

    // The values above as numbers, made once per process.
    static const PublicGroup& Get();

    mpz_srcptr P() const { return mP; }
    mpz_srcptr Q() const { return mQ; }
    mpz_srcptr G() const { return mG; }
    // p, q and g are exactly this group's.
    bool Is(mpz_srcptr p, mpz_srcptr q, mpz_srcptr g) const;

    PublicGroup(const PublicGroup&) = delete;
    PublicGroup& operator=(const PublicGroup&) = delete;

private:
    PublicGroup();
    ~PublicGroup();

    mpz_t mP, mQ, mG;
};

} // namespace vykd
