#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VYKAPI/VYKSocket/FrameLength.h"

namespace vykd {

// Cuts a connection's incoming byte stream into message bodies, by the client
// library's framing rule (VYKAPI::FrameLength), so that a peer cannot make the daemon
// buffer more than one frame of the largest size.
class FrameReader {
public:
    enum class Result { NeedMore, Frame, Invalid };

    static constexpr uint32_t kLengthLimit = VYKAPI::FrameLength::kLengthLimit;

    // Sizes other than 1, 2 or 4 are refused by IsValidLengthFieldSize; the loader
    // checks that before a reader is made.
    explicit FrameReader(uint8_t lengthFieldSize) : mFieldSize(lengthFieldSize) {}
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    FrameReader(FrameReader&&) = default;
    FrameReader& operator=(FrameReader&& other) noexcept;
    // Received bytes may hold secrets (a login request): every block the reader lets go
    // of, and every byte it drops, is zeroed first.
    ~FrameReader();
    // A reader for a stream without frames: Next hands over whatever has arrived.
    static FrameReader Unframed() {
        FrameReader reader(0);
        reader.mUnframed = true;
        return reader;
    }

    static bool IsValidLengthFieldSize(uint32_t size) {
        return VYKAPI::FrameLength::IsValidFieldSize(size);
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
    // Zeroes the whole block of mBuffer.
    void WipeBlock();

    uint8_t mFieldSize;
    bool mUnframed = false;
    std::vector<uint8_t> mBuffer;
    size_t mReadPos = 0;
};

} // namespace vykd
