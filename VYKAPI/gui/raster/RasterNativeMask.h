#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/gui/images/NativeMask.h"

namespace VYKAPI {

class RawImage1;

// A mask as one byte per pixel: 1 leaves the destination unchanged, 0 lets the image through.
class RasterNativeMask : public NativeMask {
public:
    static SmartPtr<RasterNativeMask> Create(const RawImage1& bits);

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    bool IsTransparent(int32_t x, int32_t y) const {
        return mBits[static_cast<size_t>(y) * mWidth + x] != 0;
    }

private:
    RasterNativeMask(int32_t width, int32_t height, std::vector<uint8_t> bits)
        : NativeMask(nullptr), mWidth(width), mHeight(height), mBits(std::move(bits)) {}

    int32_t mWidth;
    int32_t mHeight;
    std::vector<uint8_t> mBits;
};

} // namespace VYKAPI
