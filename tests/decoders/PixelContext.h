/*
 * Implements the display interfaces in plain memory. The context's factory methods turn indices,
 * bits or ready pixels into one row-major array of 32-bit values, which a PixelImage then owns,
 * and turn a bitmap into a PixelMask. GetRawImage joins the two again: the colour comes from the
 * image, the top byte from its mask. Sources are copied, so they need not outlive the objects made
 * from them.
 */
#pragma once

#include <vector>

#include "VYKAPI/gui/DisplayContext.h"
#include "VYKAPI/gui/Graphics.h"
#include "VYKAPI/gui/NativeImage.h"
#include "VYKAPI/gui/NativeMask.h"
#include "VYKAPI/gui/RawImage1.h"
#include "VYKAPI/gui/RawImage32.h"

namespace VYKAPI::test {

// A memory platform for the native decoding paths: native images are 32-bit pixel copies
// (0x00RRGGBB) and masks copies of their bits, so tests can read back what the platform got.
class PixelMask : public NativeMask {
public:
    // mBits is sized from mWidth and mHeight, which works because they are declared, and so
    // initialised, before it.
    PixelMask(DisplayContext* context, const RawImage1& bits)
        : NativeMask(context), mWidth(bits.GetWidth()), mHeight(bits.GetHeight()),
          mBits(static_cast<size_t>(mWidth) * mHeight) {
        for (int32_t y = 0; y < mHeight; ++y) {
            for (int32_t x = 0; x < mWidth; ++x) {
                mBits[static_cast<size_t>(y) * mWidth + x] = bits.GetBit(x, y);
            }
        }
    }
    // A set bit means transparent. The coordinates are not checked, so they must lie inside the
    // mask.
    bool IsTransparent(int32_t x, int32_t y) const {
        return mBits[static_cast<size_t>(y) * mWidth + x] != 0;
    }

private:
    int32_t mWidth;
    int32_t mHeight;
    std::vector<uint8_t> mBits;
};

class PixelImage : public NativeImage {
public:
    // pixels must hold width * height values, row by row from the top, since At computes its index
    // from the width alone.
    PixelImage(DisplayContext* context, int32_t width, int32_t height, std::vector<uint32_t> pixels)
        : NativeImage(width, height, context), mPixels(std::move(pixels)) {}
    void Draw(DisplayContext*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    // There is no drawing surface, so callers get an empty pointer.
    std::unique_ptr<Graphics> CreateGraphics() override { return nullptr; }
    // 32-bit top-down pixels; under a mask bit 1 the top byte is 0, elsewhere 0xFF.
    SmartPtr<RawImage32> GetRawImage() override {
        SmartPtr<RawImage32> raw = RawImage32::Create(mWidth, mHeight);
        // The cast relies on the mask being a PixelMask, the type that PixelContext::CreateMask
        // makes. The mask also has to cover the whole image, because it is read at every pixel.
        PixelMask* mask = static_cast<PixelMask*>(GetMask());
        raw->SetHasTransparency(mask != nullptr);
        for (int32_t y = 0; y < mHeight; ++y) {
            for (int32_t x = 0; x < mWidth; ++x) {
                uint32_t pixel = At(x, y);
                // Without a mask no pixel gets its top byte set, and the transparency flag above
                // is false.
                if (mask && !mask->IsTransparent(x, y)) {
                    pixel |= 0xFF000000u;
                }
                raw->SetPixel32(x, y, pixel);
            }
        }
        return raw;
    }
    uint32_t At(int32_t x, int32_t y) const {
        // Drops whatever the source had in the top byte: 0xFF102030 reads as 0x102030.
        return mPixels[static_cast<size_t>(y) * mWidth + x] & 0xFFFFFF;
    }

private:
    std::vector<uint32_t> mPixels;
};

class PixelContext : public DisplayContext {
public:
    SmartPtr<NativeImage> CreateImage(int32_t width, int32_t height) override {
        // The vector starts out zeroed, so a new image is black.
        return new PixelImage(this, width, height,
                              std::vector<uint32_t>(static_cast<size_t>(width) * height));
    }
    SmartPtr<NativeImage> CreateImageFromPixels(const uint32_t* pixels, int32_t width,
                                                int32_t height) override {
        return new PixelImage(
            this, width, height,
            std::vector<uint32_t>(pixels, pixels + static_cast<size_t>(width) * height));
    }
    SmartPtr<NativeImage> CreateImageFromIndices(const uint8_t* indices, int32_t stride,
                                                 int32_t width, int32_t height,
                                                 const uint32_t* colours, int32_t count) override {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            // Rows are stride bytes apart, and bytes past width are skipped as padding. The cast
            // keeps the product out of 32-bit arithmetic.
            const uint8_t* row = indices + static_cast<size_t>(y) * stride;
            uint32_t* out = pixels.data() + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) {
                // An index outside the palette becomes black instead of reading past colours: with
                // count 16, index 20 gives 0.
                out[x] = row[x] < count ? colours[row[x]] : 0;
            }
        }
        return new PixelImage(this, width, height, std::move(pixels));
    }
    SmartPtr<NativeImage> CreateImageFromBits(const RawImage1& bits) override {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < bits.GetHeight(); ++y) {
            for (int32_t x = 0; x < bits.GetWidth(); ++x) {
                // A set bit becomes white and a clear one black; the loops run in the same row
                // order that At expects.
                pixels.push_back(bits.GetBit(x, y) ? 0xFFFFFF : 0);
            }
        }
        return new PixelImage(this, bits.GetWidth(), bits.GetHeight(), std::move(pixels));
    }
    SmartPtr<NativeMask> CreateMask(const RawImage1& bits) override {
        return new PixelMask(this, bits);
    }
};

} // namespace VYKAPI::test
