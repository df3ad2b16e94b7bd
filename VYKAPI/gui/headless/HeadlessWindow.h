#pragma once

#include <string>

#include "VYKAPI/gui/raster/RasterBitmap.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"
#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

class HeadlessWindowManager;

// A window in memory. Its screen pixels are a raster bitmap of the client size that receives
// the back buffer on every paint; the frame has no decoration, so the outer rectangle equals
// the client rectangle. Input is injected with the Inject calls, mapped to events as a real
// window procedure would map the platform's messages.
class HeadlessWindow : public Window {
public:
    // Virtual-key codes the modifier state follows.
    static constexpr uint32_t kShiftKey = 16;
    static constexpr uint32_t kControlKey = 17;
    static constexpr uint32_t kAltKey = 18;
    // Where a window with the "platform chooses" style is placed.
    static constexpr int32_t kDefaultPosition = 40;

    HeadlessWindow(HeadlessWindowManager* manager, Window* parent = nullptr,
                   uint32_t styleFlags = 0);
    ~HeadlessWindow() override;

    SmartPtr<Font> MakeFont(const FontDescriptor& descriptor) override;
    bool RequestRepaint() override;
    void Tick(uint32_t elapsed) override;
    void TitleChanged() override;
    void ApplyCursor(Cursor* cursor) override;
    void ShowPlatformCursor(bool show) override;
    void Show(bool show) override;
    void Close() override;
    void Create(const Rect& rect) override;
    void Move(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetRect(Rect& rect, bool client) override;
    void TakeFocus() override;
    void CaptureMouse(bool capture) override;

    // Answers the platform's paint request: paints the tree into the back buffer when it is
    // dirty and copies the whole back buffer to the screen pixels.
    void PaintNow();
    bool NeedsPaint() const { return !mInvalid.IsEmpty(); }

    // Scripted platform input, in client coordinates.
    void InjectMouseMove(int32_t x, int32_t y);
    void InjectMouseDown(int32_t x, int32_t y, int32_t button, bool doubleClick = false);
    void InjectMouseUp(int32_t x, int32_t y, int32_t button);
    void InjectWheel(int32_t x, int32_t y, int32_t delta);
    // A press and release at the same point (with the move there first).
    void InjectClick(int32_t x, int32_t y, int32_t button = 0);
    void InjectKeyDown(uint32_t key);
    void InjectKeyUp(uint32_t key);
    void InjectChar(uint32_t ch);
    // A key down, its character (for keys that type one) and the key up.
    void InjectKeyPress(uint32_t key, uint32_t ch = 0);
    void InjectFocus(bool gained);
    // The user asked to close the window (its close box).
    void InjectCloseRequest();
    // A press on the frame: closes pop-ups; swallowed while another window is modal.
    void InjectFramePress();
    // The user resized or moved the frame.
    void InjectResize(int32_t width, int32_t height);
    void InjectMove(int32_t x, int32_t y);
    // The pointer went to another place of the screen (outside every window).
    void InjectPointerAway();

    // The screen pixels of the window (client area).
    RasterBitmap* GetScreenPixels() const { return mSurface; }
    uint32_t GetScreenPixel(int32_t x, int32_t y) const;
    bool SaveBMP(const std::string& path) const;
    bool IsShown() const { return mShown; }
    bool IsDestroyed() const { return mDestroyed; }
    bool HasCapture() const { return mCaptured; }
    const std::string& GetPlatformTitle() const { return mPlatformTitle; }
    Cursor* GetPlatformCursor() const { return mPlatformCursor; }
    bool IsPlatformCursorShown() const { return mPlatformCursorShown; }
    int32_t GetPaintCount() const { return mPaintCount; }
    HeadlessWindowManager* GetHeadlessManager() const { return mHeadless; }

private:
    void PostInput(WindowEventBase* event);
    void RefreshModifiers(uint32_t key, bool down);
    void ResizeSurface(int32_t width, int32_t height);

    HeadlessWindowManager* mHeadless;
    Rect mOuter;
    SmartPtr<RasterBitmap> mSurface;
    SmartPtr<RasterDisplayContext> mScreenContext;
    Rect mInvalid;
    bool mShown = false;
    bool mDestroyed = false;
    bool mCaptured = false;
    std::string mPlatformTitle;
    Cursor* mPlatformCursor = nullptr;
    bool mPlatformCursorShown = true;
    uint32_t mKeyModifiers = 0;
    int32_t mPaintCount = 0;
};

} // namespace VYKAPI
