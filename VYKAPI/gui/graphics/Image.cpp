#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

Image::Image(int32_t width, int32_t height, int32_t kind)
    : mWidth(static_cast<uint16_t>(width)), mHeight(static_cast<uint16_t>(height)), mKind(kind) {}

Image::~Image() = default;

} // namespace VYKAPI
