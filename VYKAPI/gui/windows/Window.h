#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/PopupRequest.h"
#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/graphics/Font.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/Rect.h"
#include "VYKAPI/gui/images/NativeIcon.h"
#include "VYKAPI/gui/images/NativeImage.h"
#include "VYKAPI/gui/windows/Cursor.h"

namespace VYKAPI {

class Component;
class Graphics;
class InputEvent;
class KeyEvent;
class MouseEvent;
class RootContainer;
class WindowEventBase;
class WindowManager;

using WindowCloseListener = CompletionBase<Window*>;

// A top-level window: a root container painted into a back buffer, fed with the events that
// the window manager delivers. Platforms subclass it to hold the real window.
class Window : public RefCount {
public:
    enum State : int32_t { Open = 0, Closing = 1, Closed = 2 };
    enum Style : uint32_t {
        CenterOnScreen = 0x1,
        DontShow = 0x2,
        NoSystemMenu = 0x4,
        NoMinimizeBox = 0x8,
        NotResizable = 0x10,
        PopupStyle = 0x20,
        ClientSize = 0x40,
        DefaultPosition = 0x80
    };
    // Hovering starts once the mouse has rested this long.
    static constexpr uint32_t kHoverDelayMs = 100;

    using CanCloseCallback = bool (*)(Window* window);

    Window(WindowManager* manager, Window* parent = nullptr, uint32_t styleFlags = 0);
    ~Window() override;

    // Virtual operations, in slot order (slot 0 is the destructor above).
    virtual SmartPtr<Font> MakeFont(const FontDescriptor& descriptor);
    virtual bool RequestRepaint();
    virtual void Tick(uint32_t elapsed);
    virtual void TitleChanged();
    virtual void IconChanged();
    virtual void ApplyCursor(Cursor* cursor);
    virtual void ShowPlatformCursor(bool show);
    virtual void Show(bool show);
    virtual void Close();
    virtual void Create(const Rect& rect);
    virtual void Move(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void GetRect(Rect& rect, bool client);
    virtual void TakeFocus();
    virtual void SetVisible(bool visible);
    virtual void CaptureMouse(bool capture);
    virtual void PostEvent(WindowEventBase* event);

    void SetTitle(GUIStringData* title);
    void SetIcon(NativeIcon* icon);
    // Starts closing unless a child window, the tree or the callback refuses; true when the
    // window is closing (or no longer open).
    bool TryClose();
    int32_t DoModal(Component* dialog = nullptr);
    void EndModal(int32_t value);
    void ShowPopup(const PopupRequest& request);
    void HidePopup(Component* component);
    void AddChild(Component* component);
    void BeginModalBlock();
    void EndModalBlock();
    SmartPtr<NativeImage> CreateImage(int32_t width, int32_t height);
    Graphics* GetGraphics();
    SmartPtr<Font> GetFont(const FontDescriptor& descriptor);
    // Shows the image as the window's whole content at the given root position of the parent
    // window (used for saved backgrounds shown in a window of their own).
    void ShowImage(NativeImage* image, int32_t rootX, int32_t rootY);

    // Delivery of input, called by the event classes.
    void HandleInputEvent(InputEvent* event);
    void HandleMouseEvent(MouseEvent* event);
    void HandleKeyEvent(KeyEvent* event);
    void MouseLeftWindow();
    // Applies the root's cursor when it differs from the applied one (or when forced).
    void UpdateCursor(bool force);
    // Runs the tree's background and paint passes into the back buffer when anything is dirty.
    // Returns true when it painted.
    bool PaintBackBuffer();

    int32_t GetState() const { return mState; }
    bool IsOpen() const { return mState == Open; }
    NativeImage* GetBackBuffer() const { return mBackBuffer; }
    int32_t GetMouseX() const { return mMouseX; }
    int32_t GetMouseY() const { return mMouseY; }
    uint32_t GetModifiers() const { return mModifiers; }
    void SetModifiers(uint32_t modifiers) { mModifiers = modifiers; }
    bool IsButtonDown(int32_t button) const {
        return button >= 0 && button < 3 && mButtonDown[button];
    }
    bool IsDoubleClick(int32_t button) const {
        return button >= 0 && button < 3 && mDoubleClick[button];
    }
    bool IsMouseInside() const { return mMouseInside; }
    Cursor* GetAppliedCursor() const { return mAppliedCursor; }
    bool IsCursorVisible() const { return mCursorVisible; }
    DisplayContext* GetDisplayContext() const { return mContext; }
    void SetMinSize(int32_t w, int32_t h) {
        mMinWidth = w;
        mMinHeight = h;
    }
    void SetMaxSize(int32_t w, int32_t h) {
        mMaxWidth = w;
        mMaxHeight = h;
    }
    int32_t GetMinWidth() const { return mMinWidth; }
    int32_t GetMinHeight() const { return mMinHeight; }
    int32_t GetMaxWidth() const { return mMaxWidth; }
    int32_t GetMaxHeight() const { return mMaxHeight; }
    bool IsResizePending() const { return mResizePending; }
    uint32_t GetStyleFlags() const { return mStyleFlags; }
    bool IsNoActivate() const { return mNoActivate; }
    void SetNoActivate(bool on) { mNoActivate = on; }
    bool IsDragThrough() const { return mDragThrough; }
    void SetDragThrough(bool on) { mDragThrough = on; }
    WindowManager* GetWindowManager() const { return mManager; }
    Window* GetParentWindow() const { return mParent; }
    const std::set<Window*>& GetChildWindows() const { return mChildWindows; }
    void SetCloseListener(WindowCloseListener* listener) { mCloseListener = listener; }
    WindowCloseListener* GetCloseListener() const { return mCloseListener; }
    void SetCanCloseCallback(CanCloseCallback callback) { mCanClose = callback; }
    NativeIcon* GetIcon() const { return mIcon; }
    GUIStringData* GetTitle() const { return mTitle; }
    bool IsVisible() const { return mVisible; }
    RootContainer* GetRoot() const { return mRoot; }

protected:
    // True when every child window, the tree and the callback agree to close.
    bool MayClose();
    void ApplyPendingResize();

    int32_t mState = Closed;
    SmartPtr<NativeImage> mBackBuffer;
    int32_t mMouseX = 0;
    int32_t mMouseY = 0;
    uint32_t mModifiers = 0;
    bool mButtonDown[3] = {false, false, false};
    bool mMouseInside = false;
    Cursor* mAppliedCursor = nullptr;
    bool mCursorVisible = true;
    SmartPtr<DisplayContext> mContext;
    bool mDoubleClick[3] = {false, false, false};
    uint32_t mLastMoveTime = 0;
    int32_t mMinWidth = 0;
    int32_t mMinHeight = 0;
    int32_t mMaxWidth = 64000;
    int32_t mMaxHeight = 64000;
    bool mResizePending = false;
    int32_t mPendingWidth = 0;
    int32_t mPendingHeight = 0;
    uint32_t mLastResizeTime = 0;
    bool mResizedOnce = false;
    uint32_t mStyleFlags = 0;
    bool mNoActivate = false;
    bool mDragThrough = false;
    WindowManager* mManager = nullptr;
    Window* mParent = nullptr;
    std::set<Window*> mChildWindows;
    SmartPtr<WindowCloseListener> mCloseListener;
    CanCloseCallback mCanClose = nullptr;
    SmartPtr<NativeIcon> mIcon;
    SmartPtr<GUIStringData> mTitle;
    bool mVisible = false;
    SmartPtr<RootContainer> mRoot;
    std::map<FontDescriptor, SmartPtr<Font>> mFonts;
};

} // namespace VYKAPI
