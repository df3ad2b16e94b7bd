/*
 * Checks the SDL input translation without opening a window: hand-built key symbols go through
 * SdlKeyMap and the results are compared with virtual-key codes, modifier bits and control
 * characters. The cursor test reads single bits from the hand's two masks, so a change to the
 * picture or its hot spot shows up as a wrong pixel. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/sdl/SdlCursor.h"
#include "VYKAPI/gui/sdl/SdlKeyMap.h"

namespace VYKAPI {
namespace {

// Zeroes the fields that are not set here, modifiers included. The default scancode is unknown, so
// such a row depends on the symbol alone.
SDL_Keysym Key(SDL_Keycode sym, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Keysym key{};
    key.sym = sym;
    key.scancode = scancode;
    return key;
}

TEST(SdlKeyMap, KeysBecomeVirtualKeyCodes) {
    struct Case {
        SDL_Keysym key;
        uint32_t expected;
    };
    // Letters map to the upper-case code: SDLK_a is 97, but 65 is expected. Left and right
    // modifiers share one code, as do Return and keypad Enter.
    const Case cases[] = {
        {Key(SDLK_a), 'A'},
        {Key(SDLK_z), 'Z'},
        {Key(SDLK_0), '0'},
        {Key(SDLK_9), '9'},
        {Key(SDLK_BACKSPACE), 8},
        {Key(SDLK_TAB), 9},
        {Key(SDLK_RETURN), 13},
        {Key(SDLK_KP_ENTER), 13},
        {Key(SDLK_LSHIFT), 16},
        {Key(SDLK_RCTRL), 17},
        {Key(SDLK_LALT), 18},
        {Key(SDLK_ESCAPE), 27},
        {Key(SDLK_SPACE), 32},
        {Key(SDLK_END), 35},
        {Key(SDLK_HOME), 36},
        {Key(SDLK_LEFT), 37},
        {Key(SDLK_UP), 38},
        {Key(SDLK_RIGHT), 39},
        {Key(SDLK_DOWN), 40},
        {Key(SDLK_DELETE), 46},
        {Key(SDLK_F1), 112},
        {Key(SDLK_F12), 123},
        {Key(SDLK_KP_5), 101},
        {Key(SDLK_COMMA), 0xBC},
        {Key(SDLK_QUOTE), 0xDE},
        // A key whose symbol is no ASCII character is named by its place (é on a French
        // keyboard sits where 2 is).
        {Key(0xE9, SDL_SCANCODE_2), '2'},
        {Key(0xFC, SDL_SCANCODE_LEFTBRACKET), 0xDB},
        {Key(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN), 0},
    };
    for (const Case& c : cases) {
        // A mismatch does not stop the loop, so the symbol is printed to tell which row failed.
        EXPECT_EQ(SdlKeyMap::ToVirtualKey(c.key), c.expected) << "SDL key " << c.key.sym;
    }
}

TEST(SdlKeyMap, ModifierBitsAndControlCharacters) {
    // Shift is bit 1, Alt bit 2 and Control bit 4, whichever side is pressed; left Control with
    // right Shift gives 4 + 1 = 5.
    EXPECT_EQ(SdlKeyMap::ToModifiers(KMOD_LSHIFT), 0x1u);
    EXPECT_EQ(SdlKeyMap::ToModifiers(KMOD_RALT), 0x2u);
    EXPECT_EQ(SdlKeyMap::ToModifiers(KMOD_LCTRL | KMOD_RSHIFT), 0x5u);
    EXPECT_EQ(SdlKeyMap::ToModifiers(KMOD_NUM | KMOD_CAPS), 0x0u);

    // With Control held a letter becomes its code minus 64: 'C' is 67, giving 3.
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('C', 0x4), 3u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('V', 0x4), 22u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('X', 0x4), 24u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('A', 0x5), 1u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('1', 0x4), 0u);
    // Control with Alt is AltGr on many layouts: text input types those characters.
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('C', 0x6), 0u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter('C', 0x0), 0u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter(8, 0), 8u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter(9, 0x1), 9u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter(13, 0), 13u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter(27, 0), 27u);
    EXPECT_EQ(SdlKeyMap::ToControlCharacter(37, 0), 0u);
}

// The hand's mask pair read back as the classic desktop shows it.
TEST(SdlCursorMasks, HandHasItsHotSpotOnTheFingerTip) {
    const SdlCursor::MaskPair& masks = SdlCursor::GetHandMasks();
    // Rows are packed eight pixels to a byte with the leftmost in the highest bit, so x = 12 is
    // read by shifting its byte right by 7 - 4 = 3.
    auto bit = [](const SdlCursor::MaskBits& bits, int x, int y) {
        return (bits[static_cast<size_t>(y * SdlCursor::kMaskSize + x) / 8] >> (7 - x % 8)) & 1;
    };
    // Black outline at the hot spot, white inside the finger just below, transparent around.
    EXPECT_EQ(bit(masks.andMask, SdlCursor::kHandHotSpotX, SdlCursor::kHandHotSpotY), 0);
    EXPECT_EQ(bit(masks.xorMask, SdlCursor::kHandHotSpotX, SdlCursor::kHandHotSpotY), 0);
    EXPECT_EQ(bit(masks.andMask, 12, 6), 0);
    EXPECT_EQ(bit(masks.xorMask, 12, 6), 1);
    EXPECT_EQ(bit(masks.andMask, 12, 3), 1);
    EXPECT_EQ(bit(masks.xorMask, 12, 3), 0);
    EXPECT_EQ(bit(masks.andMask, 0, 0), 1);
    EXPECT_EQ(bit(masks.andMask, 31, 31), 1);
    // Nothing is drawn inverted.
    for (size_t i = 0; i < masks.andMask.size(); ++i) {
        // A pixel set in both masks would invert the screen beneath it, so the two bytes must
        // share no set bit.
        EXPECT_EQ(masks.andMask[i] & masks.xorMask[i], 0) << "byte " << i;
    }
}

} // namespace
} // namespace VYKAPI
