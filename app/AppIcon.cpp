/*
 * Turns a compiled-in pixel table into a native icon: the loader looks the resource up by number,
 * copies its pixels one at a time into a raster image and converts that.
 */
#include "app/AppIcon.h"

#include "VYKAPI/gui/raster/RasterNativeImage.h"

namespace vyktransfer {

// Defined in the generated AppIconPixels.cpp.
extern const IconResource kIconResources[];
extern const int32_t kIconResourceCount;

// A linear scan, so of two entries with the same number the first wins.
const IconResource* FindIconResource(int32_t number) {
    for (int32_t i = 0; i < kIconResourceCount; ++i) {
        if (kIconResources[i].number == number) {
            return &kIconResources[i];
        }
    }
    return nullptr;
}

VYKAPI::SmartPtr<VYKAPI::NativeIcon> LoadIconResource(int32_t number) {
    const IconResource* resource = FindIconResource(number);
    if (!resource) {
        return nullptr;
    }
    VYKAPI::SmartPtr<VYKAPI::RasterNativeImage> image =
        VYKAPI::RasterNativeImage::Create(resource->width, resource->height);
    if (!image) {
        return nullptr;
    }
    VYKAPI::RasterBitmap* bitmap = image->GetBitmap();
    for (int32_t y = 0; y < resource->height; ++y) {
        for (int32_t x = 0; x < resource->width; ++x) {
            // Rows follow each other without padding: in a resource 32 pixels wide, x 5 of row 2
            // is element 2 * 32 + 5 = 69.
            bitmap->SetPixel(x, y, resource->pixels[y * resource->width + x]);
        }
    }
    return image->ToIcon();
}

} // namespace vyktransfer
