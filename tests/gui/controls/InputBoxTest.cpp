/*
 * Drives a one-line text box through injected keys, clicks, drags and timer ticks, then reads back
 * its text, selection, scroll offset, recorded events and drawn pixels. AddBox gives most tests
 * the same start: a placed, focused box with an empty event record, so event counts begin at zero.
 * Setters such as SetSelection and SetEnabled are followed by Pump before a test looks at pixels.
 * Positions are worked out from the fixed 6-pixel character width, so another font or box size
 * would change the expected numbers.
 */
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/dialogs/Dialog.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "tests/gui/support/ControlsFixture.h"
#if defined(VYKAPI_TEST_FREED_MEMORY_WATCH)
#include "tests/support/FreedMemoryWatch.h"
#endif

namespace VYKAPI::test {
namespace {

// The built-in font's cells are 6 pixels wide, so "M" is 6 wide too.
constexpr int32_t kCharWidth = 6;
// The box sits at (10, 10); its text area starts 4 pixels in.
constexpr int32_t kBoxX = 10;
constexpr int32_t kBoxY = 10;
// Window x of the first character's left edge, 14. While the box is not scrolled, the caret before
// character n stands at 14 + 6n.
constexpr int32_t kTextX = kBoxX + 4;

class InputBoxTest : public ControlsFixture {
protected:
    // A focused 100 x 20 box holding text, with the caret at its end and nothing recorded.
    MSInputBox* AddBox(const char* text = "") {
        SmartPtr<MSInputBox> box = MakeRef<MSInputBox>();
        Place(box.get(), kBoxX, kBoxY, 100, 20);
        box->ResetText(Text(text), false);
        // -1 for both ends means the end of the text, whatever its length.
        box->SetSelection(-1, -1);
        box->RequestFocus();
        manager->Pump();
        // Cleared last, after Pump, so that events raised by placing, filling and focusing the box
        // do not enter a test's counts.
        events->entries.clear();
        // Converts to a raw pointer that owns nothing. It is good only while the control tree
        // holds the box, so it must not be used after the root's children are removed.
        return box;
    }
    std::string ClipboardText() { return Narrow(manager->GetClipboardText()); }
};

TEST_F(InputBoxTest, MaskedBoxShowsAndCopiesOnlyTheMask) {
    MSInputBox* box = AddBox();
    box->SetPasswordChar('*');
    Type("abc");
    EXPECT_EQ(Narrow(box->GetShownText()), "***");
    EXPECT_EQ(Narrow(box->GetText()), "abc");
    // Typing reports once per character; a paste reports once as a whole.
    EXPECT_EQ(events->Count(box, ComponentEvent::InputChanged), 3);
    Chord(kShift, kHome);
    EXPECT_EQ(box->GetSelectionStart(), 0);
    EXPECT_EQ(box->GetSelectionEnd(), 3);
    // The last argument is the ASCII control character that goes with the letter: 3 for Ctrl+C, 22
    // for Ctrl+V, 24 for Ctrl+X. Copying leaves the selection 0 to 3 in place, and the cut below
    // relies on it.
    Chord(kControl, 'C', 3);
    EXPECT_EQ(ClipboardText(), "***");
    // Cutting also hands over the mask and empties the box.
    Chord(kControl, 'X', 24);
    EXPECT_EQ(ClipboardText(), "***");
    EXPECT_EQ(Narrow(box->GetText()), "");
}

#if defined(VYKAPI_TEST_FREED_MEMORY_WATCH)
// Every text a password box replaces (on each typed key, deletion and paste) and its last
// text when it goes are zeroed before they are freed: no freed block holds three units of
// the password.
TEST_F(InputBoxTest, AMaskedBoxLeavesNoCopyOfItsTextInFreedMemory) {
    MSInputBox* box = AddBox();
    box->SetPasswordChar('*');
    manager->SetClipboardText(Text("Rv4"));
    // "Qz7" is typed at the start; "9Rv" spans the typed 9 and the pasted "Rv4", so the
    // clipboard's own text cannot match it.
    const std::vector<std::string> needles = {Utf16Bytes(u"Qz7"), Utf16Bytes(u"9Rv")};
    {
        FreedMemoryWatch watch(needles);
        // The text goes from "Qz7Wx9P" to "Qz7Wx9" by Backspace, to "Qz7Wx9Rv4" by the paste, and
        // to "Qz7Wx9Rv" once Left and Delete take out the 4.
        Type("Qz7Wx9P");
        window->InjectKeyPress(kBackspace);
        Chord(kControl, 'V', 22);
        window->InjectKeyPress(kLeft);
        window->InjectKeyPress(kDelete);
        EXPECT_EQ(Narrow(box->GetText()), "Qz7Wx9Rv");
        EXPECT_EQ(Narrow(box->GetShownText()), "********");
        // The box has to go while the watch is still running, or its last text would not be
        // covered. box must not be used from here on.
        Root()->RemoveAllChildren();
        events->entries.clear();
        manager->Pump();
        EXPECT_EQ(watch.Hits(), 0) << watch.FirstHit();
    }
}
#endif

TEST_F(InputBoxTest, MaskingAnExistingTextKeepsItAndHidesIt) {
    MSInputBox* box = AddBox("secret");
    box->SetPasswordChar('#');
    EXPECT_EQ(Narrow(box->GetShownText()), "######");
    EXPECT_EQ(Narrow(box->GetText()), "secret");
    // AddBox left the caret at 6; setting the mask moves it to the start.
    EXPECT_EQ(box->GetCaret(), 0);
    // Zero turns the mask off, and the kept text shows again.
    box->SetPasswordChar(0);
    EXPECT_EQ(Narrow(box->GetShownText()), "secret");
}

TEST_F(InputBoxTest, PastingTwoLinesInsertsTheFirst) {
    MSInputBox* box = AddBox("<>");
    box->SetSelection(1, 1);
    manager->SetClipboardText(Text("first\r\nsecond"));
    Chord(kControl, 'V', 22);
    EXPECT_EQ(Narrow(box->GetText()), "<first>");
    // The caret was at 1, between the brackets, and moves past the five inserted characters.
    EXPECT_EQ(box->GetCaret(), 6);
    EXPECT_EQ(events->Count(box, ComponentEvent::InputChanged), 1);
}

TEST_F(InputBoxTest, MaximumLengthCutsInsertedText) {
    MSInputBox* box = AddBox("abcd");
    box->SetMaxLength(5);
    manager->SetClipboardText(Text("xyz"));
    Chord(kControl, 'V', 22);
    EXPECT_EQ(Narrow(box->GetText()), "abcdx");
    // Full: typing changes nothing and reports nothing.
    Type("q");
    EXPECT_EQ(Narrow(box->GetText()), "abcdx");
    EXPECT_EQ(events->Count(box, ComponentEvent::InputChanged), 1);
    // Replacing a selection may use the room it frees.
    box->SetSelection(1, 3);
    // Taking out "bc" leaves three characters and room for two: X gives "aXdx", Y gives "aXYdx",
    // and Z no longer fits.
    Type("XYZ");
    EXPECT_EQ(Narrow(box->GetText()), "aXYdx");
}

TEST_F(InputBoxTest, ShiftHomeThenShiftEnd) {
    MSInputBox* box = AddBox("abcdefg");
    box->SetSelection(4, 4);
    Chord(kShift, kHome);
    EXPECT_EQ(box->GetSelectionStart(), 0);
    EXPECT_EQ(box->GetSelectionEnd(), 4);
    EXPECT_EQ(box->GetCaret(), 0);
    // The selection's fixed end stays at 4 while Shift moves the caret, so End swings the
    // selection from 0-4 to 4-7 instead of growing it to 0-7.
    Chord(kShift, kEnd);
    EXPECT_EQ(box->GetSelectionStart(), 4);
    EXPECT_EQ(box->GetSelectionEnd(), 7);
    EXPECT_EQ(box->GetCaret(), 7);
    // Left without Shift collapses to the selection's left edge.
    window->InjectKeyPress(kLeft);
    EXPECT_EQ(box->GetSelectionStart(), 4);
    EXPECT_EQ(box->GetSelectionEnd(), 4);
}

TEST_F(InputBoxTest, ControlLeftAndRightMoveByWords) {
    MSInputBox* box = AddBox("abc def");
    struct Step {
        uint32_t key;
        int32_t caret;
    };
    // The two directions stop at different places: Left goes from 7 to 3, before the space, while
    // Right goes from 0 to 4, after it. The third step each way checks that the caret stays at the
    // end of the text.
    const Step steps[] = {{kLeft, 3},  {kLeft, 0},  {kLeft, 0},
                          {kRight, 4}, {kRight, 7}, {kRight, 7}};
    for (const Step& step : steps) {
        Chord(kControl, step.key);
        EXPECT_EQ(box->GetCaret(), step.caret);
        EXPECT_EQ(box->GetSelectionStart(), box->GetSelectionEnd());
    }
    // With Shift as well, the word move extends the selection.
    window->InjectKeyDown(kShift);
    // Starts from caret 7, where the last step of the loop left it, so the selection runs from 3
    // to 7.
    Chord(kControl, kLeft);
    window->InjectKeyUp(kShift);
    EXPECT_EQ(box->GetSelectionStart(), 3);
    EXPECT_EQ(box->GetSelectionEnd(), 7);
}

TEST_F(InputBoxTest, ClickPutsTheCaretAfterTheCharacterUnderIt) {
    MSInputBox* box = AddBox("abcdef");
    // The expected caret is the distance from the text's start divided by 6, rounded up and held
    // within 0 to 6. At x 27 that is 13 / 6, giving 3; at x 26 it is exactly 2.
    struct Click {
        int32_t windowX;
        int32_t caret;
    };
    const Click clicks[] = {
        {kTextX + 2 * kCharWidth + 1, 3}, // left half of "c"
        {kTextX + 2 * kCharWidth + 5, 3}, // right half of "c"
        {kTextX + 2 * kCharWidth, 2},     // the boundary between "b" and "c"
        {kTextX, 0},                      // the start of the text
        {kBoxX + 1, 0},                   // left of the text
        {kTextX + 9 * kCharWidth, 6},     // beyond its end
    };
    for (const Click& click : clicks) {
        window->InjectClick(click.windowX, kBoxY + 10);
        EXPECT_EQ(box->GetCaret(), click.caret) << "click at " << click.windowX;
    }
    // Shift+click extends from the caret.
    box->SetSelection(1, 1);
    window->InjectKeyDown(kShift);
    // x 38 is 24 pixels into the text, the boundary after "d", so the caret goes to 4 while the
    // other end stays at 1.
    window->InjectClick(kTextX + 4 * kCharWidth, kBoxY + 10);
    window->InjectKeyUp(kShift);
    EXPECT_EQ(box->GetSelectionStart(), 1);
    EXPECT_EQ(box->GetSelectionEnd(), 4);
}

TEST_F(InputBoxTest, DraggingSelectsAndDraggingOutScrolls) {
    MSInputBox* box = AddBox("abcdefghijklmnopqrstuvwxyz");
    // The text is 156 pixels wide in a 92-pixel area. The caret must go back to the start so that
    // the scroll is 0 and window x maps straight to characters: 20 to 1, 38 to 4.
    box->SetSelection(0, 0);
    window->InjectMouseMove(kTextX + kCharWidth, kBoxY + 10);
    window->InjectMouseDown(kTextX + kCharWidth, kBoxY + 10, 0);
    window->InjectMouseMove(kTextX + 4 * kCharWidth, kBoxY + 10);
    EXPECT_EQ(box->GetSelectionStart(), 1);
    EXPECT_EQ(box->GetSelectionEnd(), 4);
    // Held right of the box, each tick scrolls further until the end shows.
    window->InjectMouseMove(kBoxX + 140, kBoxY + 10);
    // The mouse stays still here, so the selection grows through the timer alone.
    for (int tick = 0; tick < 20; ++tick) {
        manager->Timer(50);
    }
    EXPECT_EQ(box->GetSelectionEnd(), 26);
    // 156 - 92 + 6 = 70: the last 6 pixels leave room for the caret after the final character.
    EXPECT_EQ(box->GetScroll(), 26 * kCharWidth - box->GetTextArea().width + kCharWidth);
    window->InjectMouseUp(kBoxX + 140, kBoxY + 10, 0);
}

TEST_F(InputBoxTest, TypingPastTheRightEdgeKeepsTheCaretOneMInside) {
    MSInputBox* box = AddBox();
    Type("aaaaaaaaaaaaaaaaaaaa");
    const int32_t areaWidth = box->GetTextArea().width;
    // The caret position and pixel checks below build on this width.
    ASSERT_EQ(areaWidth, 92);
    // 120 + 6 - 92 = 34. The caret then stands at 14 + 120 - 34 = 100, the same x that caretX
    // gives.
    EXPECT_EQ(box->GetScroll(), 20 * kCharWidth + kCharWidth - areaWidth);
    // The caret line stands one "M" left of the text area's right edge.
    const int32_t caretX = kTextX + areaWidth - kCharWidth;
    EXPECT_EQ(Pixel(caretX, kBoxY + 3 + 6), 0x000000u);
    EXPECT_EQ(Pixel(caretX + 1, kBoxY + 3 + 6), 0xFFFFFFu);
    // Home scrolls all the way back.
    window->InjectKeyPress(kHome);
    EXPECT_EQ(box->GetScroll(), 0);
}

TEST_F(InputBoxTest, BackspaceAndDeleteAtTheEndsStillReportTheText) {
    MSInputBox* box = AddBox("abc");
    box->SetSelection(0, 0);
    // Nothing stands before the caret, yet the key still reports a change, unlike typing into a
    // full box.
    window->InjectKeyPress(kBackspace);
    EXPECT_EQ(Narrow(box->GetText()), "abc");
    EXPECT_EQ(events->Count(box, ComponentEvent::InputChanged), 1);
    box->SetSelection(-1, -1);
    window->InjectKeyPress(kDelete);
    EXPECT_EQ(Narrow(box->GetText()), "abc");
    EXPECT_EQ(events->Count(box, ComponentEvent::InputChanged), 2);
    window->InjectKeyPress(kBackspace);
    EXPECT_EQ(Narrow(box->GetText()), "ab");
    // With a selection, Delete removes just the selected "a" and leaves the caret where it began.
    box->SetSelection(0, 1);
    window->InjectKeyPress(kDelete);
    EXPECT_EQ(Narrow(box->GetText()), "b");
    EXPECT_EQ(box->GetCaret(), 0);
}

TEST_F(InputBoxTest, ReturnFiresOnlyWithText) {
    MSInputBox* box = AddBox();
    EXPECT_EQ(box->GetCursor(), manager->GetStandardCursor(WindowManager::IBeamCursor));
    window->InjectKeyPress(kReturn);
    EXPECT_EQ(events->Count(ComponentEvent::InputReturn), 0);
    Type("x");
    window->InjectKeyPress(kReturn);
    EXPECT_EQ(events->Count(box, ComponentEvent::InputReturn), 1);
}

TEST_F(InputBoxTest, CaretBlinksWhileFocusedAndHidesWithoutFocus) {
    MSInputBox* box = AddBox("ab");
    ASSERT_TRUE(box->IsCaretVisible());
    const int32_t caretX = kTextX + 2 * kCharWidth;
    EXPECT_EQ(Pixel(caretX, kBoxY + 9), 0x000000u);
    // Eleven ticks of 50 make 550 and the ten after them 1050: the caret has gone by the first sum
    // and is back by the second.
    for (int tick = 0; tick < 11; ++tick) {
        manager->Timer(50);
    }
    EXPECT_FALSE(box->IsCaretVisible());
    EXPECT_EQ(Pixel(caretX, kBoxY + 9), 0xFFFFFFu);
    for (int tick = 0; tick < 10; ++tick) {
        manager->Timer(50);
    }
    EXPECT_TRUE(box->IsCaretVisible());
    // Focus is taken away while the caret is in its visible phase, so its absence below comes from
    // the lost focus and not from blinking.
    Root()->SetFocusChild(nullptr);
    manager->Pump();
    EXPECT_FALSE(box->IsCaretVisible());
    EXPECT_FALSE(box->HasFocusFlag());
}

TEST_F(InputBoxTest, TabLeavesTheBoxAndArrowsUpAndDownStayInIt) {
    // Tab needs another control in the same dialog to go to, so this test builds its own page
    // instead of calling AddBox.
    SmartPtr<Dialog> page = MakeRef<Dialog>();
    SmartPtr<MSInputBox> first = MakeRef<MSInputBox>();
    SmartPtr<MSInputBox> second = MakeRef<MSInputBox>();
    first->SetPosSize(10, 10, 100, 20, false);
    second->SetPosSize(10, 40, 100, 20, false);
    page->AddChild(first);
    page->AddChild(second);
    Place(page.get(), 0, 0, 200, 100);
    first->RequestFocus();
    window->InjectKeyPress(kDown);
    window->InjectKeyPress(kUp);
    EXPECT_TRUE(first->HasFocusFlag());
    window->InjectKeyPress(kTab);
    EXPECT_FALSE(first->HasFocusFlag());
    EXPECT_TRUE(second->HasFocusFlag());
    EXPECT_FALSE(first->IsCaretVisible());
}

TEST_F(InputBoxTest, DisabledBoxUsesTheFaceAndGreyText) {
    MSInputBox* box = AddBox("W");
    box->SetEnabled(false);
    manager->Pump();
    // Pixel (13, 13) lies inside the two-pixel border and left of the text, so it shows the plain
    // background.
    EXPECT_EQ(Pixel(kBoxX + 3, kBoxY + 3), 0xD0D0D0u);
    bool grey = false;
    // Searches the whole character cell, so the test does not depend on the exact shape of "W".
    // The border uses the same grey, but the cell (x 14 to 19, y 13 to 25) does not touch it.
    for (int32_t y = kBoxY + 3; y < kBoxY + 16; ++y) {
        for (int32_t x = kTextX; x < kTextX + kCharWidth; ++x) {
            grey = grey || Pixel(x, y) == 0x848484u;
        }
    }
    EXPECT_TRUE(grey);
}

TEST_F(InputBoxTest, SunkenBorderPixels) {
    AddBox();
    // Two rings, each one pixel wide: black then grey along the top and left, white then light
    // grey along the bottom and right. The top right and bottom left corners take the bottom and
    // right colour. (2, 2) is the first pixel inside.
    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    // (x, y) inside the 100 x 20 box.
    const Probe probes[] = {
        {0, 0, 0x000000},   {50, 0, 0x000000},  {0, 10, 0x000000},  {99, 0, 0xFFFFFF},
        {99, 10, 0xFFFFFF}, {0, 19, 0xFFFFFF},  {50, 19, 0xFFFFFF}, {1, 1, 0x848484},
        {50, 1, 0x848484},  {1, 10, 0x848484},  {98, 1, 0xD0D0D0},  {98, 10, 0xD0D0D0},
        {1, 18, 0xD0D0D0},  {50, 18, 0xD0D0D0}, {2, 2, 0xFFFFFF},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(Pixel(kBoxX + probe.x, kBoxY + probe.y), probe.colour)
            << "at " << probe.x << "," << probe.y;
    }
}

TEST_F(InputBoxTest, SelectionIsDrawnInTheSelectionColours) {
    MSInputBox* box = AddBox("abcdef");
    box->SetSelection(1, 3);
    manager->Pump();
    // The selection background covers characters 1 and 2 over the line height.
    EXPECT_EQ(Pixel(kTextX + kCharWidth, kBoxY + 3), 0x08246Bu);
    // The right column of character 1, x 25, twelve rows below the first check.
    EXPECT_EQ(Pixel(kTextX + 2 * kCharWidth - 1, kBoxY + 3 + 12), 0x08246Bu);
    // Character 3 begins at x 32, where a caret at 3 would be drawn, so the check looks one pixel
    // further right.
    EXPECT_EQ(Pixel(kTextX + 3 * kCharWidth + 1, kBoxY + 3), 0xFFFFFFu);
}

} // namespace
} // namespace VYKAPI::test
