/*
 * Builds the demo form on whichever window manager the caller passes in, and paints the test
 * shapes of its panel. Open makes the window first, hangs a log on the window's root as the event
 * listener, and then adds the background and the controls at their fixed rectangles. The form
 * keeps pointers to these parts, so a driver can tell which button an event came from by comparing
 * pointers.
 */
#include "tests/gui/win32/DemoForm.h"

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/dialogs/MSDlgBack.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/images/RawImage32.h"

namespace VYKAPI::win32test {

void ActivationLog::Complete(ComponentEvent* event) {
    // Other event codes are dropped; the pointers kept here are raw, so an entry can be used only
    // while its component lives.
    if (event->GetCode() == ComponentEvent::ButtonActivated) {
        activated.push_back(event->GetComponent());
    }
}

void ShapePanel::Paint(Graphics& graphics) {
    graphics.SetColor(0xFFFFFF);
    graphics.FillRect(0, 0, GetWidth(), GetHeight());
    graphics.SetColor(0x848484);
    graphics.DrawRect(0, 0, GetWidth(), GetHeight());
    // Colours with different red and blue bytes show a swap at once.
    graphics.SetColor(0x2040C0);
    graphics.FillRect(10, 10, 40, 30);
    graphics.SetColor(0xC04020);
    graphics.DrawRect(60, 10, 40, 30);
    graphics.SetColor(0x10A030);
    graphics.DrawLine(10, 50, 100, 50);
    graphics.DrawLine(10, 55, 10, 90);
    graphics.DrawLine(20, 60, 50, 90);
    // The top byte is not a colour: this is white on the platform too.
    graphics.SetColor(0xFF000000 | 0x000000);
    graphics.FillRect(110, 10, 20, 20);
    graphics.SetColor(0xFFFFFFFF);
    graphics.FillRect(112, 12, 16, 16);
    // A masked image: an 8 x 8 orange square whose left half is transparent.
    SmartPtr<RawImage32> image = RawImage32::Create(8, 8);
    if (image) {
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                image->SetPixel32(x, y, x < 4 ? 0x00000000u : 0xFFF08000u);
            }
        }
        image->SetHasTransparency(true);
        graphics.SetColor(0x3060F0);
        graphics.FillRect(110, 50, 16, 16);
        // The blue square spans 110 to 125 and the image 114 to 121, so columns 114 to 117 must
        // still show blue and 118 to 121 orange.
        graphics.DrawImage(image, 114, 54);
    }
    Component::Paint(graphics);
}

bool DemoForm::Open(WindowManager* manager) {
    window = manager->MakeWindow(nullptr, kStyle);
    if (!window) {
        return false;
    }
    window->SetTitle(SmartPtr<GUIStringData>(new GUIStringData(kTitle)));
    window->Create(Rect(0, 0, kWidth, kHeight));
    // Create gives no result that is looked at here, so failure shows in the window's state; the
    // controls have not been made at this point.
    if (!window->IsOpen()) {
        return false;
    }
    RootContainer* root = window->GetRoot();
    root->SetTabNavigation(true);
    log = new ActivationLog();
    root->SetEventListener(log);

    SmartPtr<MSDlgBack> back = new MSDlgBack();
    back->SetPosSize(0, 0, kWidth, kHeight, true);
    root->AddChild(back);

    auto place = [root](Component* component, const Rect& at) {
        component->SetPosSize(at.x, at.y, at.width, at.height, true);
        root->AddChild(component);
    };
    label = new MSLabel(SmartPtr<GUIStringData>(new GUIStringData("User name and password:")));
    place(label, kLabel);
    user = new MSInputBox();
    place(user, kUser);
    password = new MSInputBox();
    password->SetPasswordChar('*');
    place(password, kPassword);
    ok = new MSButton(SmartPtr<GUIStringData>(new GUIStringData("OK")));
    place(ok, kOk);
    cancel = new MSButton(SmartPtr<GUIStringData>(new GUIStringData("Cancel")));
    place(cancel, kCancel);
    panel = new ShapePanel();
    place(panel, kPanel);
    // Asked for last, when the box is already in the tree of an open window.
    user->RequestFocus();
    return true;
}

} // namespace VYKAPI::win32test
