#include "VYKAPI/gui/components/Component.h"

#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

Component::Component() = default;

Component::~Component() = default;

void Component::Moved() {}

void Component::Sized() {
    if (WantsSavedBackground()) {
        GetSavedBackground();
    }
}

void Component::ParentSized() {
    NotifyGeometry();
}

bool Component::NeedsBackgroundPass() {
    if (mPaintState == Clean) {
        return false;
    }
    if (IsVisible()) {
        return true;
    }
    // A hidden component still needs the pass when the pixels it once covered have to be put back.
    return mSavedBackground && mSavedBackground->captured && mSavedBackground->needsRestore;
}

void Component::RestoreBackground(Graphics& graphics) {
    if (!mSavedBackground || !mSavedBackground->captured || !mSavedBackground->needsRestore) {
        return;
    }
    int32_t rootX = 0;
    int32_t rootY = 0;
    LocalToRoot(rootX, rootY);
    // The image goes back to where it was captured, even if the component has moved since.
    // Captured at (30, 40) with the component now at (50, 40), it is drawn at (-20, 0) in local
    // coordinates.
    graphics.DrawImage(mSavedBackground->image, mSavedBackground->x - rootX,
                       mSavedBackground->y - rootY);
    mSavedBackground->captured = false;
    mSavedBackground->needsRestore = false;
}

void Component::Paint(Graphics& graphics) {
    // Overrides need to call this base method: while the state stays Dirty, Invalidate returns
    // early and reports no further changes.
    mPaintState = Clean;
    if (WantsSavedBackground()) {
        CaptureBackground(graphics);
    }
}

void Component::CaptureBackground(Graphics& graphics) {
    SavedBackground* saved = GetSavedBackground();
    // An earlier capture is kept until it is restored or forgotten; taking another now could pick
    // up the component's own pixels.
    if (!saved || saved->captured) {
        return;
    }
    Window* window = GetWindow();
    if (!window || !window->GetBackBuffer()) {
        return;
    }
    saved->sequence = SavedBackground::NextSequence();
    // The image is reused while the size stays the same.
    if (!saved->image || saved->image->GetWidth() != mWidth ||
        saved->image->GetHeight() != mHeight) {
        saved->image = window->CreateImage(mWidth, mHeight);
        if (!saved->image) {
            return;
        }
    }
    int32_t rootX = 0;
    int32_t rootY = 0;
    LocalToRoot(rootX, rootY);
    window->GetBackBuffer()->Draw(saved->image->GetDisplayContext(), 0, 0, rootX, rootY, mWidth,
                                  mHeight);
    saved->x = rootX;
    saved->y = rootY;
    // Halving each byte darkens the picture, for example 200 to 100 and 255 to 127. It is drawn at
    // the component's origin, so whatever an override paints after the base call lies over it.
    if (HasFlag(SavesDarkenedBackground)) {
        SmartPtr<RawImage32> raw = saved->image->GetRawImage();
        if (raw) {
            uint8_t* byte = raw->GetBuffer();
            for (uint8_t* end = raw->GetBufferEnd(); byte < end; ++byte) {
                *byte = static_cast<uint8_t>(*byte >> 1);
            }
            raw->SetHasTransparency(false);
            graphics.DrawImage(raw, 0, 0);
        }
    }
    if (HasFlag(BackgroundWindow) && window->GetWindowManager()) {
        // The popup is created once and reused by later captures, which only show the new image at
        // the new position.
        if (!saved->window) {
            saved->window = window->GetWindowManager()->MakeWindow(window, Window::PopupStyle |
                                                                               Window::DontShow);
            if (saved->window) {
                saved->window->SetNoActivate(true);
                saved->window->Create(Rect(0, 0, mWidth, mHeight));
            }
        }
        if (saved->window) {
            saved->window->ShowImage(saved->image, rootX, rootY);
        }
    }
    saved->captured = true;
}

bool Component::AcceptsMouse(int32_t, int32_t) {
    // HasFlag is true when at least one bit of the mask is set, so either flag alone refuses the
    // mouse.
    return !HasFlag(Hidden | MouseTransparent);
}

void Component::MouseEnter(int32_t, int32_t) {
    RequestCursor(mCursor);
}

void Component::MouseExit() {}

void Component::MouseDown(int32_t, int32_t, int32_t) {}

void Component::MouseUp(int32_t, int32_t, int32_t) {}

void Component::MouseMove(int32_t, int32_t) {}

void Component::MouseDrag(int32_t, int32_t) {}

bool Component::MouseWheel(int32_t, int32_t, int32_t) {
    return false;
}

void Component::MouseHover(uint32_t) {}

bool Component::TimerEvent(uint32_t) {
    return true;
}

void Component::GotFocus() {
    mFlags |= HasFocus;
}

void Component::LostFocus() {
    mFlags &= ~HasFocus;
}

bool Component::KeyChar(uint32_t) {
    return false;
}

bool Component::KeyDown(uint32_t) {
    return false;
}

bool Component::KeyUp(uint32_t) {
    return false;
}

bool Component::CanClose() {
    return true;
}

void Component::InvalidateArea(Rect& area) {
    if (mParent) {
        // The caller's rectangle is changed in place at each level: (0, 0, 50, 30) in a component
        // at (10, 20) becomes (10, 20, 50, 30) for the parent.
        area.Offset(mX, mY);
        mParent->InvalidateArea(area);
    }
}

void Component::Invalidate() {
    // Repeated calls before the next Paint stop here, so the parent is told once. Code that needs
    // a new report must first set the state to Clean, as SetVisible and AddedToParent do.
    if (mPaintState == Dirty) {
        return;
    }
    Rect area(0, 0, mWidth, mHeight);
    InvalidateArea(area);
    if (mParent) {
        mParent->ChildInvalidated(this);
    }
    MarkDirty();
}

void Component::MarkDirty() {
    mPaintState = Dirty;
    if (mSavedBackground && mSavedBackground->captured) {
        mSavedBackground->needsRestore = true;
        if (RootContainer* root = GetRoot()) {
            root->AddRestoreEntry(*mSavedBackground);
        }
    }
}

// Passes on what was set before there was a parent: a focus flag and a timer request.
void Component::AddedToParent() {
    NotifyGeometry();
    if (HasFlag(HasFocus) && mParent) {
        mParent->SetFocusChild(this);
    }
    if (mTimerState != 0 && mParent) {
        mParent->ChildWantsTimer(this);
    }
    // A component made Dirty earlier would otherwise return early from Invalidate, and the new
    // parent would never learn of its area.
    mPaintState = Clean;
    Invalidate();
}

// Drops the capture without drawing it back; the image stays allocated for the next one.
void Component::ForgetBackground() {
    if (mSavedBackground) {
        mSavedBackground->captured = false;
        mSavedBackground->needsRestore = false;
    }
}

void Component::EnabledChanged(bool) {}

void Component::RequestCursor(Cursor* cursor) {
    if (mParent) {
        mParent->RequestCursor(cursor);
    }
}

// The nearest listener on the way up takes the event, and ancestors beyond it do not see it.
void Component::DispatchEvent(ComponentEvent* event) {
    if (mListener) {
        mListener->Complete(event);
        return;
    }
    if (mParent) {
        mParent->DispatchEvent(event);
        return;
    }
    // A root hands unhandled events to the root of its window's parent window.
    RootContainer* root = dynamic_cast<RootContainer*>(this);
    Window* window = root ? root->GetWindow() : nullptr;
    Window* parentWindow = window ? window->GetParentWindow() : nullptr;
    if (parentWindow && parentWindow->GetRoot()) {
        parentWindow->GetRoot()->DispatchEvent(event);
    }
}

void Component::SetEnabled(bool enabled) {
    // The flag stores the opposite of the argument, so equality here means that nothing changes.
    if (HasFlag(Disabled) == !enabled) {
        return;
    }
    SetFlag(Disabled, !enabled);
    EnabledChanged(enabled);
    if (mParent) {
        mParent->ChildStateChanged(this);
    }
    Invalidate();
}

Component* Component::GetMouseChild() {
    return nullptr;
}

// Moved runs even when notify is false or the position is the same; notify controls only the
// geometry observer.
void Component::SetPos(int32_t x, int32_t y, bool notify) {
    mX = x;
    mY = y;
    if (notify) {
        NotifyGeometry();
    }
    Moved();
}

void Component::SetSize(int32_t width, int32_t height, bool notify) {
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    if (width == mWidth && height == mHeight) {
        return;
    }
    mWidth = width;
    mHeight = height;
    if (notify) {
        NotifyGeometry();
    }
    Sized();
}

// Both values are set silently and reported once, so the observer does not see the new position
// with the old size.
void Component::SetPosSize(int32_t x, int32_t y, int32_t width, int32_t height, bool notify) {
    SetPos(x, y, false);
    SetSize(width, height, false);
    if (notify) {
        NotifyGeometry();
    }
}

void Component::SetVisible(bool visible) {
    if (HasFlag(Hidden) == !visible) {
        return;
    }
    SetFlag(Hidden, !visible);
    // Lets Invalidate pass its Dirty check, so that hiding a component also requests the return of
    // its saved background.
    mPaintState = Clean;
    if (mParent) {
        mParent->ChildStateChanged(this);
    }
    Invalidate();
}

// The parent is told of both switching on and switching off. Without a parent only the state is
// kept, and AddedToParent reports it later.
void Component::SetWantsTimer(bool on) {
    if (on == (mTimerState != 0)) {
        return;
    }
    mTimerState = on ? (mTimerState | 0x2) : (mTimerState & ~0x2);
    if (mParent) {
        mParent->ChildWantsTimer(this);
    }
}

bool Component::CanFocus() const {
    if (!HasFlag(Focusable) || HasFlag(Hidden | Disabled)) {
        return false;
    }
    // While the parent counts at least one modal child, only components flagged ModalPath may take
    // focus.
    return !mParent || mParent->GetModalCount() < 1 || HasFlag(ModalPath);
}

bool Component::RequestFocus() {
    if (HasFlag(HasFocus)) {
        return true;
    }
    if (!CanFocus()) {
        return false;
    }
    // With a parent, the parent decides and its answer is returned; a component without one takes
    // focus directly.
    if (mParent) {
        return mParent->SetFocusChild(this);
    }
    GotFocus();
    return true;
}

// Adds the offsets of this component and its ancestors, the topmost included. The point (5, 5) in
// a child at (10, 20), inside a parent at (100, 0) under a root at (0, 0), becomes (115, 25).
// RootToLocal is the exact inverse.
void Component::LocalToRoot(int32_t& x, int32_t& y) const {
    for (const Component* c = this; c; c = c->mParent) {
        x += c->mX;
        y += c->mY;
    }
}

void Component::RootToLocal(int32_t& x, int32_t& y) const {
    for (const Component* c = this; c; c = c->mParent) {
        x -= c->mX;
        y -= c->mY;
    }
}

void Component::GetMousePos(int32_t& x, int32_t& y) const {
    Window* window = GetWindow();
    x = window ? window->GetMouseX() : 0;
    y = window ? window->GetMouseY() : 0;
    RootToLocal(x, y);
}

// Null when the topmost ancestor is not a RootContainer, as in a subtree not yet attached, so
// callers must check.
RootContainer* Component::GetRoot() const {
    const Component* top = this;
    while (top->mParent) {
        top = top->mParent;
    }
    return dynamic_cast<RootContainer*>(const_cast<Component*>(top));
}

Window* Component::GetWindow() const {
    RootContainer* root = GetRoot();
    if (root && root->GetWindow()) {
        return root->GetWindow();
    }
    WindowManager* manager = WindowManager::Get();
    return manager ? manager->GetDefaultWindow() : nullptr;
}

ColorScheme* Component::GetColorScheme() const {
    Window* window = GetWindow();
    WindowManager* manager = window ? window->GetWindowManager() : WindowManager::Get();
    return manager ? manager->GetColorScheme() : nullptr;
}

uint32_t Component::GetSchemeColor(int32_t role) const {
    ColorScheme* scheme = GetColorScheme();
    if (scheme) {
        return scheme->GetColor(role);
    }
    // Built once on first use and shared, so colours are available even before a window manager
    // exists.
    static const ColorScheme defaults;
    return defaults.GetColor(role);
}

uint32_t Component::GetModifiers() const {
    Window* window = GetWindow();
    return window ? window->GetModifiers() : 0;
}

void Component::FireEvent(int32_t code, bool immediate) {
    SmartPtr<ComponentEvent> event = MakeRef<ComponentEvent>(this, code);
    SendEvent(event, immediate);
}

void Component::SendEvent(ComponentEvent* event, bool immediate) {
    if (!event) {
        return;
    }
    // Holds a reference for the whole call, so the event outlives handlers that release theirs.
    SmartPtr<ComponentEvent> hold = event;
    if (immediate) {
        DispatchEvent(event);
        return;
    }
    // A posted event is dropped when there is neither a window of its own nor a default one.
    if (Window* window = GetWindow()) {
        window->PostEvent(event);
    }
}

SavedBackground* Component::GetSavedBackground() {
    // The record is made on first demand and then kept, even if the flags are cleared later.
    if (!mSavedBackground && WantsSavedBackground()) {
        mSavedBackground = std::make_unique<SavedBackground>();
    }
    return mSavedBackground.get();
}

void Component::NotifyGeometry() {
    if (mGeometryObserver) {
        mGeometryObserver->Complete(this);
    }
}

} // namespace VYKAPI
