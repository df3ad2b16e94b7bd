#include "VYKAPI/buffers/OffsetByteBuffer.h"

namespace VYKAPI {

OffsetByteBuffer::OffsetByteBuffer(uint8_t* block, uint32_t offset, uint32_t size) : mBlock(block) {
    mData = block + offset;
    mSize = size;
}

OffsetByteBuffer::~OffsetByteBuffer() {
    FreeBlock(mBlock);
    // The base frees its data pointer, which points into the block just freed.
    mData = nullptr;
}

} // namespace VYKAPI
