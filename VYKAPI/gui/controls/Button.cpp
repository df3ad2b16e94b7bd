/*
 * Turns mouse, space bar and timer input into presses and activations. The handlers record what
 * holds the button in mMouseState and mSpaceDown, then call Press or ReleasePress, which change
 * the Pressed flag and decide whether Activate runs. Activate updates Checked through SetChecked
 * and then fires the event. A handler has to update its hold state before it calls ReleasePress,
 * because ReleasePress reads it. Radio groups are not stored: adjacent radio siblings are found by
 * walking the parent on demand.
 */
#include "VYKAPI/gui/controls/Button.h"

#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

namespace {

constexpr uint32_t kKeyReturn = 13;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = 40;
constexpr int32_t kLeftButton = 0;

} // namespace

Button::Button() = default;

Button::~Button() = default;

void Button::SetButtonFlag(uint32_t mask, bool on) {
    mButtonFlags = on ? (mButtonFlags | mask) : (mButtonFlags & ~mask);
    // A radio button is reachable by the keyboard only while it is the checked one.
    if (HasButtonFlag(Radio)) {
        SetFlag(Focusable, IsChecked());
    }
}

Button* Button::RadioNeighbour(bool forward) {
    Container* parent = GetParent();
    if (!parent) {
        return nullptr;
    }
    // The cast yields null both for no sibling and for one that is not a Button, so any other
    // component between two radio buttons splits them into separate groups.
    auto* sibling = dynamic_cast<Button*>(parent->GetSibling(this, forward, false));
    return sibling && sibling->HasButtonFlag(Radio) ? sibling : nullptr;
}

Button* Button::FirstOfRadioGroup() {
    Button* first = this;
    while (Button* previous = first->RadioNeighbour(false)) {
        first = previous;
    }
    return first;
}

// Fires no event; that is left to Activate. Checking a radio button also moves the focus to it,
// which is why Focusable is set first.
void Button::SetChecked(bool on) {
    if (HasButtonFlag(Radio)) {
        SetFlag(Focusable, on);
        if (on) {
            for (Button* member = FirstOfRadioGroup(); member;
                 member = member->RadioNeighbour(true)) {
                if (member != this) {
                    member->mButtonFlags &= ~Checked;
                    member->SetFlag(Focusable, false);
                    member->Invalidate();
                }
            }
            RequestFocus();
        }
    }
    if (IsChecked() != on) {
        mButtonFlags = on ? (mButtonFlags | Checked) : (mButtonFlags & ~Checked);
        Invalidate();
    }
}

void Button::Press() {
    if (!IsPressed()) {
        if (mPressNotifier) {
            // The local reference keeps the notifier alive if mPressNotifier is replaced during
            // Complete. Pressed is not set yet, so code run from Complete still gets false from
            // IsPressed.
            SmartPtr<CompletionBase<int32_t>> notifier = mPressNotifier;
            notifier->Complete(1);
        }
        mButtonFlags |= Pressed;
        Invalidate();
        if (HasButtonFlag(AutoRepeat)) {
            mRepeatTime = 0;
            SetWantsTimer(true);
            Activate();
        }
        if (HasButtonFlag(ActivateOnPress)) {
            Activate();
        }
    }
    RequestFocus();
}

// The button stays down while the mouse inside it or the space bar still holds it, so the last one
// to let go releases it. Auto-repeat and ActivateOnPress buttons activate on the way down and
// therefore not again here.
void Button::ReleasePress(bool activate) {
    if (!IsPressed() || mMouseState == PressedInside || mSpaceDown) {
        return;
    }
    mButtonFlags &= ~Pressed;
    Invalidate();
    if (HasButtonFlag(AutoRepeat)) {
        SetWantsTimer(false);
        return;
    }
    if (activate && mMouseState != PressedOutside && !HasButtonFlag(ActivateOnPress)) {
        Activate();
    }
}

void Button::Activate() {
    if (!IsEnabled() || HasButtonFlag(Inert)) {
        return;
    }
    if (HasButtonFlag(Radio)) {
        SetChecked(true);
    } else {
        SetChecked(!IsChecked());
    }
    FireEvent(ComponentEvent::ButtonActivated, false);
}

void Button::MouseDown(int32_t, int32_t, int32_t button) {
    if (button != kLeftButton) {
        return;
    }
    mMouseState = PressedInside;
    Press();
}

void Button::MouseUp(int32_t, int32_t, int32_t button) {
    if (button != kLeftButton) {
        return;
    }
    mMouseState = NotPressed;
    ReleasePress(true);
}

void Button::MouseDrag(int32_t x, int32_t y) {
    if (mMouseState == NotPressed) {
        return;
    }
    if (x >= 0 && x < GetWidth() && y >= 0 && y < GetHeight()) {
        mMouseState = PressedInside;
        if (!IsPressed()) {
            Press();
            // An auto-repeating button dragged back in repeats at the next tick.
            mRepeatTime = kRepeatDelay;
        }
    } else {
        // Lets the button up without activation, but PressedOutside remembers that the mouse is
        // still held, so dragging back in presses it again.
        mMouseState = PressedOutside;
        ReleasePress(false);
    }
}

void Button::MouseEnter(int32_t x, int32_t y) {
    Component::MouseEnter(x, y);
    mButtonFlags |= MouseOver;
    if (HasButtonFlag(HoverLook)) {
        Invalidate();
    }
}

void Button::MouseExit() {
    mMouseState = NotPressed;
    ReleasePress(false);
    if (HasButtonFlag(MouseOver) && HasButtonFlag(HoverLook)) {
        Invalidate();
    }
    mButtonFlags &= ~MouseOver;
    mTooltipShown = false;
    HideTooltip();
}

void Button::SetTooltip(Component* tooltip, uint32_t delay, uint32_t duration) {
    // The old tooltip has to be hidden before mTooltip changes, since HideTooltip acts on the
    // current one.
    HideTooltip();
    mTooltip = tooltip;
    mTooltipDelay = delay;
    mTooltipDuration = duration;
    mTooltipShown = false;
}

void Button::HideTooltip() {
    if (!mTooltip || !mTooltip->HasFlag(Popup)) {
        return;
    }
    if (Window* window = GetWindow()) {
        window->HidePopup(mTooltip);
    }
}

void Button::MouseHover(uint32_t elapsed) {
    if (!mTooltip) {
        return;
    }
    // With the defaults the tooltip appears at 500 and goes at 5500. mTooltipShown stays true
    // after this hiding, so it does not come back until MouseExit or SetTooltip clears the flag.
    if (elapsed >= mTooltipDelay + mTooltipDuration) {
        HideTooltip();
        return;
    }
    if (elapsed >= mTooltipDelay && !mTooltipShown) {
        Window* window = GetWindow();
        if (!window) {
            return;
        }
        int32_t x = 0;
        int32_t y = 0;
        GetMousePos(x, y);
        LocalToRoot(x, y);
        PopupRequest request;
        request.window = window;
        request.component = mTooltip;
        request.flags = kTooltipPopupFlags;
        request.x = x + kTooltipOffset;
        request.y = y + kTooltipOffset;
        request.anchor = Rect(x, y, 1, 1);
        window->ShowPopup(request);
        mTooltipShown = true;
    }
}

// Activates at most once per call. With ticks of 50 the first repeat comes at 550 and leaves 450;
// the next tick gives 500, which is not above the delay, and the one after gives 550 and repeats.
bool Button::TimerEvent(uint32_t delta) {
    mRepeatTime += static_cast<int32_t>(delta);
    if (mRepeatTime > kRepeatDelay) {
        mRepeatTime -= kRepeatPeriod;
        Activate();
    }
    return true;
}

void Button::GotFocus() {
    Component::GotFocus();
    Invalidate();
}

void Button::LostFocus() {
    Component::LostFocus();
    if (mSpaceDown) {
        mSpaceDown = false;
        ReleasePress(false);
    }
    Invalidate();
}

bool Button::KeyDown(uint32_t key) {
    if (key == kKeyReturn) {
        Activate();
        return true;
    }
    if (key == kKeySpace) {
        if (!mSpaceDown) {
            mSpaceDown = true;
            Press();
        }
        return true;
    }
    if (HasButtonFlag(Radio) &&
        (key == kKeyLeft || key == kKeyUp || key == kKeyRight || key == kKeyDown)) {
        bool forward = key == kKeyRight || key == kKeyDown;
        if (Container* parent = GetParent()) {
            // The focus moves by keyboard, so the newly focused button shows its focus mark.
            parent->SetTabInProgress(true);
        }
        if (Button* next = RadioNeighbour(forward)) {
            next->Activate();
            next->RequestFocus();
        }
        return true;
    }
    return false;
}

bool Button::KeyUp(uint32_t key) {
    if (key != kKeySpace) {
        return false;
    }
    mSpaceDown = false;
    ReleasePress(true);
    return true;
}

void Button::AddedToParent() {
    Component::AddedToParent();
    if (!HasButtonFlag(Radio)) {
        return;
    }
    // Applies the new button's state to the group: if checked it unchecks the others, if not it
    // loses Focusable. The walk below then makes it focusable only when no member is, so a group
    // with nothing checked keeps one keyboard entry. Of three unchecked buttons added in turn, the
    // first gets it.
    SetChecked(IsChecked());
    for (Button* member = FirstOfRadioGroup(); member; member = member->RadioNeighbour(true)) {
        if (member->HasFlag(Focusable)) {
            return;
        }
    }
    SetFlag(Focusable, true);
}

} // namespace VYKAPI
