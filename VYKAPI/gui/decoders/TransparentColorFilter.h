#pragma once

#include <cstdint>

#include "VYKAPI/gui/images/ImageFilter.h"

namespace VYKAPI {

// Makes one colour of a decoded image transparent, changing the image in place: either a
// given key colour or the colour found in one of the image's corners.
class TransparentColorFilter : public ImageFilter {
public:
    enum Corner : int32_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    // key: 0xAARRGGBB; with useCorner the key is taken from the corner of each image instead.
    TransparentColorFilter(uint32_t key, int32_t corner, bool useCorner)
        : mKey(key), mCorner(corner), mUseCorner(useCorner) {}

    // 32-bit images get has-transparency, with every pixel equal to the key (all 32 bits)
    // transparent and every other one opaque; 8-bit images get the transparent index of the
    // key (the corner's index, or the first palette entry of the key's colour). 1-bit and
    // native images are returned unchanged; null gives null.
    SmartPtr<Image> Apply(Image* image) override;

    uint32_t GetKey() const { return mKey; }
    int32_t GetCorner() const { return mCorner; }
    bool UsesCorner() const { return mUseCorner; }

private:
    uint32_t mKey = 0;
    int32_t mCorner = TopLeft;
    bool mUseCorner = false;
};

} // namespace VYKAPI
