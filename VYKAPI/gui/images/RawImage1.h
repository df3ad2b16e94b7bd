#pragma once

#include "VYKAPI/gui/images/RawImage.h"

namespace VYKAPI {

// One bit per pixel, the leftmost pixel in the most significant bit of each byte, rows top row
// first and padded to a multiple of 4 bytes. As a mask, bit 1 is transparent and 0 opaque.
class RawImage1 : public RawImage {
public:
    // The bits are cleared (all opaque / black).
    RawImage1(int32_t width, int32_t height);
    // Null for dimensions outside 0..65535 or when the pixels cannot be allocated.
    static SmartPtr<RawImage1> Create(int32_t width, int32_t height);

    // A monochrome native image (bit 0 black, bit 1 white).
    SmartPtr<NativeImage> CreateNative(DisplayContext* context) override;

    // Also restarts the bit cursor at 0x80.
    void SetRow(int32_t y) override;

    int32_t GetBytesPerRow() const { return mBytesPerRow; }
    int32_t GetWholeBytes() const { return mWholeBytes; }
    int32_t GetRemainingBits() const { return mRemainingBits; }

    bool GetBit(int32_t x, int32_t y) const { return (GetRow(y)[x >> 3] & (0x80 >> (x & 7))) != 0; }
    void SetBit(int32_t x, int32_t y, bool on) {
        uint8_t& byte = GetRow(y)[x >> 3];
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
    }
    uint8_t GetIndex(int32_t x, int32_t y) const { return GetBit(x, y) ? 1 : 0; }
    // Writes one bit at the cursor and advances it; false at the end of the row's pixels.
    bool PutBit(bool on);

private:
    int32_t mBytesPerRow = 0;
    int32_t mWholeBytes = 0;
    int32_t mRemainingBits = 0;
    int32_t mBitsLeftInRow = 0;
    uint8_t mCurrentBit = 0x80;
};

} // namespace VYKAPI
