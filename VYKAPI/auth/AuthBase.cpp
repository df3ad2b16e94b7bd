/*
 * Splits a signed byte string into data fields and signature by parsing it. Unpack runs the
 * virtual UnpackData and takes the position where it stops as the signature's start, so Verify and
 * IsExpired depend on a successful Unpack.
 */
#include "VYKAPI/auth/AuthBase.h"

#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/platform/SystemTime.h"

namespace VYKAPI {

AuthBase::AuthBase(const void* bytes, uint32_t length) : mRaw(MakeRef<ByteBuffer>(bytes, length)) {}

AuthBase::~AuthBase() = default;

bool AuthBase::UnpackData(ReadBuffer& reader) {
    mHeaderWord = reader.ReadShort();
    mIssueTime = reader.ReadLong();
    mExpireTime = reader.ReadLong();
    return true;
}

bool AuthBase::Unpack() {
    // Reset first, so that after a failed parse Verify returns false and IsExpired returns true.
    mValid = false;
    mSignedLength = 0;
    ReadBuffer reader(*mRaw);
    try {
        if (!UnpackData(reader)) {
            return false;
        }
    } catch (const ReadBufferException&) {
        return false;
    }
    const uint32_t end = reader.GetPos();
    // Nothing left for a signature; or data fields longer than the signed length can
    // record, which no signature could then cover.
    if (end >= mRaw->GetSize() || end > 0xFFFF) {
        return false;
    }
    mSignedLength = static_cast<uint16_t>(end);
    mValid = true;
    return true;
}

bool AuthBase::Verify(const ElGamal& key) const {
    if (!mValid) {
        return false;
    }
    const uint8_t* data = mRaw->GetData();
    // With 300 raw bytes and fields ending at 236, the last 64 bytes are the signature. Unpack
    // made sure that the subtraction leaves at least 1.
    return key.verify(data, mSignedLength, data + mSignedLength, mRaw->GetSize() - mSignedLength);
}

bool AuthBase::IsExpired(int32_t marginSeconds) const {
    if (!mValid) {
        return true;
    }
    // An expire time of 1000 with a margin of 60 counts as expired from time 940 on.
    return static_cast<int64_t>(mExpireTime) <= GetUnixTime() + marginSeconds;
}

} // namespace VYKAPI
