#include "servers/FrameReader.h"

#include <algorithm>

namespace vykd {

namespace {

uint32_t DecodeLittleEndian(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

} // namespace

void FrameReader::Feed(const uint8_t* data, size_t size) {
    Compact();
    mBuffer.insert(mBuffer.end(), data, data + size);
}

void FrameReader::Compact() {
    // Drop what has been consumed once it is a good part of the buffer, so a long
    // run of small frames does not move the tail on every message.
    if (mReadPos > 0 && (mReadPos == mBuffer.size() || mReadPos >= 4096)) {
        mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<ptrdiff_t>(mReadPos));
        mReadPos = 0;
    }
}

FrameReader::Result FrameReader::Next(std::vector<uint8_t>& body) {
    if (!IsValidLengthFieldSize(mFieldSize)) {
        return Result::Invalid;
    }
    const size_t available = mBuffer.size() - mReadPos;
    const uint8_t* start = mBuffer.data() + mReadPos;
    if (available < mFieldSize) {
        return Result::NeedMore;
    }
    size_t fieldBytes = mFieldSize;
    uint32_t value = DecodeLittleEndian(start, mFieldSize);
    if (mFieldSize == 2 && value == 0xFFFF) {
        if (available < 6) {
            return Result::NeedMore;
        }
        value = DecodeLittleEndian(start + 2, 4);
        // The escaped value counts its own four bytes, not the marker.
        if (value <= 4 || value >= kLengthLimit) {
            return Result::Invalid;
        }
        fieldBytes = 6;
        value += 2;
    } else if (value <= mFieldSize || value >= kLengthLimit) {
        return Result::Invalid;
    }
    const size_t frameSize = value;
    if (available < frameSize) {
        return Result::NeedMore;
    }
    body.assign(start + fieldBytes, start + frameSize);
    mReadPos += frameSize;
    return Result::Frame;
}

} // namespace vykd
