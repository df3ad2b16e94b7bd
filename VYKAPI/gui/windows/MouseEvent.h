#pragma once

#include "VYKAPI/gui/windows/InputEvent.h"

namespace VYKAPI {

// A mouse event in window client coordinates. The button is 0 left, 1 middle, 2 right; for a
// wheel event it carries the signed wheel amount.
class MouseEvent : public InputEvent {
public:
    MouseEvent(int32_t type, int32_t x, int32_t y, uint32_t modifiers, int32_t button)
        : InputEvent(type), mX(x), mY(y), mModifiers(modifiers), mButton(button) {}
    void Deliver() override;

    int32_t GetX() const { return mX; }
    int32_t GetY() const { return mY; }
    uint32_t GetModifiers() const { return mModifiers; }
    int32_t GetButton() const { return mButton; }

private:
    int32_t mX;
    int32_t mY;
    uint32_t mModifiers;
    int32_t mButton;
};

} // namespace VYKAPI
