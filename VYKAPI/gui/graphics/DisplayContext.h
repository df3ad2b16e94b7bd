#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

class Graphics;
class NativeImage;
class NativeMask;
class RawImage1;

// The platform's drawing context: a window's surface or a native image's memory surface.
// Images draw into it and it makes native images; the graphics currently bound to it is
// recorded as a raw back pointer (the graphics owns the binding, see Graphics::SetTarget).
class DisplayContext : public RefCount {
public:
    Graphics* GetGraphics() const { return mGraphics; }
    void SetGraphics(Graphics* graphics) { mGraphics = graphics; }

    // An opaque native image of the given size compatible with this context (back buffers,
    // saved backgrounds); null when the platform cannot allocate it.
    virtual SmartPtr<NativeImage> CreateImage(int32_t width, int32_t height) = 0;
    // A native image holding a copy of width x height 32-bit top-down pixels (0xAARRGGBB,
    // the top byte ignored).
    virtual SmartPtr<NativeImage> CreateImageFromPixels(const uint32_t* pixels, int32_t width,
                                                        int32_t height) = 0;
    // A native image from 8-bit palette indices (rows of stride bytes) and count colours
    // (0x00RRGGBB); an index past the palette shows as black.
    virtual SmartPtr<NativeImage> CreateImageFromIndices(const uint8_t* indices, int32_t stride,
                                                         int32_t width, int32_t height,
                                                         const uint32_t* colours,
                                                         int32_t count) = 0;
    // A monochrome native image from a 1-bit image: bit 0 black, bit 1 white.
    virtual SmartPtr<NativeImage> CreateImageFromBits(const RawImage1& bits) = 0;
    // A mask from a 1-bit image: bit 1 transparent, bit 0 opaque.
    virtual SmartPtr<NativeMask> CreateMask(const RawImage1& bits) = 0;

protected:
    Graphics* mGraphics = nullptr;
};

} // namespace VYKAPI
