#pragma once

#include "VYKAPI/gui/images/RawImage.h"

namespace VYKAPI {

// 32-bit pixels 0xAARRGGBB, row-major, top row first, no padding. With has-transparency
// set, a pixel whose top byte is 0 is transparent; otherwise every pixel is opaque.
class RawImage32 : public RawImage {
public:
    // Pixels are left uninitialised; has-transparency is false.
    RawImage32(int32_t width, int32_t height);
    // Null for dimensions outside 0..65535 or when the pixels cannot be allocated.
    static SmartPtr<RawImage32> Create(int32_t width, int32_t height);

    // Builds the mask first when has-transparency is set: every transparent pixel is
    // overwritten with 0 (black) in this buffer, so the native image is black there.
    SmartPtr<NativeImage> CreateNative(DisplayContext* context) override;

    bool HasTransparency() const { return mHasTransparency; }
    void SetHasTransparency(bool on) { mHasTransparency = on; }

    uint32_t* GetPixels() const { return reinterpret_cast<uint32_t*>(mBuffer.get()); }
    uint32_t GetPixel32(int32_t x, int32_t y) const {
        return GetPixels()[static_cast<size_t>(y) * mWidth + x];
    }
    void SetPixel32(int32_t x, int32_t y, uint32_t pixel) {
        GetPixels()[static_cast<size_t>(y) * mWidth + x] = pixel;
    }
    // Writes one pixel at the row cursor and advances it; false (nothing written) at the row
    // end.
    bool PutPixel32(uint32_t pixel);
    void Fill(uint32_t pixel);

private:
    bool mHasTransparency = false;
};

} // namespace VYKAPI
