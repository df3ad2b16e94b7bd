#pragma once

#include <cstdint>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

class ElGamal;

// A signed byte string of the authentication servers, kept whole:
// [data fields][signature]. The data fields begin with a common header (header word,
// issue time, expire time); each kind of object reads its own fields after it, and
// every byte after the last field is the signature.
class AuthBase : public RefCount {
public:
    AuthBase(const void* bytes, uint32_t length);
    ~AuthBase() override;

    // Reads the data fields; false (or a ReadBufferException) when they do not parse.
    // This level reads the common header.
    virtual bool UnpackData(ReadBuffer& reader);

    // Parses the raw bytes. Valid only when the fields parse and at least one byte is
    // left for the signature; nothing is thrown.
    bool Unpack();
    // The key's signature check over the data fields, with the rest as the signature.
    bool Verify(const ElGamal& key) const;
    // True when not valid, or when the expire time is at most now + margin (seconds).
    bool IsExpired(int32_t marginSeconds) const;

    const SmartPtr<ByteBuffer>& GetRaw() const { return mRaw; }
    uint16_t GetSignedLength() const { return mSignedLength; }
    uint16_t GetHeaderWord() const { return mHeaderWord; }
    uint32_t GetIssueTime() const { return mIssueTime; }
    uint32_t GetExpireTime() const { return mExpireTime; }
    bool IsValid() const { return mValid; }

protected:
    SmartPtr<ByteBuffer> mRaw;
    uint16_t mSignedLength = 0;
    uint16_t mHeaderWord = 0;
    uint32_t mIssueTime = 0;
    uint32_t mExpireTime = 0;
    bool mValid = false;
};

} // namespace VYKAPI
