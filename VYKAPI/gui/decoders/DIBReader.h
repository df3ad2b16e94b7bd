#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VYKAPI/buffers/LittleEndian.h"

namespace VYKAPI {

// Reads a device-independent bitmap the way the platform's bitmap creation does: an info
// header (40 bytes or one of the longer versions), its colour table or bit-field masks, and
// pixel rows that start at a given offset of the same block. Accepts 1, 4, 8, 16, 24 and 32
// bits per pixel, uncompressed or with bit fields (16 and 32 bits), rows bottom-up (positive
// height) or top-down (negative height). Every length is checked against the block before it
// is used, so any block of bytes is safe to hand in.
//
// Pixels come out as 0x00RRGGBB, top row first, width pixels per row with no padding.
class DIBReader {
public:
    // The platform's bitmaps back 16-bit image sizes.
    static constexpr int32_t kMaxDimension = 0xFFFF;

    // Compression values of the info header.
    static constexpr uint32_t kCompressionRGB = 0;
    static constexpr uint32_t kCompressionBitFields = 3;

    static constexpr uint32_t kInfoHeaderSize = 40;
    // Field offsets within the info header.
    static constexpr size_t kWidthAt = 4;
    static constexpr size_t kHeightAt = 8;
    static constexpr size_t kPlanesAt = 12;
    static constexpr size_t kBitsPerPixelAt = 14;
    static constexpr size_t kCompressionAt = 16;
    static constexpr size_t kColoursUsedAt = 32;
    // Headers of this size and longer carry the red, green and blue masks themselves, at
    // kMasksAt; the 40-byte one is followed by them.
    static constexpr size_t kMasksAt = 40;
    static constexpr size_t kHeaderSizeWithMasks = 52;

    // Checks the header, the colour table or masks and the pixel rows of the block. False
    // for anything the reader does not accept or that the block cannot hold.
    bool Parse(const uint8_t* block, size_t blockSize, size_t bitsOffset);

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    uint16_t GetBitsPerPixel() const { return mBitsPerPixel; }
    bool IsTopDown() const { return mTopDown; }

    // Writes GetWidth() x GetHeight() pixels to dest. Only after a successful Parse, and only
    // while the block given to it is alive.
    void ReadPixels(uint32_t* dest) const;

    // Turns width pixels of 3 bytes (blue, green, red) into 0x00RRGGBB values. row may lie
    // inside dest from byte width on (in-place widening): each group of pixels is read
    // before it is written.
    static void BGRToPixels(const uint8_t* row, uint32_t* dest, int32_t width);

    // A colour table entry (blue, green, red, reserved) as 0x00RRGGBB.
    static constexpr uint32_t ColourOfEntry(const uint8_t* entry) {
        return LoadLE32(entry) & 0x00FFFFFF;
    }

    // Parse and ReadPixels in one: an empty vector when the block is refused.
    static std::vector<uint32_t> Decode(const uint8_t* block, size_t blockSize, size_t bitsOffset,
                                        int32_t& width, int32_t& height);

private:
    struct Channel {
        uint32_t mask = 0;
        uint32_t shift = 0;
        uint32_t bits = 0;
    };

    static bool MakeChannel(uint32_t mask, Channel& channel);
    static uint32_t Expand(uint32_t pixel, const Channel& channel);
    uint32_t FromFields(uint32_t pixel) const;
    void ReadRow(const uint8_t* row, uint32_t* dest) const;

    const uint8_t* mBits = nullptr;
    const uint8_t* mColours = nullptr;
    uint32_t mColourCount = 0;
    size_t mStride = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint16_t mBitsPerPixel = 0;
    bool mTopDown = false;
    bool mBitFields = false; // 16-bit pixels, or 32-bit ones with masks
    Channel mRed;
    Channel mGreen;
    Channel mBlue;
};

} // namespace VYKAPI
