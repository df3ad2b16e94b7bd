#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/graphics/Rect.h"

namespace VYKAPI {

class Window;

// What to show as a pop-up (a tooltip or another transient component) and how it closes.
// Positions are in the owner window's root coordinates; -1 keeps the component's own.
struct PopupRequest {
    enum Flags : uint32_t {
        CloseOnLeftPress = 0x1,
        CloseOnMiddlePress = 0x2,
        CloseOnRightPress = 0x4,
        CloseOnMouseMove = 0x8,
        CloseOnAnyKey = 0x10,
        CloseOnEscape = 0x20,
        CloseOnFocusElsewhere = 0x40,
        TakesKeys = 0x80,
        Modal = 0x100,
        KeepOnScreen = 0x200,
        OwnWindow = 0x400,
        SwallowClosingPress = 0x800,
        Nested = 0x1000,
        FireClosedEvent = 0x2000
    };

    Window* window = nullptr;
    SmartPtr<Component> component;
    uint32_t flags = 0;
    int32_t x = -1;
    int32_t y = -1;
    Rect anchor;
};

} // namespace VYKAPI
