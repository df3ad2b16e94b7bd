#include "servers/keys/PublicGroup.h"

#include "VYKAPI/crypto/PublicGroup.h"

namespace vykd {

const char* const PublicGroup::kPrimeHex = VYKAPI::kPublicGroupPrimeHex;
const char* const PublicGroup::kOrderHex = VYKAPI::kPublicGroupOrderHex;
const char* const PublicGroup::kGeneratorHex = VYKAPI::kPublicGroupGeneratorHex;

PublicGroup::PublicGroup() {
    mpz_init_set_str(mP, kPrimeHex, 16);
    mpz_init_set_str(mQ, kOrderHex, 16);
    mpz_init_set_str(mG, kGeneratorHex, 16);
}

PublicGroup::~PublicGroup() {
    mpz_clears(mP, mQ, mG, nullptr);
}

const PublicGroup& PublicGroup::Get() {
    static const PublicGroup group;
    return group;
}

bool PublicGroup::Is(mpz_srcptr p, mpz_srcptr q, mpz_srcptr g) const {
    return mpz_cmp(p, mP) == 0 && mpz_cmp(q, mQ) == 0 && mpz_cmp(g, mG) == 0;
}

} // namespace vykd
