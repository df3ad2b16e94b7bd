#pragma once

#include "VYKAPI/gui/images/Palette.h"
#include "VYKAPI/gui/images/RawImage.h"

namespace VYKAPI {

// One palette index per byte; each row is padded to a multiple of 4 bytes so that the buffer
// can be handed to the platform as it is.
class RawImage8 : public RawImage {
public:
    RawImage8(int32_t width, int32_t height, Palette* palette);
    // Null for dimensions outside 0..65535 or when the pixels cannot be allocated.
    static SmartPtr<RawImage8> Create(int32_t width, int32_t height, Palette* palette);

    // With a transparent index, that palette entry becomes black in the native image and a
    // mask marks exactly the pixels holding it.
    SmartPtr<NativeImage> CreateNative(DisplayContext* context) override;

    int32_t GetPadding() const { return mPadding; }
    Palette* GetPalette() const { return mPalette; }
    void SetPalette(Palette* palette) { mPalette = palette; }
    int32_t GetTransparentIndex() const { return mTransparentIndex; }
    void SetTransparentIndex(int32_t index) { mTransparentIndex = index; }

    uint8_t GetIndex(int32_t x, int32_t y) const { return GetRow(y)[x]; }
    void SetIndex(int32_t x, int32_t y, uint8_t index) { GetRow(y)[x] = index; }
    // The colour of pixel (x, y) through the palette, 0xFF000000 | rgb (0 when transparent).
    uint32_t GetPixel32(int32_t x, int32_t y) const;
    // Writes one index at the row cursor and advances it; false at the row end.
    bool PutIndex(uint8_t index);

private:
    int32_t mPadding = 0;
    SmartPtr<Palette> mPalette;
    int32_t mTransparentIndex = -1;
};

} // namespace VYKAPI
