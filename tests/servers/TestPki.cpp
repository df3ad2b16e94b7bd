/*
 * Builds the signed byte strings the proxy tests need, one field at a time. The Fields methods
 * append to a single byte vector and return the same object, so a whole layout reads as one chain
 * of calls. The TestPki constructor makes the key pairs first, then a key block that carries
 * authServer's public key and is signed by verifier; certificates are made on demand afterwards.
 * Key generation and signing draw from the same random member, so their order decides which values
 * each one gets.
 */
#include "tests/servers/TestPki.h"

#include <ctime>

namespace testpki {

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

Fields& Fields::u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
}
// Low byte first: 0x1234 is stored as 34 12. u32 builds on this, so 0x12345678 becomes 78 56 34
// 12.
Fields& Fields::u16(uint16_t v) {
    return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8));
}
Fields& Fields::u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
}
Fields& Fields::raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}
Fields& Fields::block16(const Bytes& b) {
    return u16(static_cast<uint16_t>(b.size())).raw(b);
}
// The prefix counts UTF-16 units, not bytes: u"player" writes 6 and then 12 bytes.
Fields& Fields::wide(const std::u16string& s) {
    u16(static_cast<uint16_t>(s.size()));
    for (char16_t c : s) {
        u16(static_cast<uint16_t>(c));
    }
    return *this;
}
Fields& Fields::header(uint32_t issue, uint32_t expire) {
    return u16(1).u32(issue).u32(expire);
}
// The length covers the body alone, not the four bytes of kind and length before it, and the body
// must stay below 65536 bytes to fit the 16-bit field.
Fields& Fields::section(uint16_t kind, const Fields& body) {
    return u16(kind).u16(static_cast<uint16_t>(body.bytes.size())).raw(body.bytes);
}

// The random member is declared ahead of the key pairs, so it is already constructed when their
// initializers use it.
TestPki::TestPki()
    : verifier(oracle::MakeKeyPair(random)), authServer(oracle::MakeKeyPair(random)),
      proxy(oracle::MakeKeyPair(random)), stranger(oracle::MakeKeyPair(random)),
      user(oracle::MakeKeyPair(random)), otherUser(oracle::MakeKeyPair(random)) {
    Fields block;
    // Issued a minute ago and expiring in a day (86400 seconds), so the present lies well inside
    // the period.
    block.header(Now() - 60, Now() + 86400)
        .u16(3)
        .u16(1)
        .block16(oracle::EncodeKey(authServer, false));
    keyBlock = Signed(block.bytes, verifier);
}

Bytes TestPki::Signed(const Bytes& data, const oracle::KeyPair& signer) {
    Bytes out = data;
    Bytes signature = oracle::Sign(signer, data.data(), data.size(), random);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

// Both forms share the header and the trailing signature. The first puts the key last; the second
// nests user id, key and name in a section of their own.
Bytes TestPki::Certificate(bool secondForm, uint32_t userId, const oracle::KeyPair& key,
                           uint32_t expire, const oracle::KeyPair& signer) {
    Fields data;
    data.header(Now() - 60, expire);
    const Bytes der = oracle::EncodeKey(key, false);
    if (secondForm) {
        Fields identity;
        identity.u32(userId).block16(der).wide(u"player").u8(1).u32(7).u16(1);
        data.u16(1).section(0, identity);
    } else {
        data.u32(userId).u32(7).u16(1).block16(der);
    }
    return Signed(data.bytes, signer);
}

vykd::ProxyIdentity TestPki::Identity() {
    vykd::ProxyIdentity identity;
    identity.keyBlock =
        new VYKAPI::AuthPubKeyBlock(keyBlock.data(), static_cast<uint32_t>(keyBlock.size()));
    identity.keyBlock->Unpack();
    identity.certificate = Certificate(false, 0, proxy, Now() + 86400, authServer);
    identity.certificate2 = Certificate(true, 0, proxy, Now() + 86400, authServer);
    // The private half belongs to the same pair whose public half both certificates carry, so they
    // match.
    const Bytes privateDer = oracle::EncodeKey(proxy, true);
    identity.privateKey.LoadPrivate(privateDer.data(), privateDer.size());
    return identity;
}

// Built on the first call and kept until the process ends, so the costly key generation runs once
// for all callers.
TestPki& Shared() {
    static TestPki pki;
    return pki;
}

} // namespace testpki
