#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "app/AppIcon.h"

namespace vyktransfer {

// On the desktop platforms the icon is drawn from the compiled-in pixels.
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
            bitmap->SetPixel(x, y, resource->pixels[y * resource->width + x]);
        }
    }
    return image->ToIcon();
}

} // namespace vyktransfer
