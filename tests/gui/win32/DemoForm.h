#pragma once

#include <cstdint>
#include <vector>

#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/controls/MSButton.h"
#include "VYKAPI/gui/controls/MSInputBox.h"
#include "VYKAPI/gui/controls/MSLabel.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI::win32test {

// Counts the button activations that reach the root, and the text of the user-name box each
// time (so that the program can report what it was given).
class ActivationLog : public CompletionBase<ComponentEvent*> {
public:
    void Complete(ComponentEvent* event) override;

    std::vector<Component*> activated;
};

// A shape panel: filled and outlined rectangles, lines and a masked image, drawn through the
// platform's graphics, at pixel positions that every platform must hit exactly.
class ShapePanel : public Component {
public:
    void Paint(Graphics& graphics) override;
};

// The demo window of the Win32 platform's tests, built the same way on any platform: a caption,
// a user-name box, a password box, OK and Cancel buttons and a shape panel, in the classic
// look, 476 x 334 client pixels, centred. The same form on the headless platform is the
// reference that the real window's screenshot is compared with.
struct DemoForm {
    static constexpr int32_t kWidth = 476;
    static constexpr int32_t kHeight = 334;
    static constexpr uint32_t kStyle =
        Window::CenterOnScreen | Window::ClientSize | Window::NotResizable;
    static constexpr const char* kTitle = "Win32 demo - Norvan";
    // Where the parts sit in the client area.
    static inline const Rect kLabel{20, 16, 300, 16};
    static inline const Rect kUser{20, 40, 200, 21};
    static inline const Rect kPassword{20, 70, 200, 21};
    static inline const Rect kOk{20, 110, 90, 24};
    static inline const Rect kCancel{120, 110, 90, 24};
    static inline const Rect kPanel{260, 160, 180, 140};

    // Builds and opens the window with its parts; false when no window could be made.
    bool Open(WindowManager* manager);

    SmartPtr<Window> window;
    SmartPtr<MSLabel> label;
    SmartPtr<MSInputBox> user;
    SmartPtr<MSInputBox> password;
    SmartPtr<MSButton> ok;
    SmartPtr<MSButton> cancel;
    SmartPtr<ShapePanel> panel;
    SmartPtr<ActivationLog> log;
};

} // namespace VYKAPI::win32test
