/*
 * Implements an image whose pixels sit in a RasterBitmap, together with a context that draws into
 * the same bitmap. Drawing through that context therefore changes what Draw later copies to
 * another raster context. An optional RasterNativeMask decides which pixels show in Draw and which
 * are marked opaque in GetRawImage. Duplicate supplies the separate pixels that ToIcon relies on.
 */
#include "VYKAPI/gui/raster/RasterNativeImage.h"

#include <algorithm>
#include <cstring>

#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/raster/RasterGraphics.h"
#include "VYKAPI/gui/raster/RasterNativeIcon.h"
#include "VYKAPI/gui/raster/RasterNativeMask.h"

namespace VYKAPI {

SmartPtr<RasterNativeImage> RasterNativeImage::Create(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
        return nullptr;
    }
    SmartPtr<RasterBitmap> bitmap = RasterBitmap::Create(width, height);
    if (!bitmap) {
        return nullptr;
    }
    SmartPtr<RasterDisplayContext> context = MakeRef<RasterDisplayContext>(bitmap);
    return new RasterNativeImage(bitmap, context);
}

// The bitmap must not be null, because the base class takes its size from it.
RasterNativeImage::RasterNativeImage(RasterBitmap* bitmap, RasterDisplayContext* context)
    : NativeImage(bitmap->GetWidth(), bitmap->GetHeight(), context), mBitmap(bitmap) {}

void RasterNativeImage::Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                             int32_t w, int32_t h) {
    RasterDisplayContext* target = dynamic_cast<RasterDisplayContext*>(dest);
    if (!target || !target->GetSurface()) {
        return;
    }
    // Limit the source to the image, moving the destination along.
    if (srcX < 0) {
        // Moving the source start to 0 shifts the destination and shrinks the size equally: srcX
        // -3, x 10, w 8 becomes srcX 0, x 13, w 5. A size that drops to zero or below leaves
        // nothing to draw.
        x -= srcX;
        w += srcX;
        srcX = 0;
    }
    if (srcY < 0) {
        y -= srcY;
        h += srcY;
        srcY = 0;
    }
    w = std::min(w, static_cast<int32_t>(mWidth) - srcX);
    h = std::min(h, static_cast<int32_t>(mHeight) - srcY);
    Rect area = Rect(x, y, w, h).Intersect(target->GetClip());
    if (area.IsEmpty()) {
        return;
    }
    RasterBitmap* surface = target->GetSurface();
    RasterNativeMask* mask = dynamic_cast<RasterNativeMask*>(mMask.get());
    // Added to a destination position, these give the source position: with x 13 and srcX 0,
    // column 13 reads source column 0.
    const int32_t dx = srcX - x;
    const int32_t dy = srcY - y;
    for (int32_t row = area.y; row < area.Bottom(); ++row) {
        uint32_t* out = surface->GetRow(row) + area.x;
        const uint32_t* in = mBitmap->GetRow(row + dy) + area.x + dx;
        if (!mask) {
            // An image may be drawn into its own context, where the two runs of a row can overlap,
            // so memcpy would not do.
            std::memmove(out, in, sizeof(uint32_t) * area.width);
            continue;
        }
        for (int32_t col = 0; col < area.width; ++col) {
            // The mask is addressed with image coordinates, so it has to be at least as large as
            // the image.
            bool keep = mask->IsTransparent(area.x + col + dx, row + dy);
            out[col] = (keep ? out[col] : 0) | in[col];
        }
    }
}

SmartPtr<NativeImage> RasterNativeImage::Duplicate() {
    SmartPtr<RasterNativeImage> copy = Create(mWidth, mHeight);
    if (!copy) {
        return nullptr;
    }
    // Copies the pixels as one block, which relies on rows following one another without padding.
    // The cast comes before the product because 65535 * 65535 does not fit in 32 bits.
    std::memcpy(copy->mBitmap->GetPixels(), mBitmap->GetPixels(),
                sizeof(uint32_t) * static_cast<size_t>(mWidth) * mHeight);
    copy->SetMask(mMask);
    return copy;
}

// The new object has no target yet; SetTarget must be called with a context before it draws.
std::unique_ptr<Graphics> RasterNativeImage::CreateGraphics() {
    return std::make_unique<RasterGraphics>();
}

SmartPtr<NativeIcon> RasterNativeImage::ToIcon() {
    // The icon gets its own pixels, so later drawing into this image does not change it.
    SmartPtr<NativeImage> copy = Duplicate();
    if (!copy) {
        return nullptr;
    }
    return new RasterNativeIcon(copy);
}

SmartPtr<RawImage32> RasterNativeImage::GetRawImage() {
    SmartPtr<RawImage32> raw = RawImage32::Create(mWidth, mHeight);
    if (!raw) {
        return nullptr;
    }
    RasterNativeMask* mask = dynamic_cast<RasterNativeMask*>(mMask.get());
    uint32_t* out = raw->GetPixels();
    for (int32_t y = 0; y < mHeight; ++y) {
        const uint32_t* in = mBitmap->GetRow(y);
        for (int32_t x = 0; x < mWidth; ++x) {
            uint32_t pixel = in[x] & 0xFFFFFF;
            // Opaque pixels get a top byte of 0xFF, so 0x123456 becomes 0xFF123456. Without a mask
            // the top byte stays 0 throughout, and the flag set below tells readers there is no
            // transparency to apply.
            if (mask && !mask->IsTransparent(x, y)) {
                pixel |= 0xFF000000u;
            }
            out[static_cast<size_t>(y) * mWidth + x] = pixel;
        }
    }
    raw->SetHasTransparency(mask != nullptr);
    return raw;
}

} // namespace VYKAPI
