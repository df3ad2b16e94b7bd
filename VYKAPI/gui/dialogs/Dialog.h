#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/controls/Button.h"

namespace VYKAPI {

// A movable panel inside a window: dragged by any child marked as a drag handle (0x20), raised
// above its siblings when clicked, kept inside the root while dragged. Return in one of its
// input boxes activates the default button; Escape and the window's close box end a modal
// loop with the cancel value; a button marked 0x100 ends it with the button's id.
class Dialog : public Container {
public:
    Dialog();
    ~Dialog() override;

    void Sized() override;
    void MouseExit() override;
    void MouseDown(int32_t x, int32_t y, int32_t button) override;
    void MouseUp(int32_t x, int32_t y, int32_t button) override;
    void MouseDrag(int32_t x, int32_t y) override;
    bool KeyDown(uint32_t key) override;
    bool CanClose() override;
    void DispatchEvent(ComponentEvent* event) override;

    void SetDefaultButton(Button* button);
    Button* GetDefaultButton() const { return mDefaultButton; }
    void SetCancelValue(int32_t value);
    bool HasCancelValue() const { return mHasCancelValue; }
    int32_t GetCancelValue() const { return mCancelValue; }
    void SetRaiseOnClick(bool on) { mRaiseOnClick = on; }
    bool IsRaiseOnClick() const { return mRaiseOnClick; }
    void SetKeepInside(bool on) { mKeepInside = on; }
    bool IsKeepInside() const { return mKeepInside; }
    bool IsDragging() const { return mDragging; }

protected:
    // True when this dialog is the one the window manager's innermost modal loop runs for.
    bool IsCurrentModalDialog() const;

private:
    int32_t mDragStartX = 0;
    int32_t mDragStartY = 0;
    bool mDragging = false;
    bool mRaiseOnClick = true;
    bool mKeepInside = true;
    bool mHasCancelValue = false;
    int32_t mCancelValue = -1;
    SmartPtr<Button> mDefaultButton;
};

} // namespace VYKAPI
