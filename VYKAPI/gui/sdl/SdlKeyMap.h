#pragma once

#include <cstdint>

#include <SDL.h>

namespace VYKAPI {

// Translates SDL's key and modifier values into the classic desktop's virtual-key codes and
// modifier bits, which the toolkit's key handling is written against.
class SdlKeyMap {
public:
    // Modifier bits of the toolkit's events.
    static constexpr uint32_t kShift = 0x1;
    static constexpr uint32_t kAlt = 0x2;
    static constexpr uint32_t kControl = 0x4;

    // The virtual-key code of a key, 0 for a key that has none. Letters and digits follow the
    // keyboard layout (the key's symbol); keys whose symbol is not ASCII fall back to the key's
    // position on a US keyboard.
    static uint32_t ToVirtualKey(const SDL_Keysym& key);
    static uint32_t ToModifiers(uint16_t sdlModifiers);
    // The control character a key produces while Control is held (A..Z give 1..26, as the
    // classic desktop's message translation does), or the character of the keys that type
    // one without producing text input (Backspace 8, Tab 9, Return 13, Escape 27); 0 for any
    // other key.
    static uint32_t ToControlCharacter(uint32_t virtualKey, uint32_t modifiers);
};

} // namespace VYKAPI
