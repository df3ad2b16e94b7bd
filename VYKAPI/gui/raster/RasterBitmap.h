#pragma once

#include <cstdint>
#include <memory>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// A 32-bit pixel buffer (0x00RRGGBB, top row first, no padding): the surface of a window or of
// a native image.
class RasterBitmap : public RefCount {
public:
    // Null for a negative size or when the pixels cannot be allocated. The pixels start black.
    static SmartPtr<RasterBitmap> Create(int32_t width, int32_t height);

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    uint32_t* GetPixels() const { return mPixels.get(); }
    uint32_t* GetRow(int32_t y) const { return mPixels.get() + static_cast<size_t>(y) * mWidth; }
    bool Contains(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < mWidth && y < mHeight;
    }
    uint32_t GetPixel(int32_t x, int32_t y) const { return GetRow(y)[x]; }
    void SetPixel(int32_t x, int32_t y, uint32_t colour) { GetRow(y)[x] = colour; }

private:
    RasterBitmap(int32_t width, int32_t height, std::unique_ptr<uint32_t[]> pixels)
        : mWidth(width), mHeight(height), mPixels(std::move(pixels)) {}

    int32_t mWidth;
    int32_t mHeight;
    std::unique_ptr<uint32_t[]> mPixels;
};

} // namespace VYKAPI
