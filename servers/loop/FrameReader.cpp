#include "servers/loop/FrameReader.h"

#include <algorithm>
#include <cstring>

#include "VYKAPI/core/SecureWipe.h"

namespace vykd {

FrameReader::~FrameReader() {
    WipeBlock();
}

FrameReader& FrameReader::operator=(FrameReader&& other) noexcept {
    if (this != &other) {
        WipeBlock();
        mFieldSize = other.mFieldSize;
        mUnframed = other.mUnframed;
        mBuffer = std::move(other.mBuffer);
        mReadPos = other.mReadPos;
        other.mBuffer.clear();
        other.mReadPos = 0;
    }
    return *this;
}

void FrameReader::WipeBlock() {
    // Within the block: the bytes past the end may still hold dropped ones.
    mBuffer.resize(mBuffer.capacity());
    VYKAPI::SecureWipe(mBuffer.data(), mBuffer.size());
    mBuffer.clear();
}

void FrameReader::Feed(const uint8_t* data, size_t size) {
    Compact();
    if (mBuffer.size() + size > mBuffer.capacity()) {
        // Grown by hand, so that the outgrown block is zeroed before it is freed.
        std::vector<uint8_t> grown;
        grown.reserve(std::max(mBuffer.size() + size, 2 * mBuffer.capacity()));
        grown.assign(mBuffer.begin(), mBuffer.end());
        WipeBlock();
        mBuffer.swap(grown);
    }
    mBuffer.insert(mBuffer.end(), data, data + size);
}

void FrameReader::Compact() {
    // Drop what has been consumed once it is a good part of the buffer, so a long
    // run of small frames does not move the tail on every message.
    if (mReadPos > 0 && (mReadPos == mBuffer.size() || mReadPos >= 4096)) {
        const size_t kept = mBuffer.size() - mReadPos;
        if (kept > 0) {
            std::memmove(mBuffer.data(), mBuffer.data() + mReadPos, kept);
        }
        VYKAPI::SecureWipe(mBuffer.data() + kept, mBuffer.size() - kept);
        mBuffer.resize(kept);
        mReadPos = 0;
    }
}

FrameReader::Result FrameReader::Next(std::vector<uint8_t>& body) {
    const size_t available = mBuffer.size() - mReadPos;
    const uint8_t* start = mBuffer.data() + mReadPos;
    if (mUnframed) {
        if (available == 0) {
            return Result::NeedMore;
        }
        body.assign(start, start + available);
        mReadPos = mBuffer.size();
        return Result::Frame;
    }
    const VYKAPI::FrameLength::Decoded decoded =
        VYKAPI::FrameLength::Decode(start, available, mFieldSize);
    switch (decoded.verdict) {
    case VYKAPI::FrameLength::Verdict::Invalid:
        return Result::Invalid;
    case VYKAPI::FrameLength::Verdict::NeedMore:
        return Result::NeedMore;
    case VYKAPI::FrameLength::Verdict::Frame:
        break;
    }
    const size_t frameSize = size_t{decoded.headerBytes} + decoded.bodyBytes;
    if (available < frameSize) {
        return Result::NeedMore;
    }
    body.assign(start + decoded.headerBytes, start + frameSize);
    mReadPos += frameSize;
    return Result::Frame;
}

} // namespace vykd
