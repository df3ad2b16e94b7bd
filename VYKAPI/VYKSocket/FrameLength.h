#pragma once

#include <cstddef>
#include <cstdint>

namespace VYKAPI {

// The framing rule of every connection, as one pure function over the bytes at the
// start of a frame. A frame is a length field of F = 1, 2 or 4 bytes (little-endian)
// whose value V counts the field itself, then V - F body bytes. With F = 2 the value
// FF FF escapes to a 4-byte length that counts only its own four bytes. Every value
// must be greater than the bytes it occupies (no empty body) and below kLengthLimit,
// so that no peer can make a receiver buffer more than that.
class FrameLength {
public:
    static constexpr uint32_t kLengthLimit = 256000;
    // With a two-byte field, this value announces the four-byte length that follows.
    static constexpr uint32_t kEscape = 0xFFFF;
    static constexpr uint32_t kEscapedFieldBytes = 2 + 4;

    enum class Verdict { NeedMore, Frame, Invalid };

    struct Decoded {
        Verdict verdict = Verdict::NeedMore;
        // NeedMore: the header bytes needed in all before a verdict is possible.
        // Frame: the bytes of the length field(s) in front of the body.
        uint32_t headerBytes = 0;
        // Frame: the body's length.
        uint32_t bodyBytes = 0;
    };

    static constexpr bool IsValidFieldSize(uint32_t fieldSize) {
        return fieldSize == 1 || fieldSize == 2 || fieldSize == 4;
    }

    // Decodes the length field at the start of the available bytes (the body need not
    // be there yet). Invalid for a field size other than 1, 2 or 4 and for a length
    // out of bounds: the stream is then out of step.
    static Decoded Decode(const uint8_t* bytes, size_t available, uint32_t fieldSize);
};

} // namespace VYKAPI
