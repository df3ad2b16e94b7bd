/*
 * Reads the length field at the start of a frame and decides whether it is complete, valid or
 * needs more bytes. Decode keeps no state, so a caller short of bytes calls it again from the
 * start of the frame once it has more.
 */
#include "VYKAPI/VYKSocket/FrameLength.h"

#include "VYKAPI/buffers/LittleEndian.h"

namespace VYKAPI {

namespace {

uint32_t LoadField(const uint8_t* bytes, uint32_t size) {
    switch (size) {
    case 1:
        return bytes[0];
    case 2:
        return LoadLE16(bytes);
    // Stands for size 4 alone, since Decode has already refused other sizes.
    default:
        return LoadLE32(bytes);
    }
}

// V must exceed the N bytes it occupies and stay below the limit.
bool InBounds(uint32_t value, uint32_t fieldBytes) {
    // For a 4-byte field, 4 is refused, 5 means one body byte and 255999 is the largest value
    // accepted.
    return value > fieldBytes && value < FrameLength::kLengthLimit;
}

} // namespace

FrameLength::Decoded FrameLength::Decode(const uint8_t* bytes, size_t available,
                                         uint32_t fieldSize) {
    Decoded result;
    if (!IsValidFieldSize(fieldSize)) {
        result.verdict = Verdict::Invalid;
        return result;
    }
    if (available < fieldSize) {
        // The verdict keeps its default, NeedMore.
        result.headerBytes = fieldSize;
        return result;
    }
    const uint32_t value = LoadField(bytes, fieldSize);
    if (!InBounds(value, fieldSize)) {
        result.verdict = Verdict::Invalid;
        return result;
    }
    // The marker 65535 has passed the bounds check above, being below the limit. Example: FF FF 0C
    // 00 00 00 holds 12, so the header is 6 bytes and the body 8.
    if (fieldSize == 2 && value == kEscape) {
        if (available < kEscapedFieldBytes) {
            result.headerBytes = kEscapedFieldBytes;
            return result;
        }
        // The escaped value counts its own four bytes, not the marker.
        const uint32_t escaped = LoadLE32(bytes + 2);
        if (!InBounds(escaped, 4)) {
            result.verdict = Verdict::Invalid;
            return result;
        }
        result.verdict = Verdict::Frame;
        result.headerBytes = kEscapedFieldBytes;
        result.bodyBytes = escaped - 4;
        return result;
    }
    result.verdict = Verdict::Frame;
    result.headerBytes = fieldSize;
    result.bodyBytes = value - fieldSize;
    return result;
}

} // namespace VYKAPI
