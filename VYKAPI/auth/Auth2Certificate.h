#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "VYKAPI/auth/AuthCertificateBase.h"

namespace VYKAPI {

// The second certificate form: after the common header a u16 section count and that
// many sections [kind u16][length u16][body]. Kinds 0 (identity), 1 (data blocks),
// 2 (named strings) and 3 (numbered values) are read; others are skipped, as are
// bytes a known section does not use.
class Auth2Certificate : public AuthCertificateBase {
public:
    enum SectionKind : uint16_t {
        kIdentitySection = 0,
        kDataBlockSection = 1,
        kStringSection = 2,
        kValueSection = 3,
    };

    Auth2Certificate(const void* bytes, uint32_t length) : AuthCertificateBase(bytes, length) {}

    bool UnpackData(ReadBuffer& reader) override;
    // A non-zero user id must match; community 0 accepts any community with the trust,
    // otherwise that community must be listed with at least the trust.
    bool CheckAccess(uint32_t userId, uint32_t communityId, uint16_t minimumTrust) const override;

    const std::u16string& GetUserName() const { return mUserName; }
    const std::map<uint32_t, uint16_t>& GetCommunities() const { return mCommunities; }
    const std::map<uint32_t, SmartPtr<ByteBuffer>>& GetDataBlocks() const { return mDataBlocks; }
    const std::map<std::u16string, std::u16string>& GetStrings() const { return mStrings; }
    const std::map<uint32_t, uint32_t>& GetValues() const { return mValues; }

private:
    bool UnpackSection(uint16_t kind, ReadBuffer& body);

    std::u16string mUserName;
    std::map<uint32_t, uint16_t> mCommunities;
    std::map<uint32_t, SmartPtr<ByteBuffer>> mDataBlocks;
    std::map<std::u16string, std::u16string> mStrings;
    std::map<uint32_t, uint32_t> mValues;
};

} // namespace VYKAPI
