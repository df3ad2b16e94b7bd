/*
 * Drives push and radio buttons with injected mouse, key and timer input, and checks their pressed
 * and checked state, the events they fire and the pixels they paint. Place puts a control at a
 * known spot in the fixture's window, so injected points and Pixel positions share the window's
 * coordinates. Activations are counted through events, while manager supplies the timer ticks and
 * carries out pending repaints. A changed look must be invalidated and pumped before its pixels
 * are read.
 */
#include "VYKAPI/gui/controls/Label.h"
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/dialogs/Dialog.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "tests/gui/support/ControlsFixture.h"

namespace VYKAPI::test {
namespace {

// The pixel tables are written in these four colours. kFace is the plain surface, and kDark serves
// both as the outer edge and as the text colour of the focus mark.
constexpr uint32_t kFace = 0xD0D0D0;
constexpr uint32_t kHighlight = 0xFFFFFF;
constexpr uint32_t kShadow = 0x848484;
constexpr uint32_t kDark = 0x000000;

class ButtonTest : public ControlsFixture {
protected:
    // A 60 x 24 button at (20, 20).
    MSButton* AddButton(const char* text = "Go") {
        // The local reference ends on return, so the raw pointer is kept valid by the tree the
        // button was placed in.
        SmartPtr<MSButton> button = MakeRef<MSButton>(Text(text));
        return Place(button.get(), 20, 20, 60, 24);
    }
};

TEST_F(ButtonTest, PressDraggedOutAndReleasedOutsideFiresNothing) {
    MSButton* button = AddButton();
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    EXPECT_TRUE(button->IsPressed());
    // The button covers x 20 to 79 and y 20 to 43, so this point is outside. While the mouse is
    // held, the pressed state follows the pointer.
    window->InjectMouseMove(150, 150);
    EXPECT_FALSE(button->IsPressed());
    window->InjectMouseUp(150, 150, 0);
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(events->Count(ComponentEvent::ButtonActivated), 0);
}

TEST_F(ButtonTest, PressDraggedBackInsideAndReleasedFires) {
    MSButton* button = AddButton();
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    window->InjectMouseMove(150, 150);
    // Coming back inside restores the pressed state without a new press. The event still waits for
    // the release, which must happen over the button.
    window->InjectMouseMove(40, 35);
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(events->Count(ComponentEvent::ButtonActivated), 0);
    window->InjectMouseUp(40, 35, 0);
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 1);
}

TEST_F(ButtonTest, SpaceHeldAcrossAClickActivatesOnceAtSpaceRelease) {
    MSButton* button = AddButton();
    ASSERT_TRUE(button->RequestFocus());
    window->InjectKeyDown(kSpace);
    EXPECT_TRUE(button->IsPressed());
    // The click's release neither lifts the button nor activates it, because Space still holds it
    // down. The single activation comes when the last hold ends.
    window->InjectClick(30, 30);
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(events->Count(ComponentEvent::ButtonActivated), 0);
    window->InjectKeyUp(kSpace);
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 1);
}

TEST_F(ButtonTest, EveryActivationTogglesThePushButtonsCheckedFlag) {
    MSButton* button = AddButton();
    const bool expected[] = {true, false, true};
    for (bool checked : expected) {
        window->InjectClick(30, 30);
        EXPECT_EQ(button->IsChecked(), checked);
    }
    // Return on the focused button activates it as well.
    window->InjectKeyPress(kReturn);
    // The three clicks left the flag set, so this fourth activation clears it; keyboard and mouse
    // share the same toggle.
    EXPECT_FALSE(button->IsChecked());
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 4);
}

TEST_F(ButtonTest, RadioGroupOfThreeKeepsOneCheckedAndFocusable) {
    SmartPtr<MSButton> radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = new MSButton(Text("R"));
        radios[i]->SetButtonFlag(Button::Radio, true);
        Place(radios[i].get(), 10 + 50 * i, 10, 40, 20);
    }
    // Nothing checked yet: only the first can be reached by the keyboard.
    EXPECT_TRUE(radios[0]->HasFlag(Component::Focusable));
    EXPECT_FALSE(radios[1]->HasFlag(Component::Focusable));
    EXPECT_FALSE(radios[2]->HasFlag(Component::Focusable));

    // The radios start at x = 10, 60 and 110 and are 40 wide, so x = 120 hits the third.
    window->InjectClick(120, 20);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(radios[i]->IsChecked(), i == 2);
        // Only the checked member can take the focus, so the group is a single stop for the
        // keyboard.
        EXPECT_EQ(radios[i]->HasFlag(Component::Focusable), i == 2);
    }
    // Clicking the checked one again leaves it checked.
    window->InjectClick(120, 20);
    EXPECT_TRUE(radios[2]->IsChecked());

    // Up moves to the previous member, checking and focusing it; the first has no previous.
    window->InjectKeyPress(kUp);
    EXPECT_TRUE(radios[1]->IsChecked());
    EXPECT_FALSE(radios[2]->IsChecked());
    EXPECT_TRUE(radios[1]->HasFocusFlag());
    // The first Left moves from the second radio to the first; the next finds no previous member
    // and changes nothing.
    window->InjectKeyPress(kLeft);
    window->InjectKeyPress(kLeft);
    EXPECT_TRUE(radios[0]->IsChecked());
    EXPECT_TRUE(radios[0]->HasFocusFlag());
    // Two clicks on the third radio, one Up and one effective Left make 4. Clicking a checked
    // radio still fires, but a key press that cannot move does not.
    EXPECT_EQ(events->Count(ComponentEvent::ButtonActivated), 4);
}

TEST_F(ButtonTest, InertButtonIsDrawnPressedButFiresNothing) {
    MSButton* button = AddButton();
    button->SetButtonFlag(Button::Inert, true);
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    EXPECT_TRUE(button->IsPressed());
    // The pushed frame: dark along the top and left edges.
    EXPECT_EQ(Pixel(20 + 30, 20), kDark);
    EXPECT_EQ(Pixel(20, 20 + 12), kDark);
    window->InjectMouseUp(30, 30, 0);
    window->InjectKeyPress(kReturn);
    // An ordinary push button would have toggled its checked flag here; an inert one keeps it as
    // it was.
    EXPECT_FALSE(button->IsChecked());
    EXPECT_EQ(events->Count(ComponentEvent::ButtonActivated), 0);
}

TEST_F(ButtonTest, AutoRepeatFiresOnPressAfterHalfASecondThenEveryTenthOfASecond) {
    MSButton* button = AddButton();
    button->SetButtonFlag(Button::AutoRepeat, true);
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    // With AutoRepeat the press itself fires at once, not the release.
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 1);
    // Ticks of 50 ms: nothing more until the held time passes 500 ms.
    const int expectedAfterTick[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 4};
    // Ten ticks make 500 ms, which is not yet past the limit, so the second event comes at tick 11
    // (550 ms). The next follow 100 ms apart, at ticks 13 and 15.
    for (int tick = 0; tick < 15; ++tick) {
        manager->Timer(50);
        ASSERT_EQ(events->Count(button, ComponentEvent::ButtonActivated), expectedAfterTick[tick])
            << "after tick " << tick + 1;
    }
    // The release adds no event of its own and ends the repeating, so ten more ticks leave the
    // count at 4.
    window->InjectMouseUp(30, 30, 0);
    for (int tick = 0; tick < 10; ++tick) {
        manager->Timer(50);
    }
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 4);
}

TEST_F(ButtonTest, PressNotifierHearsEveryPress) {
    struct Counter : CompletionBase<int32_t> {
        // Adds up the reported values rather than counting calls, so the expected 2 means that the
        // two presses contribute 1 each and the releases nothing.
        void Complete(int32_t value) override { sum += value; }
        int32_t sum = 0;
    };
    MSButton* button = AddButton();
    SmartPtr<Counter> counter = MakeRef<Counter>();
    button->SetPressNotifier(counter);
    window->InjectClick(30, 30);
    window->InjectClick(30, 30);
    EXPECT_EQ(counter->sum, 2);
}

TEST_F(ButtonTest, RaisedAndPushedBevelPixels) {
    MSButton* button = AddButton();
    // A point relative to the button's corner, with the colour expected there in each state;
    // adding 20 gives the window position.
    struct Probe {
        int32_t x, y;
        uint32_t raised, pushed;
    };
    // (x, y) inside the 60 x 24 button.
    const Probe probes[] = {
        {0, 0, kHighlight, kDark},   {30, 0, kHighlight, kDark}, {59, 0, kDark, kDark},
        {59, 12, kDark, kHighlight}, {0, 23, kDark, kDark},      {30, 23, kDark, kHighlight},
        {1, 1, kFace, kShadow},      {58, 22, kShadow, kFace},   {30, 22, kShadow, kFace},
        {58, 12, kShadow, kFace},    {1, 22, kShadow, kShadow},  {0, 12, kHighlight, kDark},
        {2, 21, kFace, kFace},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(Pixel(20 + probe.x, 20 + probe.y), probe.raised)
            << "raised at " << probe.x << "," << probe.y;
    }
    // The same points are read again while the mouse is held, since the pushed frame is gone after
    // the release.
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    ASSERT_TRUE(button->IsPressed());
    for (const Probe& probe : probes) {
        EXPECT_EQ(Pixel(20 + probe.x, 20 + probe.y), probe.pushed)
            << "pushed at " << probe.x << "," << probe.y;
    }
    window->InjectMouseUp(30, 30, 0);
}

TEST_F(ButtonTest, FlatFramePixels) {
    MSButton* button = AddButton();
    // The new frame reaches the pixels only with a repaint, so the button is invalidated and the
    // manager pumped before the first read.
    button->SetFlat(true);
    button->Invalidate();
    manager->Pump();
    struct Probe {
        int32_t x, y;
        uint32_t released, pressed;
    };
    // Released, the outer line is plain at the top and left, with the highlight one pixel further
    // in; the right and bottom are dark with a shadow line inside. Pressed, a single shadow line
    // runs around all four sides and the ring inside it is plain surface.
    const Probe probes[] = {
        {0, 0, kFace, kShadow},     {30, 0, kFace, kShadow},    {59, 0, kDark, kShadow},
        {59, 23, kDark, kShadow},   {0, 23, kDark, kShadow},    {1, 1, kHighlight, kFace},
        {30, 1, kHighlight, kFace}, {1, 12, kHighlight, kFace}, {58, 22, kShadow, kFace},
        {58, 1, kShadow, kFace},    {1, 22, kShadow, kFace},
    };
    for (const Probe& probe : probes) {
        EXPECT_EQ(Pixel(20 + probe.x, 20 + probe.y), probe.released)
            << "released at " << probe.x << "," << probe.y;
    }
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    for (const Probe& probe : probes) {
        EXPECT_EQ(Pixel(20 + probe.x, 20 + probe.y), probe.pressed)
            << "pressed at " << probe.x << "," << probe.y;
    }
    window->InjectMouseUp(30, 30, 0);
}

TEST_F(ButtonTest, DefaultButtonHasAnOutlineAndItsFrameInside) {
    MSButton* button = AddButton();
    button->SetButtonFlag(Button::DefaultLook, true);
    button->Invalidate();
    manager->Pump();
    EXPECT_EQ(Pixel(20, 20), kDark);
    EXPECT_EQ(Pixel(20 + 59, 20 + 23), kDark);
    // The outline takes the outermost pixel, so the usual bevel starts one pixel in: highlight at
    // (1, 1), dark corner at (58, 1), inner shadow at (57, 21).
    EXPECT_EQ(Pixel(21, 21), kHighlight);
    EXPECT_EQ(Pixel(20 + 58, 21), kDark);
    EXPECT_EQ(Pixel(20 + 57, 20 + 21), kShadow);
    // Pressed, a default button shows a flat shadow outline inside its black one.
    window->InjectMouseMove(30, 30);
    window->InjectMouseDown(30, 30, 0);
    EXPECT_EQ(Pixel(21, 21), kShadow);
    EXPECT_EQ(Pixel(20 + 58, 20 + 22), kShadow);
    EXPECT_EQ(Pixel(22, 22), kFace);
    window->InjectMouseUp(30, 30, 0);
}

TEST_F(ButtonTest, FocusByTabShowsTheDottedFocusMark) {
    SmartPtr<Dialog> page = MakeRef<Dialog>();
    SmartPtr<MSButton> first = MakeRef<MSButton>(Text("One"));
    SmartPtr<MSButton> second = MakeRef<MSButton>(Text("Two"));
    first->SetPosSize(10, 10, 60, 24, false);
    second->SetPosSize(10, 50, 60, 24, false);
    page->AddChild(first);
    page->AddChild(second);
    // The page sits at the window's origin, so the buttons' positions in it are also window
    // positions.
    Place(page.get(), 0, 0, 200, 100);
    // Focused by a click: no mark.
    window->InjectClick(20, 20);
    ASSERT_TRUE(first->HasFocusFlag());
    // (4, 3) is the first corner of the focus mark. It is still plain although the button has the
    // focus, because the focus came from the mouse.
    EXPECT_EQ(Pixel(10 + 4, 10 + 3), kFace);
    window->InjectKeyPress(kTab);
    ASSERT_TRUE(second->HasFocusFlag());
    // Every second pixel of the rectangle (4, 3, 52, 17) in the text colour.
    EXPECT_EQ(Pixel(10 + 4, 50 + 3), kDark);
    EXPECT_EQ(Pixel(10 + 5, 50 + 3), kFace);
    EXPECT_EQ(Pixel(10 + 6, 50 + 3), kDark);
    EXPECT_EQ(Pixel(10 + 4, 50 + 5), kDark);
    // This is the opposite corner: 4 + 52 - 1 = 55 and 3 + 17 - 1 = 19. It lies 51 + 16 pixels
    // from the first corner, an odd distance, so the dots do not follow a chessboard pattern of x
    // + y.
    EXPECT_EQ(Pixel(10 + 55, 50 + 19), kDark);
    EXPECT_EQ(Pixel(10 + 4, 10 + 3), kFace);
}

TEST_F(ButtonTest, TooltipShowsAfterTheDelayAndGoesAfterItsDuration) {
    MSButton* button = AddButton();
    SmartPtr<Label> tip = MakeRef<Label>();
    tip->SetText(Text("Tip"), false);
    tip->SizeToText(4, 2);
    // The tip waits 300 ms before it appears and stays for 1000 ms.
    button->SetTooltip(tip, 300, 1000);
    window->InjectMouseMove(30, 30);
    int ticks = 0;
    // The limit of 40 ticks ends the loop if no tip appears, so the test fails instead of hanging.
    while (!manager->IsPopupShowing() && ticks < 40) {
        manager->Timer(50);
        ++ticks;
    }
    ASSERT_TRUE(manager->IsPopupShowing());
    // Six ticks of 50 ms are 300 ms, so the delay runs from the moment the mouse came to rest and
    // is not added to the first 100 ms.
    EXPECT_TRUE(button->IsTooltipShown());
    // Hovering begins after 100 ms of rest; the tip needs 300 of it.
    EXPECT_EQ(ticks, 6);
    while (manager->IsPopupShowing() && ticks < 80) {
        manager->Timer(50);
        ++ticks;
    }
    EXPECT_FALSE(manager->IsPopupShowing());
    // The counter runs on from 6: 20 more ticks are the 1000 ms the tip is shown.
    EXPECT_EQ(ticks, 26);
    // It does not come back until the mouse has left and rested again.
    for (int i = 0; i < 10; ++i) {
        // These 500 ms are longer than the delay, so a tip that could restart under a resting
        // mouse would be showing again by now.
        manager->Timer(50);
    }
    EXPECT_FALSE(manager->IsPopupShowing());
    window->InjectMouseMove(150, 150);
    EXPECT_FALSE(button->IsTooltipShown());
}

} // namespace
} // namespace VYKAPI::test
