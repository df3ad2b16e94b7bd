/*
 * Unpacks a one-bit image into a mask with one byte per pixel, so that drawing can look pixels up
 * by plain indexing.
 */
#include "VYKAPI/gui/raster/RasterNativeMask.h"

#include "VYKAPI/gui/images/RawImage1.h"

namespace VYKAPI {

SmartPtr<RasterNativeMask> RasterNativeMask::Create(const RawImage1& bits) {
    if (!bits.HasPixels()) {
        return nullptr;
    }
    const int32_t width = bits.GetWidth();
    const int32_t height = bits.GetHeight();
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A set bit becomes 1, which means transparent. Rows are stored without gaps, as
            // IsTransparent expects.
            mask[static_cast<size_t>(y) * width + x] = bits.GetBit(x, y) ? 1 : 0;
        }
    }
    return new RasterNativeMask(width, height, std::move(mask));
}

} // namespace VYKAPI
