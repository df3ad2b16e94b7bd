/*
 * Stores unpadded 32-bit pixels and turns them into a native image, with a mask when transparency
 * is on. Pixels go in by position, through the row cursor or by Fill, and CreateNative then reads
 * the whole buffer. That conversion can change the buffer, so it is not a read-only step.
 */
#include "VYKAPI/gui/images/RawImage32.h"

#include <cstring>

#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/images/NativeImage.h"
#include "VYKAPI/gui/images/NativeMask.h"
#include "VYKAPI/gui/images/RawImage1.h"

namespace VYKAPI {

RawImage32::RawImage32(int32_t width, int32_t height)
    : RawImage(width, height, Kind32Bit, width * 4, width * 4) {}

SmartPtr<RawImage32> RawImage32::Create(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
        return nullptr;
    }
    SmartPtr<RawImage32> image = MakeRef<RawImage32>(width, height);
    return image->HasPixels() ? image : nullptr;
}

bool RawImage32::PutPixel32(uint32_t pixel) {
    if (mRowPos + 4 > mRowEnd) {
        return false;
    }
    std::memcpy(mRowPos, &pixel, 4);
    mRowPos += 4;
    return true;
}

void RawImage32::Fill(uint32_t pixel) {
    if (!HasPixels()) {
        return;
    }
    uint32_t* pixels = GetPixels();
    size_t count = static_cast<size_t>(mWidth) * mHeight;
    // Leaves the row cursor and the transparency flag as they are.
    for (size_t i = 0; i < count; ++i) {
        pixels[i] = pixel;
    }
}

SmartPtr<NativeImage> RawImage32::CreateNative(DisplayContext* context) {
    if (!context || !HasPixels()) {
        return nullptr;
    }
    SmartPtr<NativeMask> mask;
    if (mHasTransparency) {
        SmartPtr<RawImage1> bits = RawImage1::Create(mWidth, mHeight);
        if (!bits) {
            return nullptr;
        }
        uint32_t* pixels = GetPixels();
        for (int32_t y = 0; y < mHeight; ++y) {
            uint32_t* row = pixels + static_cast<size_t>(y) * mWidth;
            for (int32_t x = 0; x < mWidth; ++x) {
                // Only a zero top byte counts: 0x00FF8040 sets the mask bit and becomes 0, while
                // 0x01FF8040 stays opaque and unchanged. A second conversion finds the same mask,
                // as 0 still has a zero top byte.
                bool transparent = (row[x] >> 24) == 0;
                bits->SetBit(x, y, transparent);
                if (transparent) {
                    row[x] = 0;
                }
            }
        }
        mask = context->CreateMask(*bits);
        // A failed mask fails the conversion, rather than giving an image whose transparent areas
        // show as black.
        if (!mask) {
            return nullptr;
        }
    }
    SmartPtr<NativeImage> native = context->CreateImageFromPixels(GetPixels(), mWidth, mHeight);
    if (native && mask) {
        native->SetMask(mask);
    }
    return native;
}

} // namespace VYKAPI
