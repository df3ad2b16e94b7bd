#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/graphics/Image.h"

namespace VYKAPI {

class Graphics;

// What labels and input boxes paint behind themselves: an optional fill, an optional border,
// an optional tiled image and an optional component, in that order. Copied by assignment.
class Background {
public:
    static constexpr int32_t kNone = -1;

    // White fill, no border.
    Background() = default;
    // kNone for either colour leaves that part out.
    Background(int32_t fill, int32_t border) : fillColour(fill), borderColour(border) {}

    // Paints over (x, y, w, h). With scroll-aligned tiling the image grid moves with the
    // scroll offset, so that tiles stay put relative to scrolled content.
    void Paint(Graphics& graphics, int32_t x, int32_t y, int32_t w, int32_t h, int32_t scrollX,
               int32_t scrollY) const;

    SmartPtr<Image> image;
    int32_t fillColour = 0xFFFFFF;
    int32_t borderColour = kNone;
    bool scrollAligned = true;
    SmartPtr<Component> component;
};

} // namespace VYKAPI
