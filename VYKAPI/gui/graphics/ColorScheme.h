#pragma once

#include <array>
#include <cstdint>

#include "VYKAPI/core/RefCount.h"

namespace VYKAPI {

// The fifteen colours (0x00RRGGBB) that controls draw with, by role. The window manager
// starts with the defaults below; a platform may load the system's colours over them.
class ColorScheme : public RefCount {
public:
    enum Role : int32_t {
        DarkShadow = 0,
        Face = 1,
        Highlight3D = 2,
        Shadow = 3,
        Scrollbar = 4,
        ButtonText = 5,
        GrayText = 6,
        Selection = 7,
        SelectionText = 8,
        TooltipBack = 9,
        TooltipText = 10,
        Menu = 11,
        MenuText = 12,
        WindowBack = 13,
        WindowFrame = 14,
        RoleCount = 15
    };

    ColorScheme();

    uint32_t GetColor(int32_t role) const {
        return role >= 0 && role < RoleCount ? mColors[role] : 0;
    }
    void SetColor(int32_t role, uint32_t colour) {
        if (role >= 0 && role < RoleCount) {
            mColors[role] = colour;
        }
    }
    void ResetToDefaults();

private:
    std::array<uint32_t, RoleCount> mColors{};
};

} // namespace VYKAPI
