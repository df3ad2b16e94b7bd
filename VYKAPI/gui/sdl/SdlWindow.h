#pragma once

#include <cstdint>

#include <SDL.h>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

class RasterDisplayContext;
class SdlWindowManager;

// A toolkit window shown as an SDL window. SDL's events for it are turned into the toolkit's
// events one for one, as the classic desktop's window procedure turns its messages; painting
// goes into the back buffer, which is then presented whole in one copy.
class SdlWindow : public Window {
public:
    SdlWindow(SdlWindowManager* manager, Window* parent = nullptr, uint32_t styleFlags = 0);
    ~SdlWindow() override;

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

    // Answers a paint request: paints the tree into the back buffer when anything is dirty and
    // presents the whole back buffer.
    void PaintNow();
    bool NeedsPaint() const { return mPaintRequested; }
    // One SDL event addressed to this window.
    void HandleEvent(const SDL_Event& event);

    // The SDL manager is going away: no more reports to it.
    void ForgetManager() { mSdl = nullptr; }

    SDL_Window* GetHandle() const { return mHandle; }
    uint32_t GetWindowId() const { return mWindowId; }
    int32_t GetPresentCount() const { return mPresentCount; }

private:
    void Created();
    void HandleWindowEvent(const SDL_WindowEvent& event);
    void HandleButton(const SDL_MouseButtonEvent& event, bool down);
    void HandleKey(const SDL_KeyboardEvent& event, bool down);
    void HandleText(const SDL_TextInputEvent& event);
    void PostMouse(int32_t type, int32_t x, int32_t y, int32_t button);
    void PostInput(int32_t type);
    void RefreshModifiers();
    void GiveFocusBack();
    void ApplySizeLimits();
    void Present();
    void Destroy();

    SdlWindowManager* mSdl;
    SmartPtr<SdlRuntime> mRuntime;
    SDL_Window* mHandle = nullptr;
    uint32_t mWindowId = 0;
    SmartPtr<RasterDisplayContext> mWindowContext;
    bool mPaintRequested = false;
    bool mCaptured = false;
    int32_t mPresentCount = 0;
    uint32_t mKeyModifiers = 0;
    // Minimum (x, y) and maximum (width, height) client size last given to SDL.
    Rect mAppliedLimits{-1, -1, -1, -1};
};

} // namespace VYKAPI
