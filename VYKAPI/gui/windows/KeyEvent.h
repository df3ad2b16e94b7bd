#pragma once

#include "VYKAPI/gui/windows/InputEvent.h"

namespace VYKAPI {

// A key down or up (the key is the platform virtual-key code) or a typed character.
class KeyEvent : public InputEvent {
public:
    KeyEvent(int32_t type, uint32_t key, uint32_t modifiers)
        : InputEvent(type), mKey(key), mModifiers(modifiers) {}
    void Deliver() override;

    uint32_t GetKey() const { return mKey; }
    uint32_t GetModifiers() const { return mModifiers; }
    void SetModifiers(uint32_t modifiers) { mModifiers = modifiers; }

private:
    uint32_t mKey;
    uint32_t mModifiers;
};

} // namespace VYKAPI
