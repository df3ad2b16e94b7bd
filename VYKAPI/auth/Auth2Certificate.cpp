/*
 * Parses the sectioned certificate form and answers access questions from its community list.
 * UnpackData lets the base class read the common header, then cuts out each section body and hands
 * it to UnpackSection, which fills the identity fields or one of the maps. CheckAccess reads only
 * the user id and the communities, so the other sections have no influence on it.
 */
#include "VYKAPI/auth/Auth2Certificate.h"

namespace VYKAPI {

namespace {
// Width of the length prefix of the wide strings inside sections.
constexpr uint8_t kStringPrefixWidth = 2;
} // namespace

bool Auth2Certificate::UnpackData(ReadBuffer& reader) {
    if (!AuthCertificateBase::UnpackData(reader)) {
        return false;
    }
    // Sections add to these containers, so entries of an earlier parse must go first.
    mUserName.clear();
    mCommunities.clear();
    mDataBlocks.clear();
    mStrings.clear();
    mValues.clear();
    const uint16_t sections = reader.ReadShort();
    for (uint16_t i = 0; i < sections; ++i) {
        const uint16_t kind = reader.ReadShort();
        const uint16_t length = reader.ReadShort();
        // The body is read on its own, so the next section starts right after it
        // whatever the body holds; a body that runs short of its fields fails.
        const uint8_t* bytes = reader.ReadBytes(length);
        ReadBuffer body(bytes, length);
        if (!UnpackSection(kind, body)) {
            return false;
        }
    }
    return true;
}

bool Auth2Certificate::UnpackSection(uint16_t kind, ReadBuffer& body) {
    switch (kind) {
    case kIdentitySection: {
        mUserId = body.ReadLong();
        if (!ReadPublicKey(body)) {
            return false;
        }
        body.ReadWString(mUserName, kStringPrefixWidth);
        // A second identity section replaces the community list of the first instead of adding to
        // it.
        mCommunities.clear();
        const uint8_t communities = body.ReadByte();
        for (uint8_t i = 0; i < communities; ++i) {
            const uint32_t community = body.ReadLong();
            // A community id that is listed twice keeps the later trust level.
            mCommunities[community] = body.ReadShort();
        }
        return true;
    }
    case kDataBlockSection: {
        const uint32_t key = body.ReadLong();
        // This counts the block alone: a 10-byte block needs a section length of at least 16, with
        // 4 bytes for the key and 2 for this field.
        const uint16_t length = body.ReadShort();
        const uint8_t* bytes = body.ReadBytes(length);
        mDataBlocks[key] = MakeRef<ByteBuffer>(bytes, length);
        return true;
    }
    case kStringSection: {
        std::u16string name;
        std::u16string value;
        body.ReadWString(name, kStringPrefixWidth);
        body.ReadWString(value, kStringPrefixWidth);
        mStrings[name] = value;
        return true;
    }
    case kValueSection: {
        const uint32_t key = body.ReadLong();
        mValues[key] = body.ReadLong();
        return true;
    }
    default:
        return true; // a kind this client does not know
    }
}

bool Auth2Certificate::CheckAccess(uint32_t userId, uint32_t communityId,
                                   uint16_t minimumTrust) const {
    if (userId != 0 && userId != mUserId) {
        return false;
    }
    if (communityId == 0) {
        // With community 7 at trust 2 and community 9 at trust 5, a minimum of 4 passes here
        // through 9, while asking for 7 by id fails. An empty list fails even for a minimum of 0.
        for (const auto& [community, trust] : mCommunities) {
            if (trust >= minimumTrust) {
                return true;
            }
        }
        return false;
    }
    const auto found = mCommunities.find(communityId);
    return found != mCommunities.end() && found->second >= minimumTrust;
}

} // namespace VYKAPI
