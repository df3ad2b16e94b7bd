#pragma once

#include <cstdint>

#include "VYKAPI/core/RefCount.h"

namespace VYKAPI {

class Window;

// An event queued in the window manager and delivered on the GUI thread.
class WindowEventBase : public RefCount {
public:
    // The type codes of window events; component events have type 0 and a code of their own.
    enum Type : int32_t {
        ComponentType = 0,
        Size = 1,
        MouseMove = 2,
        MouseDown = 3,
        MouseDoubleClick = 4,
        MouseUp = 6,
        MouseWheel = 7,
        KeyDown = 8,
        KeyUp = 9,
        KeyChar = 10,
        FocusGained = 11,
        FocusLost = 12,
        MouseLeft = 13,
        Closing = 14
    };

    explicit WindowEventBase(int32_t type) : mType(type) {}
    virtual void Deliver() = 0;

    int32_t GetType() const { return mType; }
    Window* GetWindow() const { return mWindow; }
    void SetWindow(Window* window) { mWindow = window; }

protected:
    int32_t mType = 0;
    Window* mWindow = nullptr;
};

} // namespace VYKAPI
