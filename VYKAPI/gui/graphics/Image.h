#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

class DisplayContext;
class NativeImage;

// A picture that can draw itself into a display context: raw pixel arrays and native
// (platform) images.
class Image : public RefCount {
public:
    enum Kind : int32_t { Kind1Bit = 0, Kind8Bit = 1, Kind32Bit = 2 };

    // Image dimensions are 16-bit; wider requests are refused by the factories.
    static constexpr int32_t kMaxDimension = 0xFFFF;

    ~Image() override;
    // Copies the w x h area at (srcX, srcY) to (x, y) of dest, honouring transparency.
    virtual void Draw(DisplayContext* dest, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                      int32_t w, int32_t h) = 0;
    // An independent native copy; raw images give null. Each kind of image answers it where
    // a native image is a complete type (the images layer, above this one).
    virtual SmartPtr<NativeImage> Duplicate() = 0;

    // The whole image at (x, y).
    void Draw(DisplayContext* dest, int32_t x, int32_t y) {
        Draw(dest, x, y, 0, 0, mWidth, mHeight);
    }

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetKind() const { return mKind; }

protected:
    Image(int32_t width, int32_t height, int32_t kind);

    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    int32_t mKind = 0;
};

} // namespace VYKAPI
