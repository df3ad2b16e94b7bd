#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/images/NativeIcon.h"

namespace vyktransfer {

// The program's icon resources, compiled in from the generated AppIconPixels.cpp.
struct IconResource {
    int32_t number;
    int32_t width;
    int32_t height;
    // width x height pixels, top-down, 0xAARRGGBB (alpha 0 where transparent).
    const uint32_t* pixels;
};

inline constexpr int32_t kMainIconResource = 101;

// The resource with that number, or null.
const IconResource* FindIconResource(int32_t number);
// A new icon made from the resource (null when it does not exist).
VYKAPI::SmartPtr<VYKAPI::NativeIcon> LoadIconResource(int32_t number);

} // namespace vyktransfer
