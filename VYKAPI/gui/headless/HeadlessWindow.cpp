/*
 * Stands in for the platform's side of a window: what would go to the operating system is kept in
 * fields, and scripted input comes back as queued events. Create makes the surface, the context
 * over it and the back buffer. RequestRepaint then gathers dirty areas in mInvalid, and PaintNow
 * paints the tree into the back buffer, copies that area to the surface and clears it. Injected
 * mouse and key events are posted and the manager is pumped at once, unless a batch is open. The
 * pointer and the focus are shared by all headless windows, so they live in the manager.
 */
#include "VYKAPI/gui/headless/HeadlessWindow.h"

#include <algorithm>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/headless/HeadlessBmpWriter.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"
#include "VYKAPI/gui/raster/RasterBitmapFont.h"
#include "VYKAPI/gui/windows/InputEvent.h"
#include "VYKAPI/gui/windows/KeyEvent.h"
#include "VYKAPI/gui/windows/MouseEvent.h"
#include "VYKAPI/gui/windows/SizeEvent.h"

namespace VYKAPI {

// The manager is kept a second time under its own type, so that headless-only calls need no cast.
HeadlessWindow::HeadlessWindow(HeadlessWindowManager* manager, Window* parent, uint32_t styleFlags)
    : Window(manager, parent, styleFlags), mHeadless(manager) {}

HeadlessWindow::~HeadlessWindow() = default;

SmartPtr<Font> HeadlessWindow::MakeFont(const FontDescriptor& descriptor) {
    return new RasterBitmapFont(descriptor);
}

bool HeadlessWindow::RequestRepaint() {
    // When the base refuses the request, the invalid area stays as it was.
    if (!Window::RequestRepaint()) {
        return false;
    }
    if (mRoot->GetPaintState() != 0) {
        // Areas from several requests add up here until PaintNow clears them.
        mInvalid = mInvalid.Union(mRoot->GetDirtyRect());
        // NeedsPaint looks only at this rectangle; left empty, it would make PaintAll pass over a
        // window whose root still has something to paint.
        if (mInvalid.IsEmpty()) {
            // Something is dirty without an area: still answer with a paint.
            mInvalid = Rect(0, 0, 1, 1);
        }
    }
    return true;
}

// No message tells that the pointer has left, so each tick compares the manager's pointer record
// with this window and posts MouseLeft when it lies elsewhere.
void HeadlessWindow::Tick(uint32_t elapsed) {
    Window::Tick(elapsed);
    if (!mMouseInside || !mHeadless) {
        return;
    }
    bool away = mHeadless->GetPointerWindow() != this ||
                !Rect(0, 0, mRoot->GetWidth(), mRoot->GetHeight())
                     .Contains(mHeadless->GetPointerX(), mHeadless->GetPointerY());
    if (away) {
        SmartPtr<InputEvent> left = MakeRef<InputEvent>(WindowEventBase::MouseLeft);
        PostEvent(left);
    }
}

void HeadlessWindow::TitleChanged() {
    mPlatformTitle = mTitle ? mTitle->ToNarrow() : "";
}

// Kept as a plain pointer without a reference, so it is good only while something else holds the
// cursor.
void HeadlessWindow::ApplyCursor(Cursor* cursor) {
    mPlatformCursor = cursor;
}

void HeadlessWindow::ShowPlatformCursor(bool show) {
    mPlatformCursorShown = show;
}

void HeadlessWindow::Show(bool show) {
    mShown = show;
}

void HeadlessWindow::Close() {
    Window::Close();
    // Destroying a platform window destroys the windows it owns (pop-up and saved-background
    // windows, dialogs); each goes through its own closing.
    std::set<Window*> owned = mChildWindows;
    // The loop runs over a copy, so it stays valid even if closing a child changes mChildWindows.
    // The reference in the loop keeps each child alive until its TryClose returns.
    for (Window* child : owned) {
        SmartPtr<Window> hold = child;
        child->TryClose();
    }
    // The platform window goes; its destruction asks TryClose, which finds it closed.
    mShown = false;
    // Must be set before the focus is given up: SetPlatformFocus posts FocusLost only to a window
    // that is not destroyed.
    mDestroyed = true;
    mCaptured = false;
    if (mHeadless && mHeadless->GetPlatformFocus() == this) {
        mHeadless->SetPlatformFocus(nullptr);
    }
    TryClose();
}

void HeadlessWindow::Create(const Rect& rect) {
    Window::Create(rect);
    // A window that was closed can be created again; from here on TakeFocus works once more.
    mDestroyed = false;
    mOuter = rect;
    if (mStyleFlags & DefaultPosition) {
        mOuter.x = kDefaultPosition;
        mOuter.y = kDefaultPosition;
    }
    // What the creation message does: the window's context, and a back buffer of the root's
    // size made from it.
    ResizeSurface(rect.width, rect.height);
    mBackBuffer = CreateImage(mRoot->GetWidth(), mRoot->GetHeight());
    // Runs after the default position and so wins when both styles are set. A 400 x 300 window
    // lands at ((1024 - 400) / 2, (768 - 300) / 2) = (312, 234); one larger than the screen gets
    // negative coordinates.
    if (mStyleFlags & CenterOnScreen) {
        mOuter.x = (HeadlessWindowManager::kScreenWidth - mOuter.width) / 2;
        mOuter.y = (HeadlessWindowManager::kScreenHeight - mOuter.height) / 2;
    }
    TitleChanged();
    if (!(mStyleFlags & DontShow)) {
        SetVisible(true);
    }
    if (mIcon) {
        IconChanged();
    }
}

void HeadlessWindow::ResizeSurface(int32_t width, int32_t height) {
    // Negative sizes count as 0. If no bitmap can be made, the old surface and context stay in
    // use.
    SmartPtr<RasterBitmap> surface = RasterBitmap::Create(std::max(width, 0), std::max(height, 0));
    if (!surface) {
        return;
    }
    if (mSurface) {
        // Keep what was on the screen where it still fits.
        int32_t w = std::min(mSurface->GetWidth(), surface->GetWidth());
        // Only the common area is copied: going from 100 x 80 to 60 x 120 keeps the top left 60 x
        // 80 pixels.
        int32_t h = std::min(mSurface->GetHeight(), surface->GetHeight());
        for (int32_t y = 0; y < h; ++y) {
            std::copy(mSurface->GetRow(y), mSurface->GetRow(y) + w, surface->GetRow(y));
        }
    }
    mSurface = surface;
    // The context is made once and later only pointed at the new surface, so pointers to it,
    // mContext among them, outlast a resize.
    if (!mScreenContext) {
        mScreenContext = new RasterDisplayContext(surface);
        mContext = mScreenContext;
    } else {
        mScreenContext->SetSurface(surface);
    }
}

// A width or height of -1 keeps the present one. Move(10, 20, -1, -1) on a 300 x 200 window at
// (40, 40) changes only the position and posts the single event (10, 20, -1, -1).
void HeadlessWindow::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width == -1) {
        width = mOuter.width;
    }
    if (height == -1) {
        height = mOuter.height;
    }
    bool moved = x != mOuter.x || y != mOuter.y;
    bool sized = width != mOuter.width || height != mOuter.height;
    // Stored before the events are posted, so GetRect gives the new rectangle even while they wait
    // in the queue.
    mOuter = Rect(x, y, width, height);
    // The platform reports moves and sizes back as messages; they are queued and handled in
    // the current (or next) pass.
    if (moved) {
        SmartPtr<SizeEvent> move = MakeRef<SizeEvent>(x, y, -1, -1);
        PostEvent(move);
    }
    if (sized) {
        ResizeSurface(width, height);
        SmartPtr<SizeEvent> size = MakeRef<SizeEvent>(-1, -1, width, height);
        PostEvent(size);
    }
}

void HeadlessWindow::GetRect(Rect& rect, bool) {
    rect = mOuter;
}

// Ignored between Close and the next Create, so a closed window cannot become the focus again.
void HeadlessWindow::TakeFocus() {
    if (mHeadless && !mDestroyed) {
        mHeadless->SetPlatformFocus(this);
    }
}

void HeadlessWindow::CaptureMouse(bool capture) {
    mCaptured = capture;
}

void HeadlessWindow::PaintNow() {
    if (mRoot->GetPaintState() != 0) {
        PaintBackBuffer();
        // Counts paints of the tree only; a call that merely copies the back buffer does not add
        // to it.
        ++mPaintCount;
    }
    if (mBackBuffer && mScreenContext) {
        // Like a paint context, the copy reaches only the area that was asked to be painted.
        mScreenContext->ResetClip();
        mScreenContext->IntersectClip(mInvalid);
        mBackBuffer->Draw(mScreenContext, 0, 0);
        mScreenContext->ResetClip();
    }
    // NeedsPaint is false from here until the next RequestRepaint adds an area.
    mInvalid = Rect();
}

// 0xFFFFFFFF stands both for a missing surface and for a point outside it.
uint32_t HeadlessWindow::GetScreenPixel(int32_t x, int32_t y) const {
    if (!mSurface || !mSurface->Contains(x, y)) {
        return 0xFFFFFFFF;
    }
    return mSurface->GetPixel(x, y);
}

bool HeadlessWindow::SaveBMP(const std::string& path) const {
    return mSurface && WriteBitmapAsBMP(*mSurface, path);
}

// Callers pass a newly made event, and the first reference here owns it. The second keeps the
// window alive while the pump runs, since handling the event may close it. In an open batch Pump
// returns at once and the event just waits.
void HeadlessWindow::PostInput(WindowEventBase* event) {
    SmartPtr<WindowEventBase> hold = event;
    SmartPtr<HeadlessWindow> self = this;
    PostEvent(event);
    if (mHeadless) {
        mHeadless->Pump();
    }
}

// Shift is bit 0x1, Alt 0x2 and Control 0x4; other keys change nothing. Shift down and then
// Control down gives 0x5, and releasing Shift leaves 0x4.
void HeadlessWindow::RefreshModifiers(uint32_t key, bool down) {
    uint32_t bit = key == kShiftKey ? 0x1 : key == kAltKey ? 0x2 : key == kControlKey ? 0x4 : 0;
    if (bit) {
        mKeyModifiers = down ? (mKeyModifiers | bit) : (mKeyModifiers & ~bit);
    }
}

// The pointer is recorded before the event is handled, so code that runs during the pump already
// sees the new place.
void HeadlessWindow::InjectMouseMove(int32_t x, int32_t y) {
    if (mHeadless) {
        mHeadless->SetPointer(this, x, y);
    }
    PostInput(new MouseEvent(WindowEventBase::MouseMove, x, y, mKeyModifiers, 0));
}

void HeadlessWindow::InjectMouseDown(int32_t x, int32_t y, int32_t button, bool doubleClick) {
    if (mHeadless) {
        mHeadless->SetPointer(this, x, y);
    }
    // A double click replaces the MouseDown event; it does not follow one.
    int32_t type = doubleClick ? WindowEventBase::MouseDoubleClick : WindowEventBase::MouseDown;
    PostInput(new MouseEvent(type, x, y, mKeyModifiers, button));
}

void HeadlessWindow::InjectMouseUp(int32_t x, int32_t y, int32_t button) {
    if (mHeadless) {
        mHeadless->SetPointer(this, x, y);
    }
    PostInput(new MouseEvent(WindowEventBase::MouseUp, x, y, mKeyModifiers, button));
}

// The delta travels in the argument that holds the button for presses, and the pointer record is
// left alone.
void HeadlessWindow::InjectWheel(int32_t x, int32_t y, int32_t delta) {
    PostInput(new MouseEvent(WindowEventBase::MouseWheel, x, y, mKeyModifiers, delta));
}

// Each call pumps by itself, so outside a batch the move is handled and painted before the press,
// and the press before the release.
void HeadlessWindow::InjectClick(int32_t x, int32_t y, int32_t button) {
    InjectMouseMove(x, y);
    InjectMouseDown(x, y, button);
    InjectMouseUp(x, y, button);
}

void HeadlessWindow::InjectKeyDown(uint32_t key) {
    // Updated before the event is made, so the key-down of Shift already carries the Shift bit and
    // its key-up no longer does.
    RefreshModifiers(key, true);
    PostInput(new KeyEvent(WindowEventBase::KeyDown, key, mKeyModifiers));
}

void HeadlessWindow::InjectKeyUp(uint32_t key) {
    RefreshModifiers(key, false);
    PostInput(new KeyEvent(WindowEventBase::KeyUp, key, mKeyModifiers));
}

void HeadlessWindow::InjectChar(uint32_t ch) {
    PostInput(new KeyEvent(WindowEventBase::KeyChar, ch, mKeyModifiers));
}

void HeadlessWindow::InjectKeyPress(uint32_t key, uint32_t ch) {
    InjectKeyDown(key);
    // Zero means the key types nothing, and no KeyChar is sent.
    if (ch) {
        InjectChar(ch);
    }
    InjectKeyUp(key);
}

// Posts the event only; the manager's record of the focused window does not change.
void HeadlessWindow::InjectFocus(bool gained) {
    PostInput(new InputEvent(gained ? WindowEventBase::FocusGained : WindowEventBase::FocusLost));
}

// TryClose is called directly and not queued; the pump then handles whatever the closing posted.
// The reference keeps mHeadless readable afterwards.
void HeadlessWindow::InjectCloseRequest() {
    SmartPtr<HeadlessWindow> self = this;
    TryClose();
    if (mHeadless) {
        mHeadless->Pump();
    }
}

// Acts on the manager alone, so no mouse event reaches this window.
void HeadlessWindow::InjectFramePress() {
    if (!mManager) {
        return;
    }
    mManager->CloseAllPopups();
    if (mHeadless) {
        mHeadless->Pump();
    }
}

void HeadlessWindow::InjectResize(int32_t width, int32_t height) {
    // Limits apply here and not in Move: with a minimum width of 100, asking for 50 gives 100.
    // std::clamp needs each minimum to be no greater than its maximum.
    width = std::clamp(width, mMinWidth, mMaxWidth);
    height = std::clamp(height, mMinHeight, mMaxHeight);
    Move(mOuter.x, mOuter.y, width, height);
    if (mHeadless) {
        mHeadless->Pump();
    }
}

void HeadlessWindow::InjectMove(int32_t x, int32_t y) {
    Move(x, y, -1, -1);
    if (mHeadless) {
        mHeadless->Pump();
    }
}

// Posts nothing now; with no pointer window, the next Tick of the window that had the pointer
// finds it gone and posts MouseLeft.
void HeadlessWindow::InjectPointerAway() {
    if (mHeadless) {
        mHeadless->SetPointer(nullptr, 0, 0);
    }
}

} // namespace VYKAPI
