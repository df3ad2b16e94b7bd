/*
 * Allocates, fills and frees the heap block behind a shared byte buffer; an adopted block is freed
 * in the same way as a copied one.
 */
#include "VYKAPI/buffers/ByteBuffer.h"

#include <cstring>

namespace VYKAPI {

ByteBuffer::ByteBuffer(const void* bytes, uint32_t size, bool adopt) : mSize(size) {
    if (adopt) {
        mData = static_cast<uint8_t*>(const_cast<void*>(bytes));
        return;
    }
    mData = AllocateBlock(size);
    if (size != 0 && bytes != nullptr) {
        std::memcpy(mData, bytes, size);
    }
}

ByteBuffer::~ByteBuffer() {
    FreeBlock(mData);
}

uint8_t* ByteBuffer::AllocateBlock(uint32_t size) {
    // Size 0 still yields a block of one byte.
    return new uint8_t[size == 0 ? 1 : size];
}

void ByteBuffer::FreeBlock(uint8_t* block) {
    delete[] block;
}

} // namespace VYKAPI
