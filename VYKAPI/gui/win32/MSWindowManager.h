#pragma once

#include <windows.h>

#include <atomic>

#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

// The toolkit's platform on the Win32 desktop: windows of the module instance, the message
// loop on GetMessageA, the system's cursors, colours and clipboard.
class MSWindowManager : public WindowManager {
public:
    // The instance that owns the windows' classes; null takes the program's own module.
    explicit MSWindowManager(HINSTANCE instance = nullptr);
    ~MSWindowManager() override;

    void PumpMessage() override;
    void GetScreenRect(Rect& rect) override;
    void ResetColors() override;
    SmartPtr<Window> MakeWindow(Window* parent, uint32_t styleFlags = 0) override;
    SmartPtr<GUIStringData> GetClipboardText() override;
    void SetClipboardText(GUIStringData* text) override;

    // Thread-safe: makes the GUI thread's loop process the event queue now rather than on the
    // next timer tick. Several wake-ups before the loop runs count as one.
    void Wake();

    HINSTANCE GetInstance() const { return mInstance; }
    DWORD GetGuiThread() const { return mGuiThread; }

private:
    void CreateCursors();

    HINSTANCE mInstance;
    DWORD mGuiThread;
    std::atomic<bool> mWakePending{false};
};

} // namespace VYKAPI
