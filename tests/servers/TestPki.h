#pragma once

// Keys, key block and certificates for the database-proxy tests, made with the
// independent GMP signer of tests/crypto (not with the daemon's issuer), so that the
// daemon's checks are tested against objects it did not make.

#include <cstdint>
#include <string>
#include <vector>

#include "servers/proxy/ProxyIdentity.h"
#include "tests/crypto/GmpOracle.h"

namespace testpki {

using oracle::Bytes;

uint32_t Now();

// Little-endian field writer, independent of the library's buffers.
class Fields {
public:
    Fields& u8(uint8_t v);
    Fields& u16(uint16_t v);
    Fields& u32(uint32_t v);
    Fields& raw(const Bytes& b);
    Fields& block16(const Bytes& b);
    Fields& wide(const std::u16string& s);
    Fields& header(uint32_t issue, uint32_t expire);
    Fields& section(uint16_t kind, const Fields& body);

    Bytes bytes;
};

struct TestPki {
    TestPki();

    oracle::Random random{20261218};
    oracle::KeyPair verifier;
    oracle::KeyPair authServer; // the block's key: signs every certificate
    oracle::KeyPair proxy;      // the database proxies' key
    oracle::KeyPair stranger;   // a key outside the block
    oracle::KeyPair user;       // a player's key
    oracle::KeyPair otherUser;
    Bytes keyBlock;

    Bytes Signed(const Bytes& data, const oracle::KeyPair& signer);
    // A certificate of the first or second form for key, signed by signer.
    Bytes Certificate(bool secondForm, uint32_t userId, const oracle::KeyPair& key, uint32_t expire,
                      const oracle::KeyPair& signer);
    // The proxies' identity as the daemon would load it.
    vykd::ProxyIdentity Identity();
};

TestPki& Shared();

} // namespace testpki
