#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// A growable little-endian message builder. The block always keeps kHeadroom free
// bytes in front of the data so that ToByteBuffer can put the length prefix there
// without moving the message.
class WriteBuffer {
public:
    // Room for the longest prefix: the two-byte escape FF FF plus a four-byte length.
    static constexpr uint32_t kHeadroom = 6;
    // The first block holds this many bytes; each growth doubles the capacity.
    static constexpr uint32_t kInitialCapacity = 32;

    // prefixWidth 0 (no prefix), 1, 2 or 4; other widths put no prefix in front.
    explicit WriteBuffer(uint8_t prefixWidth = 0, bool prefixCountsItself = false);
    virtual ~WriteBuffer();
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    // A buffer that builds a message holding a secret zeroes every block it lets go of: a
    // block outgrown by Reserve, and the last one on Reset or destruction. A block that
    // ToByteBuffer hands on belongs to the result and is not wiped.
    void SetWipeOnFree(bool wipe) { mWipeOnFree = wipe; }

    void Reset();
    void Reserve(uint32_t count);
    // Reserves count bytes and advances over them; they read as zero until overwritten.
    void SkipBytes(uint32_t count);

    void AppendByte(uint8_t value);
    void AppendShort(uint16_t value);
    void AppendLong(uint32_t value);
    void AppendBytes(const void* bytes, uint32_t count);
    // Writes value as an unsigned integer of width 1, 2 or 4; other widths write nothing.
    void AppendLength(uint32_t value, uint8_t width);

    // The longest string or byte run a length prefix of this width carries: readers
    // widen the prefix with its sign, so 127 for width 1, 32767 for width 2 and
    // 0x7FFFFFFF for width 4. Without a prefix (any other width) there is no bound.
    static constexpr uint32_t MaxPrefixedCount(uint8_t width) {
        return width == 1 ? 0x7Fu : width == 2 ? 0x7FFFu : width == 4 ? 0x7FFFFFFFu : 0xFFFFFFFFu;
    }
    // The prefixed writers refuse what their prefix cannot carry: they write nothing,
    // return false and mark the buffer as refused (see HasRefused), so a message
    // is never sent with a wrapped count.
    bool AppendString(const std::string& text, uint8_t width);
    // The prefix counts 16-bit units, not bytes.
    bool AppendWString(const std::u16string& text, uint8_t width);
    // A null buffer is written as an empty one.
    bool AppendBuffer(const ByteBuffer* buffer, uint8_t width);
    // True once a prefixed writer refused its input: the message is incomplete. Cleared
    // by Reset and by a ToByteBuffer that takes the block.
    bool HasRefused() const { return mRefused; }

    // Overwrite bytes already written; the caller keeps offset + count within the length.
    void SetByte(uint32_t offset, uint8_t value);
    void SetShort(uint32_t offset, uint16_t value);
    void SetLong(uint32_t offset, uint32_t value);
    void SetBytes(uint32_t offset, const void* bytes, uint32_t count);

    // Puts the length prefix in front of the data. With take the block passes to the
    // result and this buffer is left empty; otherwise the result is a copy.
    SmartPtr<ByteBuffer> ToByteBuffer(bool take);

    // Direct filling: room for count bytes at GetWritePointer after Reserve(count),
    // then CommitBytes with the number actually written.
    uint8_t* GetWritePointer() { return mData + mLength; }
    void CommitBytes(uint32_t count) { mLength += count; }

    const uint8_t* GetData() const { return mData; }
    uint8_t* GetData() { return mData; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint8_t GetPrefixWidth() const { return mPrefixWidth; }
    bool GetPrefixCountsItself() const { return mPrefixCountsItself; }

private:
    // Writes the prefix into the headroom; returns its size in bytes.
    uint32_t WritePrefix();

    // Marks the buffer refused when count is beyond what the width carries.
    bool FitsPrefix(uint64_t count, uint8_t width);
    // Frees mBlock (of mCapacity plus headroom bytes), zeroing it first when asked to.
    void FreeBlock();

    uint8_t mPrefixWidth;
    bool mPrefixCountsItself;
    bool mRefused = false;
    bool mWipeOnFree = false;
    uint32_t mCapacity = 0;
    uint32_t mLength = 0;
    uint8_t* mData = nullptr;
    uint8_t* mBlock = nullptr;
};

} // namespace VYKAPI
