/*
 * Stores one palette index per pixel and resolves colours only when a pixel is read or a native
 * image is made. PutIndex fills a row after SetRow, and CreateNative passes the indices on with a
 * colour table, adding a mask when a transparent index is set.
 */
#include "VYKAPI/gui/images/RawImage8.h"

#include <vector>

#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/images/NativeImage.h"
#include "VYKAPI/gui/images/NativeMask.h"
#include "VYKAPI/gui/images/RawImage1.h"

namespace VYKAPI {

namespace {
int32_t StrideOf(int32_t width) {
    // Width 5 gives a stride of 8, so mPadding is 3.
    return (width + 3) & ~3;
}
} // namespace

RawImage8::RawImage8(int32_t width, int32_t height, Palette* palette)
    : RawImage(width, height, Kind8Bit, StrideOf(width), width), mPadding(StrideOf(width) - width),
      mPalette(palette) {}

SmartPtr<RawImage8> RawImage8::Create(int32_t width, int32_t height, Palette* palette) {
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
        return nullptr;
    }
    SmartPtr<RawImage8> image = MakeRef<RawImage8>(width, height, palette);
    return image->HasPixels() ? image : nullptr;
}

uint32_t RawImage8::GetPixel32(int32_t x, int32_t y) const {
    uint8_t index = GetIndex(x, y);
    // The index is compared as an int from 0 to 255, so the default of -1 matches no pixel.
    if (index == mTransparentIndex) {
        return 0;
    }
    // Without a palette, every other pixel reads as opaque black.
    return 0xFF000000u | (mPalette ? mPalette->GetColour(index) : 0);
}

bool RawImage8::PutIndex(uint8_t index) {
    // The row end excludes the padding, so a decoder's surplus indices are refused.
    if (mRowPos >= mRowEnd) {
        return false;
    }
    *mRowPos++ = index;
    return true;
}

SmartPtr<NativeImage> RawImage8::CreateNative(DisplayContext* context) {
    if (!context || !HasPixels()) {
        return nullptr;
    }
    // A copy, so that blackening the transparent entry below leaves the palette itself unchanged
    // for its other users.
    std::vector<uint32_t> colours;
    if (mPalette) {
        colours.assign(mPalette->GetColours(), mPalette->GetColours() + mPalette->GetCount());
    }
    SmartPtr<NativeMask> mask;
    if (mTransparentIndex >= 0) {
        // The transparent index may lie beyond a short palette: with 16 colours and index 20 there
        // is no entry to blacken, yet the mask still marks those pixels.
        if (mTransparentIndex < static_cast<int32_t>(colours.size())) {
            colours[mTransparentIndex] = 0;
        }
        SmartPtr<RawImage1> bits = RawImage1::Create(mWidth, mHeight);
        if (!bits) {
            return nullptr;
        }
        for (int32_t y = 0; y < mHeight; ++y) {
            const uint8_t* row = GetRow(y);
            for (int32_t x = 0; x < mWidth; ++x) {
                bits->SetBit(x, y, row[x] == mTransparentIndex);
            }
        }
        mask = context->CreateMask(*bits);
        if (!mask) {
            return nullptr;
        }
    }
    SmartPtr<NativeImage> native =
        context->CreateImageFromIndices(GetBuffer(), mStride, mWidth, mHeight, colours.data(),
                                        static_cast<int32_t>(colours.size()));
    if (native && mask) {
        native->SetMask(mask);
    }
    return native;
}

} // namespace VYKAPI
