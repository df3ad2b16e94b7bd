#include "servers/keys/CertificateIssuer.h"

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/buffers/WriteBuffer.h"

namespace vykd {

namespace {

using VYKAPI::WriteBuffer;

void AppendHeader(WriteBuffer& out, CertificateIssuer::Validity validity) {
    out.AppendShort(CertificateIssuer::kHeaderWord);
    out.AppendLong(validity.issueTime);
    out.AppendLong(validity.expireTime);
}

void AppendKey(WriteBuffer& out, const Bytes& key) {
    out.AppendShort(static_cast<uint16_t>(key.size()));
    out.AppendBytes(key.data(), static_cast<uint32_t>(key.size()));
}

Bytes SignAndFinish(const ServerKey& signer, const WriteBuffer& fields) {
    Bytes out(fields.GetData(), fields.GetData() + fields.GetLength());
    Bytes signature = signer.Sign(out);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
}

} // namespace

Bytes CertificateIssuer::KeyBlock(const ServerKey& verifier, uint16_t blockId,
                                  const std::vector<Bytes>& publicKeys, Validity validity) {
    WriteBuffer out;
    AppendHeader(out, validity);
    out.AppendShort(blockId);
    out.AppendShort(static_cast<uint16_t>(publicKeys.size()));
    for (const Bytes& key : publicKeys) {
        AppendKey(out, key);
    }
    return SignAndFinish(verifier, out);
}

Bytes CertificateIssuer::Certificate(const ServerKey& signer, uint32_t userId, uint32_t communityId,
                                     uint16_t trustLevel, const Bytes& publicKey,
                                     Validity validity) {
    WriteBuffer out;
    AppendHeader(out, validity);
    out.AppendLong(userId);
    out.AppendLong(communityId);
    out.AppendShort(trustLevel);
    AppendKey(out, publicKey);
    return SignAndFinish(signer, out);
}

Bytes CertificateIssuer::Certificate2(const ServerKey& signer, uint32_t userId,
                                      const Bytes& publicKey, const std::u16string& userName,
                                      const std::map<uint32_t, uint16_t>& communities,
                                      Validity validity) {
    WriteBuffer identity;
    identity.AppendLong(userId);
    AppendKey(identity, publicKey);
    identity.AppendWString(userName, 2);
    identity.AppendByte(static_cast<uint8_t>(communities.size()));
    for (const auto& [community, trust] : communities) {
        identity.AppendLong(community);
        identity.AppendShort(trust);
    }
    WriteBuffer out;
    AppendHeader(out, validity);
    out.AppendShort(1); // one section
    out.AppendShort(VYKAPI::Auth2Certificate::kIdentitySection);
    out.AppendShort(static_cast<uint16_t>(identity.GetLength()));
    out.AppendBytes(identity.GetData(), identity.GetLength());
    return SignAndFinish(signer, out);
}

} // namespace vykd
