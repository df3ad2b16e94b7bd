/*
 * Decodes integers, counted strings and byte runs from a message by moving one cursor forward.
 * Each fetch goes through ReadBytes, which checks the bounds; the counted readers first take a
 * length and then the bytes it announces, so when the payload is refused the prefix has already
 * been consumed.
 */
#include "VYKAPI/buffers/ReadBuffer.h"

#include "VYKAPI/buffers/LittleEndian.h"

namespace VYKAPI {

void ReadBuffer::Init(const void* data, uint32_t length) {
    mData = static_cast<const uint8_t*>(data);
    mLength = length;
    mPosition = 0;
}

const uint8_t* ReadBuffer::ReadBytes(uint32_t count) {
    // Subtracting cannot wrap because mPosition stays within mLength, whereas mPosition + count
    // could for a huge count. With length 10 and position 8, a count of 3 finds 2 < 3 and throws
    // before the cursor moves.
    if (mLength - mPosition < count) {
        throw ReadBufferException();
    }
    const uint8_t* bytes = mData + mPosition;
    mPosition += count;
    return bytes;
}

uint8_t ReadBuffer::ReadByte() {
    return *ReadBytes(1);
}

uint16_t ReadBuffer::ReadShort() {
    return LoadLE16(ReadBytes(2));
}

uint32_t ReadBuffer::ReadLong() {
    return LoadLE32(ReadBytes(4));
}

bool ReadBuffer::ReadBool() {
    return ReadByte() != 0;
}

uint32_t ReadBuffer::ReadLength(uint8_t width) {
    switch (width) {
    case 1:
        // 0x7F gives 127, while 0x80 is -128 and widens to 0xFFFFFF80.
        return static_cast<uint32_t>(int32_t{static_cast<int8_t>(ReadByte())});
    case 2:
        return static_cast<uint32_t>(int32_t{static_cast<int16_t>(ReadShort())});
    case 4:
        return ReadLong();
    default:
        return 0;
    }
}

void ReadBuffer::ReadString(std::string& out, uint8_t width) {
    uint32_t count = ReadLength(width);
    const uint8_t* bytes = ReadBytes(count);
    out.assign(reinterpret_cast<const char*>(bytes), count);
}

void ReadBuffer::ReadWString(std::u16string& out, uint8_t width) {
    uint32_t units = ReadLength(width);
    // Checked in 64 bits: twice a huge unit count must not wrap to a small byte count.
    if (uint64_t{units} * 2 > BytesLeft()) {
        throw ReadBufferException();
    }
    const uint8_t* bytes = ReadBytes(units * 2);
    out.resize(units);
    for (uint32_t i = 0; i < units; ++i) {
        out[i] = static_cast<char16_t>(LoadLE16(bytes + 2 * i));
    }
}

SmartPtr<ByteBuffer> ReadBuffer::ReadByteBuffer(uint8_t width) {
    uint32_t count = ReadLength(width);
    const uint8_t* bytes = ReadBytes(count);
    return MakeRef<ByteBuffer>(bytes, count);
}

} // namespace VYKAPI
