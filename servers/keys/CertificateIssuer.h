#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "servers/keys/ServerKey.h"

namespace vykd {

// Builds the signed objects that clients check: the authentication servers' public
// key block (signed with the verifier key) and both certificate forms (signed with
// a key of the block). Each is [data fields][r || s], written with the library's
// message buffer so that its readers parse exactly what is written here.
class CertificateIssuer {
public:
    // First field of every object; clients store it and do not interpret it.
    static constexpr uint16_t kHeaderWord = 1;

    struct Validity {
        uint32_t issueTime = 0;  // seconds since 1970, this server's clock
        uint32_t expireTime = 0; // likewise
    };

    static Bytes KeyBlock(const ServerKey& verifier, uint16_t blockId,
                          const std::vector<Bytes>& publicKeys, Validity validity);
    static Bytes Certificate(const ServerKey& signer, uint32_t userId, uint32_t communityId,
                             uint16_t trustLevel, const Bytes& publicKey, Validity validity);
    // The identity section only: user id, key, user name and the communities with
    // their trust levels.
    static Bytes Certificate2(const ServerKey& signer, uint32_t userId, const Bytes& publicKey,
                              const std::u16string& userName,
                              const std::map<uint32_t, uint16_t>& communities, Validity validity);
};

} // namespace vykd
