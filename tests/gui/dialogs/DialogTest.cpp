/*
 * Injects mouse and key input into headless windows and checks how dialogs drag, rise, pass on
 * Return and end a modal loop. The first fixture puts dialogs into the root of the shared window.
 * The second gives one dialog a window of its own and queues steps with Script before calling
 * DoModal, because DoModal does not return until one of those steps ends the dialog. What a step
 * sees is kept in local variables and checked afterwards.
 */
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/dialogs/MSDialog.h"
#include "VYKAPI/gui/windows/WindowManager.h"
#include "tests/gui/support/ControlsFixture.h"

namespace VYKAPI::test {
namespace {

class DialogTest : public ControlsFixture {
protected:
    // A 100 x 80 dialog with a 15 pixel high drag handle along its top.
    MSDialog* AddDialog(int32_t x, int32_t y) {
        SmartPtr<MSDialog> dialog = MakeRef<MSDialog>();
        SmartPtr<Component> handle = MakeRef<Component>();
        handle->SetFlag(Component::DragsWindow, true);
        handle->SetPosSize(0, 0, 100, 15, false);
        dialog->AddChild(handle);
        // The local reference ends with this function, so the raw pointer handed back stays usable
        // only as long as the component tree holds the dialog.
        return Place(dialog.get(), x, y, 100, 80);
    }
};

TEST_F(DialogTest, DraggedByItsHandleItStaysInsideTheRoot) {
    MSDialog* dialog = AddDialog(50, 40);
    window->InjectMouseMove(60, 45);
    window->InjectMouseDown(60, 45, 0);
    window->InjectMouseMove(40, 50);
    // The press at (60, 45) was 10 and 5 pixels into a dialog at (50, 40). The dialog keeps that
    // offset to the mouse, so (40, 50) puts it at (30, 45).
    EXPECT_EQ(dialog->GetX(), 30);
    EXPECT_EQ(dialog->GetY(), 45);
    struct Drag {
        int32_t mouseX, mouseY, x, y;
    };
    // The press was 10 right of the dialog's left edge and 5 below its top.
    const Drag drags[] = {{5, 45, 0, 40}, {2, 45, 0, 40}, {315, 190, 220, 120}, {-50, -50, 0, 0}};
    // Subtracting the offset and then limiting the result gives the expected corners. Mouse 5
    // gives -5, held at 0. Mouse (315, 190) gives (305, 185), held at (220, 120), where the 100 x
    // 80 dialog touches the right and bottom of a 320 x 200 root.
    for (const Drag& drag : drags) {
        window->InjectMouseMove(drag.mouseX, drag.mouseY);
        EXPECT_EQ(dialog->GetX(), drag.x) << "mouse at " << drag.mouseX;
        EXPECT_EQ(dialog->GetY(), drag.y) << "mouse at " << drag.mouseY;
    }
    window->InjectMouseUp(-50, -50, 0);
    EXPECT_FALSE(dialog->IsDragging());
}

TEST_F(DialogTest, PressOutsideTheHandleDoesNotDrag) {
    MSDialog* dialog = AddDialog(50, 40);
    // This is 50 pixels below the dialog's top: inside the dialog, but well under its 15 pixel
    // handle.
    window->InjectMouseMove(60, 90);
    window->InjectMouseDown(60, 90, 0);
    window->InjectMouseMove(20, 90);
    window->InjectMouseUp(20, 90, 0);
    EXPECT_EQ(dialog->GetX(), 50);
}

TEST_F(DialogTest, ClickingALowerDialogRaisesIt) {
    MSDialog* lower = AddDialog(20, 20);
    MSDialog* upper = AddDialog(60, 60);
    ASSERT_EQ(Root()->GetLastChild(), upper);
    // The lower dialog spans 20 to 119 across and 20 to 99 down, the upper one 60 to 159 and 60 to
    // 139. The point (30, 90) therefore hits the lower one alone, (90, 90) hits both, and (150,
    // 130) the upper one alone.
    window->InjectClick(30, 90);
    EXPECT_EQ(Root()->GetLastChild(), lower);
    EXPECT_TRUE(lower->HasFocusFlag());
    // Where they overlap the raised one now takes the click.
    window->InjectClick(90, 90);
    EXPECT_EQ(Root()->GetLastChild(), lower);
    window->InjectClick(150, 130);
    EXPECT_EQ(Root()->GetLastChild(), upper);
    // Without raise-on-click it stays below.
    lower->SetRaiseOnClick(false);
    window->InjectClick(30, 30);
    EXPECT_EQ(Root()->GetLastChild(), upper);
}

TEST_F(DialogTest, ReturnInAnInputBoxActivatesTheEnabledDefaultButton) {
    MSDialog* dialog = AddDialog(10, 10);
    SmartPtr<MSInputBox> box = MakeRef<MSInputBox>();
    box->SetPosSize(10, 20, 80, 20, false);
    dialog->AddChild(box);
    SmartPtr<MSButton> button = MakeRef<MSButton>(Text("Go"));
    button->SetPos(10, 50, false);
    dialog->AddChild(button);
    dialog->SetDefaultButton(button);
    EXPECT_TRUE(button->HasButtonFlag(Button::DefaultLook));
    box->RequestFocus();
    manager->Pump();
    Type("x");
    window->InjectKeyPress(kReturn);
    // The default button consumes the Return, so the box's own InputReturn event does not reach
    // the listener while the button is enabled.
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 1);
    EXPECT_EQ(events->Count(ComponentEvent::InputReturn), 0);
    // A disabled default button lets the event go on to the listener.
    button->SetEnabled(false);
    window->InjectKeyPress(kReturn);
    EXPECT_EQ(events->Count(button, ComponentEvent::ButtonActivated), 1);
    EXPECT_EQ(events->Count(box, ComponentEvent::InputReturn), 1);
    // Replacing the default button moves the mark.
    SmartPtr<MSButton> other = MakeRef<MSButton>(Text("Other"));
    dialog->SetDefaultButton(other);
    EXPECT_FALSE(button->HasButtonFlag(Button::DefaultLook));
    EXPECT_TRUE(other->HasButtonFlag(Button::DefaultLook));
}

// A modal dialog in a window of its own, ended by a button with id 7.
class ModalDialogTest : public ControlsFixture {
protected:
    void SetUp() override {
        ControlsFixture::SetUp();
        dialogWindow = OpenWindow(200, 100);
        dialog = new MSDialog;
        dialog->SetPosSize(0, 0, 200, 100, false);
        endButton = new MSButton(Text("End"));
        endButton->SetPos(20, 20, false);
        endButton->SetButtonFlag(Button::EndsModal, true);
        endButton->SetId(7);
        dialog->AddChild(endButton);
        dialogWindow->AddChild(dialog);
    }
    // The fixture's references are dropped before the base tears down, since members would
    // otherwise live on until the fixture's destructor.
    void TearDown() override {
        dialogWindow = nullptr;
        dialog = nullptr;
        endButton = nullptr;
        ControlsFixture::TearDown();
    }

    SmartPtr<HeadlessWindow> dialogWindow;
    SmartPtr<MSDialog> dialog;
    SmartPtr<MSButton> endButton;
};

TEST_F(ModalDialogTest, ClosingWithoutACancelValueIsRefused) {
    bool openAfterClose = false;
    bool modalAfterEscape = false;
    // The steps run in this order inside DoModal. With no cancel value neither the close request
    // nor Escape can end the loop, so the click at (30, 30), inside the button placed at (20, 20),
    // has to come last; without it DoModal would not return. Both flags start false, so they also
    // show that their steps ran.
    manager->Script([&] { dialogWindow->InjectCloseRequest(); });
    manager->Script([&] { openAfterClose = dialogWindow->IsOpen(); });
    manager->Script([&] { dialogWindow->InjectKeyPress(kEscape); });
    manager->Script([&] { modalAfterEscape = manager->GetModalDialog() == dialog.get(); });
    manager->Script([&] { dialogWindow->InjectClick(30, 30); });
    EXPECT_EQ(manager->DoModal(dialogWindow, dialog), 7);
    EXPECT_TRUE(openAfterClose);
    EXPECT_TRUE(modalAfterEscape);
    // Outside the modal loop the same dialog no longer holds the window open.
    EXPECT_TRUE(dialog->CanClose());
}

TEST_F(ModalDialogTest, CancelValueAnswersEscapeAndTheCloseBox) {
    dialog->SetCancelValue(5);
    manager->Script([&] { dialogWindow->InjectKeyPress(kEscape); });
    EXPECT_EQ(manager->DoModal(dialogWindow, dialog), 5);
    // Escape ends the loop but leaves the window open, which is why the same window can serve a
    // second DoModal.
    EXPECT_TRUE(dialogWindow->IsOpen());

    manager->Script([&] { dialogWindow->InjectCloseRequest(); });
    EXPECT_EQ(manager->DoModal(dialogWindow, dialog), 5);
    // A close request yields the same 5, but here the window goes too. It is checked after a Pump
    // has let pending work run.
    manager->Pump();
    EXPECT_FALSE(dialogWindow->IsOpen());
}

TEST_F(ModalDialogTest, EscapeInADialogThatIsNotModalDoesNothing) {
    dialog->SetCancelValue(5);
    dialog->RequestFocus();
    manager->SetPlatformFocus(dialogWindow);
    dialogWindow->InjectKeyPress(kEscape);
    // The cancel value alone is not enough: with no DoModal running there is no loop to end, and
    // the loop depth and run level stay at 0.
    EXPECT_EQ(manager->GetLoopDepth(), 0);
    EXPECT_EQ(manager->GetRunLevel(), 0);
    EXPECT_TRUE(dialogWindow->IsOpen());
}

} // namespace
} // namespace VYKAPI::test
