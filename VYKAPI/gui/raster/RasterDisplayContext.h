#pragma once

#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/graphics/Rect.h"
#include "VYKAPI/gui/raster/RasterBitmap.h"

namespace VYKAPI {

// A drawing context over a raster bitmap. Like a device context it carries the clip region
// (one rectangle) and the text colour, which every drawing into it honours.
class RasterDisplayContext : public DisplayContext {
public:
    explicit RasterDisplayContext(RasterBitmap* surface);

    SmartPtr<NativeImage> CreateImage(int32_t width, int32_t height) override;
    SmartPtr<NativeImage> CreateImageFromPixels(const uint32_t* pixels, int32_t width,
                                                int32_t height) override;
    SmartPtr<NativeImage> CreateImageFromIndices(const uint8_t* indices, int32_t stride,
                                                 int32_t width, int32_t height,
                                                 const uint32_t* colours, int32_t count) override;
    SmartPtr<NativeImage> CreateImageFromBits(const RawImage1& bits) override;
    SmartPtr<NativeMask> CreateMask(const RawImage1& bits) override;

    RasterBitmap* GetSurface() const { return mSurface; }
    // Replaces the surface (a window's after a resize); the clip is reset.
    void SetSurface(RasterBitmap* surface);
    // The area drawing may touch: the clip rectangle within the surface.
    const Rect& GetClip() const { return mClip; }
    void ResetClip();
    void IntersectClip(const Rect& rect);
    bool IsInClip(int32_t x, int32_t y) const { return mClip.Contains(x, y); }
    uint32_t GetTextColor() const { return mTextColor; }
    void SetTextColor(uint32_t colour) { mTextColor = colour & 0xFFFFFF; }

private:
    SmartPtr<RasterBitmap> mSurface;
    Rect mClip;
    uint32_t mTextColor = 0;
};

} // namespace VYKAPI
