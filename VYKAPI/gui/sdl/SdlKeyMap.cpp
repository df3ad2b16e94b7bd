/*
 * Maps a key first by the symbol the layout gives it and, when that yields 0, by its physical
 * position. The resulting code and the modifier bits are what the control-character step takes as
 * input. Nothing here keeps state: each result depends only on the arguments and the constant
 * tables.
 */
#include "VYKAPI/gui/sdl/SdlKeyMap.h"

namespace VYKAPI {

namespace {

// Several SDL keys may share one virtual key: left and right Shift both give 16, so the side is
// lost.
struct KeyPair {
    SDL_Keycode sdl;
    uint32_t virtualKey;
};

// Keys with the same code wherever they are on the keyboard.
constexpr KeyPair kFixedKeys[] = {
    {SDLK_BACKSPACE, 8},
    {SDLK_TAB, 9},
    {SDLK_CLEAR, 12},
    {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},
    {SDLK_RSHIFT, 16},
    {SDLK_LCTRL, 17},
    {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},
    {SDLK_RALT, 18},
    {SDLK_PAUSE, 19},
    {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},
    {SDLK_SPACE, 32},
    {SDLK_PAGEUP, 33},
    {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},
    {SDLK_HOME, 36},
    {SDLK_LEFT, 37},
    {SDLK_UP, 38},
    {SDLK_RIGHT, 39},
    {SDLK_DOWN, 40},
    {SDLK_SELECT, 41},
    {SDLK_PRINTSCREEN, 44},
    {SDLK_INSERT, 45},
    {SDLK_DELETE, 46},
    {SDLK_HELP, 47},
    {SDLK_LGUI, 91},
    {SDLK_RGUI, 92},
    {SDLK_APPLICATION, 93},
    {SDLK_KP_0, 96},
    {SDLK_KP_1, 97},
    {SDLK_KP_2, 98},
    {SDLK_KP_3, 99},
    {SDLK_KP_4, 100},
    {SDLK_KP_5, 101},
    {SDLK_KP_6, 102},
    {SDLK_KP_7, 103},
    {SDLK_KP_8, 104},
    {SDLK_KP_9, 105},
    {SDLK_KP_MULTIPLY, 106},
    {SDLK_KP_PLUS, 107},
    {SDLK_KP_MINUS, 109},
    {SDLK_KP_PERIOD, 110},
    {SDLK_KP_DIVIDE, 111},
    {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_SCROLLLOCK, 145},
};

// Punctuation keys of a US keyboard ("OEM" codes).
constexpr KeyPair kPunctuation[] = {
    {SDLK_SEMICOLON, 0xBA},    {SDLK_EQUALS, 0xBB},      {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, 0xBD},        {SDLK_PERIOD, 0xBE},      {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},    {SDLK_LEFTBRACKET, 0xDB}, {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
};

// Contiguous runs are computed and the rest is looked up. SDL's letter symbols are lower case
// while virtual keys use upper case, so SDLK_c (99) becomes 'C' (67). A result of 0 tells the
// caller to try the position.
uint32_t FromKeycode(SDL_Keycode code) {
    if (code >= SDLK_a && code <= SDLK_z) {
        return static_cast<uint32_t>('A' + (code - SDLK_a));
    }
    if (code >= SDLK_0 && code <= SDLK_9) {
        return static_cast<uint32_t>('0' + (code - SDLK_0));
    }
    if (code >= SDLK_F1 && code <= SDLK_F12) {
        return 112 + static_cast<uint32_t>(code - SDLK_F1);
    }
    // F13 does not follow F12 in SDL's numbering, so this run needs its own base: F12 gives 123
    // and F13 gives 124.
    if (code >= SDLK_F13 && code <= SDLK_F24) {
        return 124 + static_cast<uint32_t>(code - SDLK_F13);
    }
    for (const KeyPair& pair : kFixedKeys) {
        if (pair.sdl == code) {
            return pair.virtualKey;
        }
    }
    for (const KeyPair& pair : kPunctuation) {
        if (pair.sdl == code) {
            return pair.virtualKey;
        }
    }
    return 0;
}

struct ScancodePair {
    SDL_Scancode scancode;
    uint32_t virtualKey;
};

// The last entry, the extra key of ISO keyboards, has no counterpart in the symbol table and is
// reached only by position.
constexpr ScancodePair kPunctuationPositions[] = {
    {SDL_SCANCODE_SEMICOLON, 0xBA},  {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},      {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},     {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},      {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},  {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

uint32_t FromScancode(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<uint32_t>('A' + (scancode - SDL_SCANCODE_A));
    }
    // SDL orders the digit row 1 to 9 and then 0, so 0 cannot be part of this range.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<uint32_t>('1' + (scancode - SDL_SCANCODE_1));
    }
    if (scancode == SDL_SCANCODE_0) {
        return '0';
    }
    for (const ScancodePair& pair : kPunctuationPositions) {
        if (pair.scancode == scancode) {
            return pair.virtualKey;
        }
    }
    return 0;
}

} // namespace

// On a German layout the o-umlaut key matches no symbol, but it sits at the US semicolon position
// and gives 0xBA. On a French layout the key at the US Q position has the symbol 'a' and gives 'A'
// without its position being consulted.
uint32_t SdlKeyMap::ToVirtualKey(const SDL_Keysym& key) {
    uint32_t code = FromKeycode(key.sym);
    if (code == 0) {
        // A key whose symbol is a letter of another alphabet or a dead key: name it by where
        // it sits, as a US layout would.
        code = FromScancode(key.scancode);
    }
    return code;
}

// Each SDL mask covers the left and right key, so either one sets the bit. Lock states such as
// Caps Lock are dropped.
uint32_t SdlKeyMap::ToModifiers(uint16_t sdlModifiers) {
    uint32_t modifiers = 0;
    if (sdlModifiers & KMOD_SHIFT) {
        modifiers |= kShift;
    }
    if (sdlModifiers & KMOD_ALT) {
        modifiers |= kAlt;
    }
    if (sdlModifiers & KMOD_CTRL) {
        modifiers |= kControl;
    }
    return modifiers;
}

// Alt is tested first, so Control with Alt gives no character.
uint32_t SdlKeyMap::ToControlCharacter(uint32_t virtualKey, uint32_t modifiers) {
    if (modifiers & kAlt) {
        return 0;
    }
    // Control+C gives 67 - 65 + 1 = 3. This branch returns for every key, so Control with
    // Backspace, Tab, Return or Escape gives 0.
    if (modifiers & kControl) {
        return virtualKey >= 'A' && virtualKey <= 'Z' ? virtualKey - 'A' + 1 : 0;
    }
    // These virtual keys equal their character codes and pass through unchanged; keypad Enter is
    // included because it already maps to 13.
    switch (virtualKey) {
    case 8:
    case 9:
    case 13:
    case 27:
        return virtualKey;
    default:
        return 0;
    }
}

} // namespace VYKAPI
