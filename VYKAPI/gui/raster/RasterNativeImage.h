#pragma once

#include "VYKAPI/gui/images/NativeImage.h"
#include "VYKAPI/gui/raster/RasterBitmap.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"

namespace VYKAPI {

// A native image held as a raster bitmap with its own drawing context. Drawing it copies its
// pixels into the destination; with a mask, the destination is first ANDed with the mask
// (white where transparent) and the image ORed over it, so transparent pixels (mask 1, image
// black) leave the destination as it was.
class RasterNativeImage : public NativeImage {
public:
    // Null for dimensions outside 0..65535 or when the pixels cannot be allocated.
    static SmartPtr<RasterNativeImage> Create(int32_t width, int32_t height);

    void Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w,
              int32_t h) override;
    SmartPtr<NativeImage> Duplicate() override;
    std::unique_ptr<Graphics> CreateGraphics() override;
    SmartPtr<NativeIcon> ToIcon() override;
    SmartPtr<RawImage32> GetRawImage() override;

    using Image::Draw;

    RasterBitmap* GetBitmap() const { return mBitmap; }

private:
    RasterNativeImage(RasterBitmap* bitmap, RasterDisplayContext* context);

    SmartPtr<RasterBitmap> mBitmap;
};

} // namespace VYKAPI
