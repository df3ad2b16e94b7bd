#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// A bounds-checked little-endian reader over bytes that the caller keeps alive.
// Every read past the end throws ReadBufferException and leaves the position alone.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const void* data, uint32_t length) { Init(data, length); }
    explicit ReadBuffer(const ByteBuffer& buffer) { Init(buffer.GetData(), buffer.GetSize()); }

    void Init(const void* data, uint32_t length);

    // A pointer to the next count bytes inside the data; no copy.
    const uint8_t* ReadBytes(uint32_t count);
    uint8_t ReadByte();
    uint16_t ReadShort();
    uint32_t ReadLong();
    bool ReadBool();
    // A prefix of width 1, 2 or 4, read as a signed integer of its width and widened
    // with its sign: a "negative" prefix yields a huge count that the next read
    // refuses. Other widths read nothing and yield 0.
    uint32_t ReadLength(uint8_t width);
    void ReadString(std::string& out, uint8_t width);
    // The prefix counts 16-bit units.
    void ReadWString(std::u16string& out, uint8_t width);
    SmartPtr<ByteBuffer> ReadByteBuffer(uint8_t width);

    uint32_t GetPos() const { return mPosition; }
    uint32_t GetLength() const { return mLength; }
    uint32_t BytesLeft() const { return mLength - mPosition; }
    const uint8_t* GetData() const { return mData; }
    const uint8_t* GetCurrent() const { return mData + mPosition; }

private:
    uint32_t mPosition = 0;
    const uint8_t* mData = nullptr;
    uint32_t mLength = 0;
};

} // namespace VYKAPI
