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
#include "VYKAPI/gui/sdl/SdlWindow.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"

namespace VYKAPI::sdltest {

// A plain area that records the mouse input the platform gave it.
class InputProbe : public Component {
public:
    void Paint(Graphics& graphics) override;
    void MouseDown(int32_t x, int32_t y, int32_t button) override;
    bool MouseWheel(int32_t amount, int32_t x, int32_t y) override;

    std::vector<int32_t> wheelAmounts;
    int32_t presses = 0;
    int32_t doubleClicks = 0;
    int32_t lastButton = -1;
};

// Counts the button activations that reach the root.
class ActivationLog : public CompletionBase<ComponentEvent*> {
public:
    void Complete(ComponentEvent* event) override;

    std::vector<Component*> activated;
};

// The demo window: a caption, a user-name box, a password box, two buttons and an input probe,
// in the classic look, 476 x 334 client pixels.
struct DemoForm {
    static constexpr int32_t kWidth = 476;
    static constexpr int32_t kHeight = 334;
    // Where the parts sit in the client area.
    static inline const Rect kLabel{20, 16, 300, 16};
    static inline const Rect kUser{20, 40, 200, 21};
    static inline const Rect kPassword{20, 70, 200, 21};
    static inline const Rect kOk{20, 110, 90, 24};
    static inline const Rect kCancel{120, 110, 90, 24};
    static inline const Rect kProbe{260, 160, 180, 140};

    // Builds the window (shown, centred) with its parts; false when no window could be made.
    bool Open(SdlWindowManager* manager);

    SmartPtr<SdlWindow> window;
    SmartPtr<MSLabel> label;
    SmartPtr<MSInputBox> user;
    SmartPtr<MSInputBox> password;
    SmartPtr<MSButton> ok;
    SmartPtr<MSButton> cancel;
    SmartPtr<InputProbe> probe;
    SmartPtr<ActivationLog> log;
};

} // namespace VYKAPI::sdltest
