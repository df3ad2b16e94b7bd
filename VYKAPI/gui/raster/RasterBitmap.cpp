/*
 * Creates zeroed pixel surfaces, with null reporting failure.
 */
#include "VYKAPI/gui/raster/RasterBitmap.h"

#include <new>

namespace VYKAPI {

SmartPtr<RasterBitmap> RasterBitmap::Create(int32_t width, int32_t height) {
    if (width < 0 || height < 0) {
        return nullptr;
    }
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The trailing parentheses zero the pixels. An empty bitmap still gets one element, so its
    // buffer pointer is valid.
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[count == 0 ? 1 : count]());
    if (!pixels) {
        return nullptr;
    }
    return new RasterBitmap(width, height, std::move(pixels));
}

} // namespace VYKAPI
