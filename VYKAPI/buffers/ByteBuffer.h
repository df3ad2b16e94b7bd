#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"

namespace VYKAPI {

// An immutable run of bytes shared by reference. Owned blocks are allocated with
// new uint8_t[] (see AllocateBlock) and freed with delete[].
class ByteBuffer : public RefCount {
public:
    // With adopt the buffer takes the heap block as it is (it must come from
    // AllocateBlock or new uint8_t[]); otherwise it copies size bytes.
    ByteBuffer(const void* bytes, uint32_t size, bool adopt = false);
    ~ByteBuffer() override;

    const uint8_t* GetData() const { return mData; }
    uint32_t GetSize() const { return mSize; }

    static uint8_t* AllocateBlock(uint32_t size);
    static void FreeBlock(uint8_t* block);

protected:
    ByteBuffer() = default;

    uint8_t* mData = nullptr;
    uint32_t mSize = 0;
};

} // namespace VYKAPI
