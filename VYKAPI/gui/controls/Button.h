#pragma once

#include <cstdint>

#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"

namespace VYKAPI {

// The behaviour of push, check and radio buttons: pressing by mouse or space bar, activation
// on release (or on press), auto-repeat, radio groups and tooltips. Activation fires component
// event 15. It draws nothing; subclasses give it a look.
class Button : public Component {
public:
    enum ButtonFlags : uint32_t {
        HoverLook = 0x1,
        AutoRepeat = 0x2,
        Checked = 0x4,
        Radio = 0x8,
        MouseOver = 0x10,
        Pressed = 0x20,
        ActivateOnPress = 0x40,
        DefaultLook = 0x80,
        EndsModal = 0x100,
        Inert = 0x200
    };
    enum MouseState : uint8_t { NotPressed = 0, PressedOutside = 1, PressedInside = 2 };

    // How long a held auto-repeating button waits before repeating, and the repeat period.
    static constexpr int32_t kRepeatDelay = 500;
    static constexpr int32_t kRepeatPeriod = 100;
    // The tooltip shows next to the mouse, down and to the right of the pointer's tip.
    static constexpr int32_t kTooltipOffset = 15;
    // Pop-up flags of a tooltip: closes on any press outside it and when another window keeps
    // the focus; kept on the screen; in its own window; fires event 30 when it closes.
    static constexpr uint32_t kTooltipPopupFlags = 0x2647;
    // Rest time before a tooltip appears and how long it stays, unless set otherwise.
    static constexpr uint32_t kDefaultTooltipDelay = 500;
    static constexpr uint32_t kDefaultTooltipDuration = 5000;

    Button();
    ~Button() override;

    void MouseEnter(int32_t x, int32_t y) override;
    void MouseExit() override;
    void MouseDown(int32_t x, int32_t y, int32_t button) override;
    void MouseUp(int32_t x, int32_t y, int32_t button) override;
    void MouseDrag(int32_t x, int32_t y) override;
    void MouseHover(uint32_t elapsed) override;
    bool TimerEvent(uint32_t delta) override;
    void GotFocus() override;
    void LostFocus() override;
    bool KeyDown(uint32_t key) override;
    bool KeyUp(uint32_t key) override;
    void AddedToParent() override;
    // Slot 37.
    virtual void Activate();

    void SetButtonFlag(uint32_t mask, bool on);
    uint32_t GetButtonFlags() const { return mButtonFlags; }
    bool HasButtonFlag(uint32_t mask) const { return (mButtonFlags & mask) != 0; }
    bool IsChecked() const { return HasButtonFlag(Checked); }
    bool IsPressed() const { return HasButtonFlag(Pressed); }
    void SetChecked(bool on);
    void Press();
    void ReleasePress(bool activate);

    // The tooltip is shown as a pop-up after the mouse rested delay milliseconds on the button
    // and hidden after a further duration milliseconds. Null removes it.
    void SetTooltip(Component* tooltip, uint32_t delay = kDefaultTooltipDelay,
                    uint32_t duration = kDefaultTooltipDuration);
    Component* GetTooltip() const { return mTooltip; }
    bool IsTooltipShown() const { return mTooltipShown; }
    // Completed with 1 whenever the button goes down.
    void SetPressNotifier(CompletionBase<int32_t>* notifier) { mPressNotifier = notifier; }
    uint8_t GetMouseState() const { return mMouseState; }
    bool IsSpaceDown() const { return mSpaceDown; }

protected:
    // The first member of this button's run of adjacent radio siblings.
    Button* FirstOfRadioGroup();
    // The adjacent sibling in the direction if it is a radio button, else null.
    Button* RadioNeighbour(bool forward);
    void HideTooltip();

private:
    uint32_t mButtonFlags = 0;
    bool mSpaceDown = false;
    int32_t mRepeatTime = 0;
    SmartPtr<Component> mTooltip;
    uint32_t mTooltipDelay = kDefaultTooltipDelay;
    uint32_t mTooltipDuration = kDefaultTooltipDuration;
    bool mTooltipShown = false;
    SmartPtr<CompletionBase<int32_t>> mPressNotifier;
    uint8_t mMouseState = NotPressed;
};

} // namespace VYKAPI
