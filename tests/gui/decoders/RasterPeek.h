#pragma once

#include "VYKAPI/gui/raster/RasterDisplayContext.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "VYKAPI/gui/raster/RasterNativeMask.h"

namespace VYKAPI::test {

// The raster platform as the native decoding paths' display context, and reads of what
// the platform made of an image.
inline SmartPtr<RasterDisplayContext> MakeContext() {
    return new RasterDisplayContext(RasterBitmap::Create(1, 1));
}

inline uint32_t NativePixel(Image& image, int32_t x, int32_t y) {
    return static_cast<RasterNativeImage&>(image).GetBitmap()->GetPixel(x, y) & 0xFFFFFF;
}

// Whether the image's mask leaves pixel (x, y) transparent; false without a mask.
inline bool NativeTransparent(NativeImage& image, int32_t x, int32_t y) {
    RasterNativeMask* mask = static_cast<RasterNativeMask*>(image.GetMask());
    return mask && mask->IsTransparent(x, y);
}

} // namespace VYKAPI::test
