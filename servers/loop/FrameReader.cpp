#include "servers/loop/FrameReader.h"

namespace vykd {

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
