/*
 * Builds the demo window with its parts and records the input they get. Open creates the window
 * first, then hangs the listener, the backdrop and the controls on its root; after that the probe
 * notes mouse input and the log notes button activations. The results stay in public fields for
 * callers to read.
 */
#include "tests/gui/sdl/DemoForm.h"

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/dialogs/MSDlgBack.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI::sdltest {

void InputProbe::Paint(Graphics& graphics) {
    graphics.SetColor(0xFFFFFF);
    graphics.FillRect(0, 0, GetWidth(), GetHeight());
    graphics.SetColor(0x848484);
    graphics.DrawRect(0, 0, GetWidth(), GetHeight());
    Component::Paint(graphics);
}

// The second press of a double-click counts in both totals. Outside a window there is nothing to
// ask, so only the press is counted.
void InputProbe::MouseDown(int32_t x, int32_t y, int32_t button) {
    Component::MouseDown(x, y, button);
    ++presses;
    lastButton = button;
    Window* window = GetWindow();
    if (window && window->IsDoubleClick(button)) {
        ++doubleClicks;
    }
}

bool InputProbe::MouseWheel(int32_t amount, int32_t, int32_t) {
    wheelAmounts.push_back(amount);
    return true;
}

void ActivationLog::Complete(ComponentEvent* event) {
    if (event->GetCode() == ComponentEvent::ButtonActivated) {
        // Stores a plain pointer that keeps nothing alive; the form's own fields hold the buttons.
        activated.push_back(event->GetComponent());
    }
}

bool DemoForm::Open(SdlWindowManager* manager) {
    SmartPtr<Window> made = manager->MakeWindow(
        nullptr, Window::CenterOnScreen | Window::ClientSize | Window::NotResizable);
    window = dynamic_cast<SdlWindow*>(made.get());
    if (!window) {
        return false;
    }
    // A UTF-16 literal is needed: narrow strings are taken byte by byte as code units, and the
    // long dash does not fit one byte.
    window->SetTitle(SmartPtr<GUIStringData>(new GUIStringData(u"Démo — Norvan")));
    window->Create(Rect(0, 0, kWidth, kHeight));
    if (!window->IsOpen()) {
        return false;
    }
    RootContainer* root = window->GetRoot();
    root->SetTabNavigation(true);
    log = new ActivationLog();
    root->SetEventListener(log);

    // Goes in before the parts, which must show on top of it.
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
    probe = new InputProbe();
    place(probe, kProbe);
    // Comes last, once the box is part of the root's tree.
    user->RequestFocus();
    return true;
}

} // namespace VYKAPI::sdltest
