#pragma once

#include <cstdint>

#include "VYKAPI/buffers/ByteBuffer.h"

namespace VYKAPI {

// A ByteBuffer whose bytes lie inside a larger heap block that it owns: lets a
// finished WriteBuffer hand over its block without copying the message.
class OffsetByteBuffer : public ByteBuffer {
public:
    // The block must come from ByteBuffer::AllocateBlock.
    OffsetByteBuffer(uint8_t* block, uint32_t offset, uint32_t size);
    ~OffsetByteBuffer() override;

private:
    uint8_t* mBlock;
};

} // namespace VYKAPI
