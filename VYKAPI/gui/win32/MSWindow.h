#pragma once

#include <windows.h>

#include <cstdint>

#include "VYKAPI/gui/win32/MSDisplayContext.h"
#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

class MSWindowManager;

// A toolkit window as a Win32 window of a class of its own (private device context, double
// clicks). Its window procedure turns messages into the toolkit's events one for one; painting
// goes into the back buffer, which the paint message copies whole to the window.
class MSWindow : public Window {
public:
    // Modifier bits of the events, as the toolkit reads them.
    static constexpr uint32_t kShiftModifier = 0x1;
    static constexpr uint32_t kAltModifier = 0x2;
    static constexpr uint32_t kControlModifier = 0x4;
    // Posted to the window when another thread queued an event, so that the GUI thread
    // processes the queue at once instead of on the next timer tick.
    static constexpr UINT kWakeMessage = WM_APP + 0x56;
    // The window timer that drives ticks.
    static constexpr UINT_PTR kTimerId = 0;
    static constexpr UINT kTimerIntervalMs = 50;

    MSWindow(MSWindowManager* manager, Window* parent = nullptr, uint32_t styleFlags = 0);
    ~MSWindow() override;

    SmartPtr<Font> MakeFont(const FontDescriptor& descriptor) override;
    bool RequestRepaint() override;
    void Tick(uint32_t elapsed) override;
    void TitleChanged() override;
    void IconChanged() override;
    void ApplyCursor(Cursor* cursor) override;
    void ShowPlatformCursor(bool show) override;
    void Show(bool show) override;
    void Close() override;
    void Create(const Rect& rect) override;
    void Move(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetRect(Rect& rect, bool client) override;
    void TakeFocus() override;
    void CaptureMouse(bool capture) override;
    // Also wakes the GUI thread when the event comes from another thread.
    void PostEvent(WindowEventBase* event) override;

    // Answers the paint message.
    void PaintNow();
    // Answers the creation message: the window's context, the back buffer, the timer.
    void Created();

    HWND GetHandle() const { return mHandle; }
    uint32_t GetKeyModifiers() const { return mKeyModifiers; }

    // The window procedure of every toolkit window.
    static LRESULT CALLBACK WindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Handles one message; false sends it on to the default procedure.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void RefreshModifiers();
    void PostMouse(int32_t type, int32_t x, int32_t y, int32_t button);
    void PostInput(int32_t type);
    void LimitSizing(RECT& proposed) const;
    void MaximiseWithinLimits(WPARAM wParam, LPARAM lParam);

    MSWindowManager* mMS;
    HWND mHandle = nullptr;
    uint32_t mKeyModifiers = 0;
    DWORD mGuiThread;
};

} // namespace VYKAPI
