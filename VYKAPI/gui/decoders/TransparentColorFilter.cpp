/*
 * Finds a key, given or read from a corner pixel, and applies it as the pixel format requires: a
 * 32-bit image has its pixels rewritten, an 8-bit one only gets a transparent index. The caller
 * gets back the same image it passed in.
 */
#include "VYKAPI/gui/decoders/TransparentColorFilter.h"

#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"

namespace VYKAPI {

namespace {

void CornerOf(const Image& image, int32_t corner, int32_t& x, int32_t& y) {
    bool right =
        corner == TransparentColorFilter::TopRight || corner == TransparentColorFilter::BottomRight;
    bool bottom = corner == TransparentColorFilter::BottomLeft ||
                  corner == TransparentColorFilter::BottomRight;
    // In a 10 x 4 image BottomRight gives x 9 and y 3; a number outside the enum gives the top
    // left.
    x = right ? image.GetWidth() - 1 : 0;
    y = bottom ? image.GetHeight() - 1 : 0;
}

void KeyOut(RawImage32& image, uint32_t key) {
    image.SetHasTransparency(true);
    uint32_t* pixels = image.GetPixels();
    size_t count = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
    for (size_t i = 0; i < count; ++i) {
        // With the key 0xFFFF00FF, a pixel 0xFFFF00FF becomes 0, while 0x00FF00FF differs in alpha
        // and becomes the opaque 0xFFFF00FF.
        pixels[i] = pixels[i] == key ? 0 : (pixels[i] | 0xFF000000u);
    }
}

} // namespace

SmartPtr<Image> TransparentColorFilter::Apply(Image* image) {
    RawImage32* image32 = dynamic_cast<RawImage32*>(image);
    RawImage8* image8 = dynamic_cast<RawImage8*>(image);
    if ((!image32 && !image8) || !static_cast<RawImage*>(image)->HasPixels()) {
        return image; // null, 1-bit and native images
    }
    uint32_t key = mKey;
    if (mUseCorner) {
        // An empty image has no corner pixel: its last column or row would be -1.
        if (image->GetWidth() == 0 || image->GetHeight() == 0) {
            return image;
        }
        int32_t x = 0;
        int32_t y = 0;
        CornerOf(*image, mCorner, x, y);
        if (image8) {
            image8->SetTransparentIndex(image8->GetIndex(x, y));
            return image;
        }
        key = image32->GetPixel32(x, y);
    }
    if (image32) {
        KeyOut(*image32, key);
        return image;
    }
    // A palette holds colours without alpha: the key's colour bytes are compared.
    Palette* palette = image8->GetPalette();
    if (palette) {
        for (int32_t i = 0; i < palette->GetCount(); ++i) {
            // The search ends at the first match; without one the transparent index stays as it
            // was.
            if (palette->GetColour(i) == (key & 0xFFFFFFu)) {
                image8->SetTransparentIndex(i);
                break;
            }
        }
    }
    return image;
}

} // namespace VYKAPI
