#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/components/SavedBackground.h"
#include "VYKAPI/gui/graphics/Rect.h"
#include "VYKAPI/gui/windows/Cursor.h"

namespace VYKAPI {

class ColorScheme;
class Container;
class Graphics;
class RootContainer;
class Window;
class WindowManager;

// Told (with the component) when a component moves or is resized with notification, is
// added to a parent, or its parent is resized.
using GeometryObserver = CompletionBase<Component*>;
// Receives every component event that reaches the component it is installed on.
using ComponentEventListener = CompletionBase<ComponentEvent*>;

// A visible thing in a window: a node of the component tree with its own geometry (relative to
// its parent), flags and paint state. The tree routes input down from the root and carries
// invalidation, timer requests and events up to it. GUI thread only.
class Component : public RefCount {
public:
    enum Flags : uint32_t {
        Hidden = 0x1,
        Focusable = 0x8,
        HasFocus = 0x10,
        DragsWindow = 0x20,
        ParentCursor = 0x40,
        Disabled = 0x80,
        SavesBackground = 0x100,
        SavesDarkenedBackground = 0x200,
        MouseTransparent = 0x800,
        StaysOnTop = 0x1000,
        ClipToBounds = 0x2000,
        RemoveAfterRestore = 0x4000,
        ModalPath = 0x8000,
        Popup = 0x10000,
        BackgroundWindow = 0x20000
    };
    enum PaintState : uint8_t { Clean = 0, ChildDirty = 1, Dirty = 2 };
    enum Modifiers : uint32_t { ShiftKey = 0x1, AltKey = 0x2, ControlKey = 0x4 };

    Component();
    ~Component() override;

    // Virtual operations, in slot order (slot 0 is the destructor above).
    virtual void Moved();
    virtual void Sized();
    virtual void ParentSized();
    virtual bool NeedsBackgroundPass();
    virtual void RestoreBackground(Graphics& graphics);
    virtual void Paint(Graphics& graphics);
    virtual bool AcceptsMouse(int32_t x, int32_t y);
    virtual void MouseEnter(int32_t x, int32_t y);
    virtual void MouseExit();
    virtual void MouseDown(int32_t x, int32_t y, int32_t button);
    virtual void MouseUp(int32_t x, int32_t y, int32_t button);
    virtual void MouseMove(int32_t x, int32_t y);
    virtual void MouseDrag(int32_t x, int32_t y);
    virtual bool MouseWheel(int32_t amount, int32_t x, int32_t y);
    virtual void MouseHover(uint32_t elapsed);
    virtual bool TimerEvent(uint32_t delta);
    virtual void GotFocus();
    virtual void LostFocus();
    virtual bool KeyChar(uint32_t ch);
    virtual bool KeyDown(uint32_t key);
    virtual bool KeyUp(uint32_t key);
    virtual bool CanClose();
    virtual void InvalidateArea(Rect& area);
    virtual void Invalidate();
    virtual void MarkDirty();
    virtual void AddedToParent();
    virtual void ForgetBackground();
    virtual void EnabledChanged(bool enabled);
    virtual void RequestCursor(Cursor* cursor);
    virtual void DispatchEvent(ComponentEvent* event);
    virtual void SetEnabled(bool enabled);
    virtual Component* GetMouseChild();
    // Reserved queries that nothing calls, kept so that the slots after them keep
    // their places.
    virtual int32_t ReservedQuery1();
    virtual int32_t ReservedQuery2();
    virtual int32_t ReservedQuery3();
    virtual int32_t ReservedQuery4();

    void SetPos(int32_t x, int32_t y, bool notify);
    // Negative values become 0; the same size again does nothing.
    void SetSize(int32_t width, int32_t height, bool notify);
    void SetPosSize(int32_t x, int32_t y, int32_t width, int32_t height, bool notify);
    void SetFlag(uint32_t mask, bool on) { mFlags = on ? (mFlags | mask) : (mFlags & ~mask); }
    void SetVisible(bool visible);
    void SetWantsTimer(bool on);
    bool CanFocus() const;
    bool RequestFocus();
    void LocalToRoot(int32_t& x, int32_t& y) const;
    void RootToLocal(int32_t& x, int32_t& y) const;
    // The window's last mouse position in this component's space.
    void GetMousePos(int32_t& x, int32_t& y) const;
    RootContainer* GetRoot() const;
    // The root's window, or the window manager's default window when not in a window.
    Window* GetWindow() const;
    // The colour scheme of the window manager (null without one).
    ColorScheme* GetColorScheme() const;
    uint32_t GetSchemeColor(int32_t role) const;
    // The window's modifier keys (Shift 0x1, Alt 0x2, Control 0x4).
    uint32_t GetModifiers() const;
    void FireEvent(int32_t code, bool immediate);
    // Posts the event to the window's queue, or (immediate) dispatches it at once.
    void SendEvent(ComponentEvent* event, bool immediate);

    Container* GetParent() const { return mParent; }
    int32_t GetX() const { return mX; }
    int32_t GetY() const { return mY; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    Rect GetRect() const { return Rect(mX, mY, mWidth, mHeight); }
    uint32_t GetFlags() const { return mFlags; }
    bool HasFlag(uint32_t mask) const { return (mFlags & mask) != 0; }
    bool IsVisible() const { return !HasFlag(Hidden); }
    bool IsEnabled() const { return !HasFlag(Disabled); }
    bool HasFocusFlag() const { return HasFlag(HasFocus); }
    int32_t GetId() const { return mId; }
    void SetId(int32_t id) { mId = id; }
    uint8_t GetPaintState() const { return mPaintState; }
    uint8_t GetTimerState() const { return mTimerState; }
    Cursor* GetCursor() const { return mCursor; }
    void SetCursor(Cursor* cursor) { mCursor = cursor; }
    void SetGeometryObserver(GeometryObserver* observer) { mGeometryObserver = observer; }
    ComponentEventListener* GetEventListener() const { return mListener; }
    void SetEventListener(ComponentEventListener* listener) { mListener = listener; }
    // The record, created when the flags ask for a saved background; null otherwise.
    SavedBackground* GetSavedBackground();
    bool WantsSavedBackground() const { return HasFlag(SavesBackground | SavesDarkenedBackground); }

protected:
    void NotifyGeometry();
    // Takes what lies under the component from the window's back buffer (flags 0x100/0x200).
    void CaptureBackground(Graphics& graphics);

    friend class Container;
    friend class RootContainer;

    Container* mParent = nullptr;
    std::list<SmartPtr<Component>>::iterator mNode;
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    uint32_t mFlags = 0;
    int32_t mId = 0;
    uint8_t mPaintState = Clean;
    uint8_t mTimerState = 0;
    SmartPtr<GeometryObserver> mGeometryObserver;
    SmartPtr<ComponentEventListener> mListener;
    SmartPtr<Cursor> mCursor;
    std::unique_ptr<SavedBackground> mSavedBackground;
};

} // namespace VYKAPI
