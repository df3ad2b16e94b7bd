#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vykd {

// Cuts a connection's incoming byte stream into message bodies. A frame is a length
// field of 1, 2 or 4 bytes (little-endian, counting itself) and the body; with the
// 2-byte field the value FF FF escapes to a 4-byte length that counts only itself.
// The limits are the client library's: a body of at least 1 byte and a length value
// below 256000, so a peer cannot make the daemon buffer more than one such frame.
class FrameReader {
public:
    enum class Result { NeedMore, Frame, Invalid };

    static constexpr uint32_t kLengthLimit = 256000;

    // Sizes other than 1, 2 or 4 are refused by IsValidLengthFieldSize; the loader
    // checks that before a reader is made.
    explicit FrameReader(uint8_t lengthFieldSize) : mFieldSize(lengthFieldSize) {}

    static bool IsValidLengthFieldSize(uint32_t size) {
        return size == 1 || size == 2 || size == 4;
    }

    // Appends received bytes.
    void Feed(const uint8_t* data, size_t size);
    // Takes the next complete body out of the stream (into body) when there is one.
    // Invalid means the stream is out of step and the connection must be dropped.
    Result Next(std::vector<uint8_t>& body);
    // Bytes received and not yet returned as a body.
    size_t Buffered() const { return mBuffer.size() - mReadPos; }

private:
    void Compact();

    uint8_t mFieldSize;
    std::vector<uint8_t> mBuffer;
    size_t mReadPos = 0;
};

} // namespace vykd
