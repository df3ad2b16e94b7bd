#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/core/SmartPtr.h"
#include "servers/keys/ServerKey.h"

namespace vykd {

// What a database proxy proves itself with and checks its clients against: the key
// block of the authentication servers (a client's certificate must be signed by one
// of its keys), the proxy's own certificates in both forms (signed the same way) and
// the private key that belongs to them.
struct ProxyIdentity {
    VYKAPI::SmartPtr<VYKAPI::AuthPubKeyBlock> keyBlock;
    std::vector<uint8_t> certificate;  // first form
    std::vector<uint8_t> certificate2; // second form
    ServerKey privateKey;              // decrypts the clients' challenges

    bool IsUsable() const {
        return keyBlock && keyBlock->IsValid() && !certificate.empty() && !certificate2.empty() &&
               privateKey.IsValid();
    }
};

} // namespace vykd
