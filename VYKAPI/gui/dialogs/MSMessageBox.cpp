/*
 * Builds the message box in its constructor and runs it in a window of its own. Construction
 * measures the message and the buttons, fixes the width from the wider of the two, then lays them
 * out and takes the height from where button 1 ends up. Both static entry points construct a box,
 * one of them replaces its cancel value, and both return the result of the same modal run.
 */
#include "VYKAPI/gui/dialogs/MSMessageBox.h"

#include <algorithm>

#include "VYKAPI/gui/layout/CenterLayout.h"
#include "VYKAPI/gui/components/ChildLayoutInstruction.h"
#include "VYKAPI/gui/layout/SameSizeLayout.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

namespace {

bool IsEmpty(const GUIStringData* text) {
    return !text || text->IsEmpty();
}

GUIStringData* OrEmpty(GUIStringData* text) {
    return text ? text : GUIStringData::Empty();
}

} // namespace

MSMessageBox::MSMessageBox(GUIStringData* title, GUIStringData* text, GUIStringData* button1,
                           GUIStringData* button2, GUIStringData* button3)
    : mTitle(OrEmpty(title)) {
    // Falls back to mTitle rather than title, because a null title has already been replaced there
    // by the empty string.
    if (IsEmpty(text)) {
        text = mTitle;
    }
    mMessage = new MSLabel(text);
    mMessage->SetHAlign(MSButtonBase::Centre);
    mMessage->SetFitHeight(true);
    mMessage->SetWrap(true);

    // Declared outside the if because button1 is a plain pointer: the new string needs an owner
    // until the button is built.
    SmartPtr<GUIStringData> ok;
    if (IsEmpty(button1)) {
        ok = new GUIStringData("Ok");
        button1 = ok;
    }
    mButton1 = new MSButton(button1);
    mButton2 = new MSButton(OrEmpty(button2));
    mButton3 = new MSButton(OrEmpty(button3));
    bool hasButton2 = !IsEmpty(button2);
    // Button 3 depends on button 2: the texts "Yes", "" and "Help" give a count of 1.
    bool hasButton3 = hasButton2 && !IsEmpty(button3);
    mButtonCount = hasButton3 ? 3 : (hasButton2 ? 2 : 1);

    SmartPtr<SameSizeLayout> sameSize = MakeRef<SameSizeLayout>(true, true);
    sameSize->Add(mButton1)->Add(mButton2)->Add(mButton3);
    sameSize->Execute(this);

    // The message's one-line width, or its widest line when it has line breaks.
    int32_t width = std::clamp(mMessage->GetTextLayout()->GetWidth(), kMinTextWidth, kMaxTextWidth);
    // Only button 1 is widened; shown buttons 2 and 3 follow it through their SameWidth
    // instructions below.
    if (mButton1->GetWidth() < kMinButtonWidth) {
        mButton1->SetSize(kMinButtonWidth, mButton1->GetHeight(), true);
    }
    int32_t buttonWidth = mButton1->GetWidth();
    // Three buttons 80 wide need 3 * 80 + 2 * 20 = 280, so a message 200 wide still gives a width
    // of 280 and a box of 300.
    int32_t rowWidth = mButtonCount * buttonWidth + (mButtonCount - 1) * kRowAllowance;
    width = std::max(width, rowWidth);

    MSButton* buttons[3] = {mButton1, mButton2, mButton3};
    SetDefaultButton(mButton1);
    for (int32_t i = 0; i < 3; ++i) {
        buttons[i]->SetButtonFlag(Button::EndsModal, true);
        buttons[i]->SetId(i + 1);
    }
    SetCancelValue(mButtonCount);

    SetSize(width + 2 * kMargin, GetHeight(), true);
    mMessage->SetPos(kMargin, kMargin, true);
    AddLayoutInstruction(mMessage, ChildLayoutInstruction::SameWidth, this, 0, 0, -2 * kMargin);

    SmartPtr<CenterLayout> centre = MakeRef<CenterLayout>(true, false, this);
    AddLayoutInstruction(mButton1, ChildLayoutInstruction::Below, mMessage, 0, kButtonRowGap);
    centre->Add(mButton1);
    for (int32_t i = 1; i < mButtonCount; ++i) {
        AddLayoutInstruction(buttons[i],
                             ChildLayoutInstruction::RightOf | ChildLayoutInstruction::AlignTop |
                                 ChildLayoutInstruction::SameWidth |
                                 ChildLayoutInstruction::SameHeight,
                             buttons[i - 1], kButtonGap);
        centre->Add(buttons[i]);
    }
    InstallLayout(centre);

    // Button 1 sits below the message, so the final height can be read only once the layout is
    // installed.
    SetSize(GetWidth(), mButton1->GetY() + mButton1->GetHeight() + kMargin, true);
    AddChild(mMessage);
    for (int32_t i = 0; i < mButtonCount; ++i) {
        AddChild(buttons[i]);
    }
}

MSMessageBox::~MSMessageBox() = default;

// Goes by id, not by what is shown: in a one-button box, ids 2 and 3 still give buttons that were
// never added as children.
MSButton* MSMessageBox::GetButton(int32_t id) const {
    switch (id) {
    case 1:
        return mButton1;
    case 2:
        return mButton2;
    case 3:
        return mButton3;
    default:
        return nullptr;
    }
}

int32_t MSMessageBox::RunModal(Window* parent) {
    WindowManager* manager = parent ? parent->GetWindowManager() : WindowManager::Get();
    if (!manager) {
        return -1;
    }
    // The parent owns the box's window, so the box stays above it.
    SmartPtr<Window> window = manager->MakeWindow(parent, kWindowStyle);
    if (!window) {
        return -1;
    }
    window->SetTitle(mTitle);
    Rect around;
    if (parent) {
        parent->GetRect(around, false);
    } else {
        manager->GetScreenRect(around);
    }
    // With a parent at x 100, 800 wide, and a box 300 wide, x is 100 + 500 / 2 = 350.
    int32_t x = around.x + (around.width - GetWidth()) / 2;
    int32_t y = around.y + (around.height - GetHeight()) / 2;
    window->Create(Rect(x, y, GetWidth(), GetHeight()));
    window->AddChild(this);
    mButton1->RequestFocus();
    int32_t result = manager->DoModal(window, this);
    window->TryClose();
    return result;
}

int32_t MSMessageBox::Show(Window* parent, GUIStringData* title, GUIStringData* text,
                           GUIStringData* button1, GUIStringData* button2, GUIStringData* button3) {
    SmartPtr<MSMessageBox> box = MakeRef<MSMessageBox>(title, text, button1, button2, button3);
    return box->RunModal(parent);
}

int32_t MSMessageBox::Show(Window* parent, GUIStringData* title, GUIStringData* text,
                           GUIStringData* button1, GUIStringData* button2, GUIStringData* button3,
                           int32_t cancelValue) {
    SmartPtr<MSMessageBox> box = MakeRef<MSMessageBox>(title, text, button1, button2, button3);
    // Replaces the last button's id set by the constructor, so it has to come before the modal
    // run.
    box->SetCancelValue(cancelValue);
    return box->RunModal(parent);
}

} // namespace VYKAPI
