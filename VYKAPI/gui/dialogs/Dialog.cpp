/*
 * Turns mouse, key and component events into the behaviour of a movable dialog that may be modal.
 * A left press on a drag handle records a start point, drag events move the dialog by the distance
 * from it, and releasing the left button, leaving with the mouse or a size change ends the drag.
 * Modal loops are ended through the window manager, with the cancel value or with the id of an
 * activated button.
 */
#include "VYKAPI/gui/dialogs/Dialog.h"

#include <algorithm>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

namespace {

constexpr uint32_t kKeyEscape = 27;
constexpr int32_t kLeftButton = 0;

// Falls back to the global manager while the component has no window or its window has no manager.
// The result can still be null.
WindowManager* ManagerOf(const Component* component) {
    Window* window = component->GetWindow();
    WindowManager* manager = window ? window->GetWindowManager() : nullptr;
    return manager ? manager : WindowManager::Get();
}

} // namespace

Dialog::Dialog() {
    SetFlag(SavesBackground | HasFocus | Focusable, true);
    SetTabNavigation(true);
}

Dialog::~Dialog() = default;

void Dialog::SetDefaultButton(Button* button) {
    // The old default button loses its look before the pointer is replaced; passing null just
    // leaves the dialog without a default.
    if (mDefaultButton) {
        mDefaultButton->SetButtonFlag(Button::DefaultLook, false);
        mDefaultButton->Invalidate();
    }
    mDefaultButton = button;
    if (button) {
        button->SetButtonFlag(Button::DefaultLook, true);
        button->Invalidate();
    }
}

void Dialog::SetCancelValue(int32_t value) {
    mHasCancelValue = true;
    mCancelValue = value;
}

bool Dialog::IsCurrentModalDialog() const {
    WindowManager* manager = ManagerOf(this);
    return manager && manager->GetModalDialog() == this;
}

void Dialog::MouseDown(int32_t x, int32_t y, int32_t button) {
    Container::MouseDown(x, y, button);
    if (button != kLeftButton) {
        return;
    }
    RequestFocus();
    Container* parent = GetParent();
    if (mRaiseOnClick && parent && parent->GetLastChild() != this) {
        parent->BringChildToFront(this);
    }
    Component* child = GetMouseChild();
    if (child && child->HasFlag(DragsWindow)) {
        mDragging = true;
        mDragStartX = x;
        mDragStartY = y;
    }
}

void Dialog::MouseDrag(int32_t x, int32_t y) {
    if (!mDragging) {
        Container::MouseDrag(x, y);
        return;
    }
    // x and y are relative to the dialog, so the start point stays valid while it moves: at 100,
    // pressed at 15 and dragged to 22, it goes to 107, and the mouse is at 15 in it again.
    int32_t newX = GetX() - mDragStartX + x;
    int32_t newY = GetY() - mDragStartY + y;
    RootContainer* root = GetRoot();
    if (mKeepInside && root && static_cast<Component*>(root) != this) {
        // The limit to 0 is applied last, so a dialog wider than the root stays at its left edge:
        // 400 in 300 gives -100, then 0.
        newX = std::max(std::min(newX, root->GetWidth() - GetWidth()), 0);
        newY = std::max(std::min(newY, root->GetHeight() - GetHeight()), 0);
    }
    if (newX == GetX() && newY == GetY()) {
        return;
    }
    Container* parent = GetParent();
    if (parent) {
        // The old place has to be invalidated before SetPos, while the dialog still covers it; the
        // calls after the move do the same for the new place.
        parent->ChildInvalidated(this);
    }
    Rect area(0, 0, GetWidth(), GetHeight());
    InvalidateArea(area);
    SetPos(newX, newY, true);
    area = Rect(0, 0, GetWidth(), GetHeight());
    InvalidateArea(area);
    Invalidate();
}

void Dialog::MouseUp(int32_t x, int32_t y, int32_t button) {
    if (button == kLeftButton) {
        mDragging = false;
    }
    Container::MouseUp(x, y, button);
}

void Dialog::MouseExit() {
    mDragging = false;
    Container::MouseExit();
}

void Dialog::Sized() {
    mDragging = false;
    Container::Sized();
}

bool Dialog::KeyDown(uint32_t key) {
    // The children see the key first, so one that handles Escape itself keeps the modal loop
    // running.
    if (Container::KeyDown(key)) {
        return true;
    }
    if (key == kKeyEscape && mHasCancelValue && IsCurrentModalDialog()) {
        // The manager is not null here, because IsCurrentModalDialog has just compared its modal
        // dialog with this one.
        ManagerOf(this)->EndModal(mCancelValue, nullptr, this);
        return true;
    }
    return false;
}

void Dialog::DispatchEvent(ComponentEvent* event) {
    if (event && event->GetCode() == ComponentEvent::InputReturn && mDefaultButton &&
        mDefaultButton->IsEnabled()) {
        // The local reference keeps the button alive until Activate returns, even if a handler
        // sets another default button meanwhile.
        SmartPtr<Button> button = mDefaultButton;
        button->Activate();
        return;
    }
    if (event && event->GetCode() == ComponentEvent::ButtonActivated) {
        auto* button = dynamic_cast<Button*>(event->GetComponent());
        if (button && button->HasButtonFlag(Button::EndsModal)) {
            WindowManager* manager = ManagerOf(this);
            Window* window = GetWindow();
            // Only the window of the current modal loop may end it; otherwise the event goes on to
            // Container like any other.
            if (manager && window && manager->GetModalWindow() == window) {
                manager->EndModal(button->GetId(), window, nullptr);
                return;
            }
        }
    }
    Container::DispatchEvent(event);
}

bool Dialog::CanClose() {
    if (!Container::CanClose()) {
        return false;
    }
    if (!IsCurrentModalDialog()) {
        return true;
    }
    // Without a cancel value the loop would have no result to return, so closing is refused.
    if (!mHasCancelValue) {
        return false;
    }
    ManagerOf(this)->EndModal(mCancelValue, nullptr, this);
    return true;
}

} // namespace VYKAPI
