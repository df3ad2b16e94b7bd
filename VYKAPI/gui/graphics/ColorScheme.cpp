#include "VYKAPI/gui/graphics/ColorScheme.h"

namespace VYKAPI {

namespace {
// The classic desktop look; used until a platform supplies its own colours.
constexpr std::array<uint32_t, ColorScheme::RoleCount> kDefaultColors = {
    0x000000, // DarkShadow
    0xD0D0D0, // Face
    0xFFFFFF, // Highlight3D
    0x848484, // Shadow
    0xDEDEDE, // Scrollbar
    0x000000, // ButtonText
    0x848484, // GrayText
    0x08246B, // Selection
    0xFFFFFF, // SelectionText
    0xFFFFDD, // TooltipBack
    0x000000, // TooltipText
    0xD0D0D0, // Menu
    0x000000, // MenuText
    0xFFFFFF, // WindowBack
    0x000000, // WindowFrame
};
} // namespace

ColorScheme::ColorScheme() {
    ResetToDefaults();
}

void ColorScheme::ResetToDefaults() {
    mColors = kDefaultColors;
}

} // namespace VYKAPI
