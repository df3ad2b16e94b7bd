#include "VYKAPI/buffers/WriteBuffer.h"

#include <cstring>
#include <new>

#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/buffers/OffsetByteBuffer.h"
#include "VYKAPI/core/SecureWipe.h"

namespace VYKAPI {

WriteBuffer::WriteBuffer(uint8_t prefixWidth, bool prefixCountsItself)
    : mPrefixWidth(prefixWidth), mPrefixCountsItself(prefixCountsItself) {}

WriteBuffer::~WriteBuffer() {
    FreeBlock();
}

void WriteBuffer::FreeBlock() {
    if (mWipeOnFree && mBlock != nullptr) {
        SecureWipe(mBlock, mCapacity + kHeadroom);
    }
    ByteBuffer::FreeBlock(mBlock);
}

void WriteBuffer::Reset() {
    FreeBlock();
    mBlock = nullptr;
    mData = nullptr;
    mCapacity = 0;
    mLength = 0;
    mRefused = false;
}

void WriteBuffer::Reserve(uint32_t count) {
    uint64_t needed = uint64_t{mLength} + count;
    if (mBlock != nullptr && needed <= mCapacity) {
        return;
    }
    uint64_t capacity = mCapacity < kInitialCapacity ? kInitialCapacity : mCapacity;
    while (capacity < needed) {
        capacity *= 2;
    }
    // The block size (capacity plus headroom) must stay a 32-bit count.
    if (capacity + kHeadroom > 0xFFFFFFFFu) {
        if (needed + kHeadroom > 0xFFFFFFFFu) {
            throw std::bad_alloc();
        }
        capacity = 0xFFFFFFFFu - kHeadroom;
    }
    uint8_t* block = ByteBuffer::AllocateBlock(static_cast<uint32_t>(capacity + kHeadroom));
    if (mLength != 0) {
        std::memcpy(block + kHeadroom, mData, mLength);
    }
    FreeBlock();
    mBlock = block;
    mData = block + kHeadroom;
    mCapacity = static_cast<uint32_t>(capacity);
}

void WriteBuffer::SkipBytes(uint32_t count) {
    Reserve(count);
    std::memset(mData + mLength, 0, count);
    mLength += count;
}

void WriteBuffer::AppendByte(uint8_t value) {
    Reserve(1);
    mData[mLength++] = value;
}

void WriteBuffer::AppendShort(uint16_t value) {
    Reserve(2);
    StoreLE16(mData + mLength, value);
    mLength += 2;
}

void WriteBuffer::AppendLong(uint32_t value) {
    Reserve(4);
    StoreLE32(mData + mLength, value);
    mLength += 4;
}

void WriteBuffer::AppendBytes(const void* bytes, uint32_t count) {
    // With no bytes the pointer is not touched, so it may be null.
    if (count == 0) {
        return;
    }
    Reserve(count);
    std::memcpy(mData + mLength, bytes, count);
    mLength += count;
}

void WriteBuffer::AppendLength(uint32_t value, uint8_t width) {
    switch (width) {
    case 1:
        AppendByte(static_cast<uint8_t>(value));
        break;
    case 2:
        AppendShort(static_cast<uint16_t>(value));
        break;
    case 4:
        AppendLong(value);
        break;
    default:
        break;
    }
}

bool WriteBuffer::FitsPrefix(uint64_t count, uint8_t width) {
    if (count <= MaxPrefixedCount(width)) {
        return true;
    }
    mRefused = true;
    return false;
}

bool WriteBuffer::AppendString(const std::string& text, uint8_t width) {
    if (!FitsPrefix(text.size(), width)) {
        return false;
    }
    auto count = static_cast<uint32_t>(text.size());
    AppendLength(count, width);
    AppendBytes(text.data(), count);
    return true;
}

bool WriteBuffer::AppendWString(const std::u16string& text, uint8_t width) {
    if (!FitsPrefix(text.size(), width)) {
        return false;
    }
    // Without a prefix the byte count must still be a 32-bit count.
    if (text.size() > 0x7FFFFFFFu) {
        throw std::bad_alloc();
    }
    auto units = static_cast<uint32_t>(text.size());
    AppendLength(units, width);
    // The check above keeps units * 2 at 0xFFFFFFFE or less. This one reservation covers the whole
    // loop, which therefore stores directly.
    Reserve(units * 2);
    for (char16_t unit : text) {
        StoreLE16(mData + mLength, unit);
        mLength += 2;
    }
    return true;
}

bool WriteBuffer::AppendBuffer(const ByteBuffer* buffer, uint8_t width) {
    if (buffer == nullptr) {
        AppendLength(0, width);
        return true;
    }
    if (!FitsPrefix(buffer->GetSize(), width)) {
        return false;
    }
    AppendLength(buffer->GetSize(), width);
    AppendBytes(buffer->GetData(), buffer->GetSize());
    return true;
}

// Offsets in the Set methods count from the first data byte, not from the prefix. A caller can
// note GetLength() before appending a placeholder and fill in the value there later.
void WriteBuffer::SetByte(uint32_t offset, uint8_t value) {
    mData[offset] = value;
}

void WriteBuffer::SetShort(uint32_t offset, uint16_t value) {
    StoreLE16(mData + offset, value);
}

void WriteBuffer::SetLong(uint32_t offset, uint32_t value) {
    StoreLE32(mData + offset, value);
}

void WriteBuffer::SetBytes(uint32_t offset, const void* bytes, uint32_t count) {
    if (count != 0) {
        std::memcpy(mData + offset, bytes, count);
    }
}

uint32_t WriteBuffer::WritePrefix() {
    switch (mPrefixWidth) {
    case 1:
        mData[-1] = static_cast<uint8_t>(mLength + (mPrefixCountsItself ? 1 : 0));
        return 1;
    case 2: {
        // When the prefix counts itself, 65532 data bytes give 0xFFFE and still use the short
        // form; 65533 give 0xFFFF and take the long one.
        uint64_t shortValue = uint64_t{mLength} + (mPrefixCountsItself ? 2 : 0);
        // The short value 0xFFFF is the marker of the long form, so it never stands
        // for a length itself.
        if (shortValue < 0xFFFF) {
            StoreLE16(mData - 2, static_cast<uint16_t>(shortValue));
            return 2;
        }
        // The long count includes its own four bytes but not the marker: 70000 data bytes give FF
        // FF followed by 70004 when the prefix counts itself.
        StoreLE16(mData - 6, 0xFFFF);
        StoreLE32(mData - 4, mLength + (mPrefixCountsItself ? 4 : 0));
        return 6;
    }
    case 4:
        StoreLE32(mData - 4, mLength + (mPrefixCountsItself ? 4 : 0));
        return 4;
    default:
        return 0;
    }
}

SmartPtr<ByteBuffer> WriteBuffer::ToByteBuffer(bool take) {
    // Even an empty message needs a block, because the prefix is stored in its headroom.
    if (mBlock == nullptr) {
        Reserve(0);
    }
    uint32_t prefixSize = WritePrefix();
    // The prefix ends where the data begins, so a two-byte prefix starts at offset 4 of the block.
    uint32_t offset = kHeadroom - prefixSize;
    uint32_t size = prefixSize + mLength;
    if (!take) {
        // The message stays here and can still be extended; a later call writes the prefix anew.
        return MakeRef<ByteBuffer>(mBlock + offset, size);
    }
    SmartPtr<ByteBuffer> result = MakeRef<OffsetByteBuffer>(mBlock, offset, size);
    // The result now owns the block; keeping the pointer would make the destructor free it a
    // second time.
    mBlock = nullptr;
    mData = nullptr;
    mCapacity = 0;
    mLength = 0;
    mRefused = false;
    return result;
}

} // namespace VYKAPI
