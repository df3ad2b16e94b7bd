#pragma once

#include "VYKAPI/gui/windows/WindowEventBase.h"

namespace VYKAPI {

// Platform input for a window: focus changes, the mouse leaving, closing (and the base of
// size, mouse and key events).
class InputEvent : public WindowEventBase {
public:
    explicit InputEvent(int32_t type) : WindowEventBase(type) {}
    // Hands the event to its window's HandleInputEvent.
    void Deliver() override;
};

} // namespace VYKAPI
