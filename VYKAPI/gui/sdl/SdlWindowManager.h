#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "VYKAPI/gui/sdl/SdlFont.h"
#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/windows/WindowManager.h"

union SDL_Event;

namespace VYKAPI {

class SdlWindow;

// The toolkit's platform on a desktop reached through SDL: real windows, input mapped to the
// toolkit's events as the classic desktop's window procedure maps its messages, a 50 ms timer
// while idle, the system clipboard, cursors and fonts found by face name.
//
// The loop blocks in SDL until an event arrives or the next timer tick is due, so an idle
// program sleeps. Events posted to a window from another thread wake it at once.
class SdlWindowManager : public WindowManager {
public:
    // Null (with the reason in SdlRuntime::GetStartError()) when no display can be opened.
    static SmartPtr<SdlWindowManager> Create();
    ~SdlWindowManager() override;

    void PumpMessage() override;
    void RemoveWindow(Window* window) override;
    void GetScreenRect(Rect& rect) override;
    void ResetColors() override;
    SmartPtr<Window> MakeWindow(Window* parent, uint32_t styleFlags = 0) override;
    SmartPtr<GUIStringData> GetClipboardText() override;
    void SetClipboardText(GUIStringData* text) override;

    // How scalable fonts are drawn; fonts made after the call use it.
    void SetFontRendering(SdlFont::Rendering rendering) { mFontRendering = rendering; }
    SdlFont::Rendering GetFontRendering() const { return mFontRendering; }

    // Thread-safe: makes the GUI thread's loop process the event queue now, without waiting for
    // the next tick or input. Several wake-ups before the loop runs count as one.
    void Wake();
    bool IsGuiThread() const { return std::this_thread::get_id() == mGuiThread; }

    // The window of an SDL window id (null when it is not one of ours).
    SdlWindow* FindWindow(uint32_t windowId) const;
    // Binds an SDL window id to a window, or removes the binding (null window).
    void BindWindowId(uint32_t windowId, SdlWindow* window);
    // Handles one SDL event as the window procedure handles one message, then processes the
    // toolkit's queue. Public so that tests can hand the manager synthetic events.
    void HandleEvent(const SDL_Event& event);
    // Paints every window that has something to paint.
    void PaintPending();
    // Wake-ups that reached the loop, for tests and benchmarks.
    uint64_t GetWakeCount() const { return mWakeCount.load(); }

private:
    explicit SdlWindowManager(SmartPtr<SdlRuntime> runtime);
    SdlWindow* TargetOf(const SDL_Event& event) const;
    void CreateCursors();
    // Milliseconds until the next 50 ms timer tick.
    uint32_t TimeToNextTimer();

    SmartPtr<SdlRuntime> mRuntime;
    std::thread::id mGuiThread;
    uint32_t mWakeEventType = 0;
    std::atomic<bool> mWakePending{false};
    std::atomic<uint64_t> mWakeCount{0};
    std::map<uint32_t, SdlWindow*> mWindowsById;
    uint32_t mNextTimer = 0;
    SdlFont::Rendering mFontRendering = SdlFont::Rendering::HintedUnsmoothed;
};

} // namespace VYKAPI
