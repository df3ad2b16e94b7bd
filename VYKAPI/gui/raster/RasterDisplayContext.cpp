/*
 * Ties a drawing surface to a clip rectangle and builds native images and masks from raw pixel
 * data. Changing the surface resets the clip, and later clips can only narrow it. The image
 * builders share one pattern: create an image of the wanted size, then fill its bitmap with
 * 0x00RRGGBB values converted from the source format.
 */
#include "VYKAPI/gui/raster/RasterDisplayContext.h"

#include "VYKAPI/gui/images/RawImage1.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "VYKAPI/gui/raster/RasterNativeMask.h"

namespace VYKAPI {

RasterDisplayContext::RasterDisplayContext(RasterBitmap* surface) : mSurface(surface) {
    ResetClip();
}

void RasterDisplayContext::SetSurface(RasterBitmap* surface) {
    mSurface = surface;
    // The old clip may reach beyond the new surface, so it cannot be carried over.
    ResetClip();
}

void RasterDisplayContext::ResetClip() {
    mClip = mSurface ? Rect(0, 0, mSurface->GetWidth(), mSurface->GetHeight()) : Rect();
}

void RasterDisplayContext::IntersectClip(const Rect& rect) {
    // To widen the clip again, call ResetClip first.
    mClip = mClip.Intersect(rect);
}

SmartPtr<NativeImage> RasterDisplayContext::CreateImage(int32_t width, int32_t height) {
    return RasterNativeImage::Create(width, height);
}

SmartPtr<NativeImage> RasterDisplayContext::CreateImageFromPixels(const uint32_t* pixels,
                                                                  int32_t width, int32_t height) {
    SmartPtr<RasterNativeImage> image = RasterNativeImage::Create(width, height);
    // With no source pixels the image is returned as created, so a non-null result does not prove
    // that anything was copied.
    if (!image || !pixels) {
        return image;
    }
    RasterBitmap* bitmap = image->GetBitmap();
    size_t count = static_cast<size_t>(width) * height;
    uint32_t* out = bitmap->GetPixels();
    for (size_t i = 0; i < count; ++i) {
        // The top byte is dropped, so 0xFF102030 is stored as 0x102030; transparency travels
        // separately in a mask.
        out[i] = pixels[i] & 0xFFFFFF;
    }
    return image;
}

SmartPtr<NativeImage> RasterDisplayContext::CreateImageFromIndices(const uint8_t* indices,
                                                                   int32_t stride, int32_t width,
                                                                   int32_t height,
                                                                   const uint32_t* colours,
                                                                   int32_t count) {
    SmartPtr<RasterNativeImage> image = RasterNativeImage::Create(width, height);
    if (!image || !indices) {
        return image;
    }
    RasterBitmap* bitmap = image->GetBitmap();
    for (int32_t y = 0; y < height; ++y) {
        // The source advances by stride, which skips row padding that the bitmap does not have.
        const uint8_t* row = indices + static_cast<size_t>(y) * stride;
        uint32_t* out = bitmap->GetRow(y);
        for (int32_t x = 0; x < width; ++x) {
            // An index at or past count becomes black. With a count of 0 the colour table is never
            // read, so it may then be null.
            out[x] = row[x] < count ? colours[row[x]] & 0xFFFFFF : 0;
        }
    }
    return image;
}

SmartPtr<NativeImage> RasterDisplayContext::CreateImageFromBits(const RawImage1& bits) {
    SmartPtr<RasterNativeImage> image =
        RasterNativeImage::Create(bits.GetWidth(), bits.GetHeight());
    if (!image || !bits.HasPixels()) {
        return image;
    }
    RasterBitmap* bitmap = image->GetBitmap();
    for (int32_t y = 0; y < bits.GetHeight(); ++y) {
        uint32_t* out = bitmap->GetRow(y);
        for (int32_t x = 0; x < bits.GetWidth(); ++x) {
            // Set bits become white and clear bits black; here they are plain colours, not
            // transparency.
            out[x] = bits.GetBit(x, y) ? 0xFFFFFF : 0;
        }
    }
    return image;
}

SmartPtr<NativeMask> RasterDisplayContext::CreateMask(const RawImage1& bits) {
    // The same kind of bit image is read as a mask here, where a set bit means transparent.
    return RasterNativeMask::Create(bits);
}

} // namespace VYKAPI
