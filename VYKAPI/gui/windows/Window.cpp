/*
 * Turns events from the window manager into calls on the window's component tree and keeps the
 * mouse, cursor, resize and close state this needs. Create opens the window and registers it with
 * its parent and the manager, which from then on ticks it and hands it events. TryClose only posts
 * a Closing event, and Close runs when the manager dispatches it. Many virtual methods are empty
 * or return null here, so nothing reaches a screen until a platform subclass overrides them.
 * Parent and child windows know each other by bare pointers, which Create, Close and the
 * destructor keep in step.
 */
#include "VYKAPI/gui/windows/Window.h"

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/windows/InputEvent.h"
#include "VYKAPI/gui/windows/KeyEvent.h"
#include "VYKAPI/gui/windows/MouseEvent.h"
#include "VYKAPI/gui/windows/SizeEvent.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

namespace {
// The title a window has until the application names it.
constexpr const char* kDefaultTitle = "Norvan App";
} // namespace

// The window starts in state Closed and is not yet among its parent's children; Create does both
// steps, so a window that is built but never created stays unknown to parent and manager.
Window::Window(WindowManager* manager, Window* parent, uint32_t styleFlags)
    : mStyleFlags(styleFlags), mManager(manager), mParent(parent),
      mTitle(new GUIStringData(kDefaultTitle)) {
    mRoot = new RootContainer(this);
}

// Both directions of the parent link are bare pointers, so each side must be cleared here or it
// would point at freed memory. The root is reference counted and may outlive the window, which is
// why it is told to let go.
Window::~Window() {
    if (mParent) {
        mParent->mChildWindows.erase(this);
    }
    for (Window* child : mChildWindows) {
        child->mParent = nullptr;
    }
    if (mRoot) {
        mRoot->DetachWindow();
    }
}

// A null result is not cached by GetFont, so a later request for the same descriptor tries again.
SmartPtr<Font> Window::MakeFont(const FontDescriptor&) {
    return nullptr;
}

bool Window::RequestRepaint() {
    if (mState != Open) {
        return false;
    }
    UpdateCursor(false);
    return true;
}

void Window::Tick(uint32_t elapsed) {
    uint32_t now = mManager ? mManager->GetTicks() : 0;
    // Hover needs the mouse inside, no button held and a move since the last release. The unsigned
    // difference stays right when the tick counter wraps: a move at 4294967290 and a tick at 50
    // give 56 ms. MouseHover is repeated on each later tick with the growing rest time.
    if (mMouseInside && mLastMoveTime != 0 && !mButtonDown[0] && !mButtonDown[1] &&
        !mButtonDown[2] && now - mLastMoveTime >= kHoverDelayMs) {
        mRoot->MouseHover(now - mLastMoveTime);
    }
    // Sizes that ApplyPendingResize had to hold back have no further event to trigger them, so the
    // tick applies them.
    ApplyPendingResize();
    if (mRoot->GetTimerState() != 0) {
        mRoot->TimerEvent(elapsed);
    }
}

void Window::TitleChanged() {}

void Window::IconChanged() {}

void Window::ApplyCursor(Cursor*) {}

void Window::ShowPlatformCursor(bool) {}

void Window::Show(bool) {}

// Only the window's own state and the parent link change here. The manager keeps its reference
// until it calls RemoveWindow after this.
void Window::Close() {
    ShowPlatformCursor(true);
    mCursorVisible = true;
    mState = Closed;
    mVisible = false;
    if (mParent) {
        mParent->mChildWindows.erase(this);
    }
}

// An icon set before this call wins over the manager's default. The root has its size before
// AddWindow, so the manager never ticks a listed window whose tree is still unsized.
void Window::Create(const Rect& rect) {
    if (!mIcon && mManager) {
        mIcon = mManager->GetDefaultIcon();
    }
    mState = Open;
    if (mParent) {
        mParent->mChildWindows.insert(this);
    }
    mRoot->SetSize(rect.width, rect.height, true);
    if (mManager) {
        mManager->AddWindow(this);
    }
}

void Window::Move(int32_t, int32_t, int32_t, int32_t) {}

void Window::GetRect(Rect&, bool) {}

void Window::TakeFocus() {}

void Window::SetVisible(bool visible) {
    mVisible = visible;
    // A hidden window may get no leave or release event, so the mouse state is ended by hand;
    // otherwise a button could stay marked as down.
    if (!visible && (mMouseInside || mButtonDown[0] || mButtonDown[1] || mButtonDown[2])) {
        MouseLeftWindow();
    }
    Show(visible);
}

void Window::CaptureMouse(bool) {}

void Window::PostEvent(WindowEventBase* event) {
    if (!event) {
        return;
    }
    // The sender is stamped on the event because the manager picks the target from it and uses it
    // to drop queued events when the window is removed.
    event->SetWindow(this);
    if (mManager) {
        mManager->PostEvent(event);
    }
}

void Window::SetTitle(GUIStringData* title) {
    mTitle = title;
    // Outside the Open state only the field changes and the platform hook is not called.
    if (mState == Open) {
        TitleChanged();
    }
}

void Window::SetIcon(NativeIcon* icon) {
    mIcon = icon;
    if (mState == Open) {
        IconChanged();
    }
}

bool Window::MayClose() {
    // A callback may add or remove child windows, so the loop runs over a copy to keep its
    // iterators valid. Children are asked first, then the tree, then the callback, and the first
    // refusal ends the questioning.
    std::set<Window*> children = mChildWindows;
    for (Window* child : children) {
        if (!child->MayClose()) {
            return false;
        }
    }
    if (!mRoot->CanClose()) {
        return false;
    }
    return !mCanClose || mCanClose(this);
}

bool Window::TryClose() {
    if (mState != Open) {
        return true;
    }
    if (!MayClose()) {
        return false;
    }
    // The state changes before the event is posted, so a second call returns true at the top and
    // does not queue a second Closing event.
    mState = Closing;
    SmartPtr<InputEvent> closing = MakeRef<InputEvent>(WindowEventBase::Closing);
    PostEvent(closing);
    return true;
}

// Blocks in a nested event loop until the modal state ends, and returns its result, or -1 without
// a manager.
int32_t Window::DoModal(Component* dialog) {
    return mManager ? mManager->DoModal(this, dialog) : -1;
}

void Window::EndModal(int32_t value) {
    if (mManager) {
        mManager->EndModal(value, this, nullptr);
    }
}

void Window::ShowPopup(const PopupRequest& request) {
    if (mManager) {
        PopupRequest copy = request;
        // The manager ignores a request without a window, so this window fills the gap in a copy
        // and the caller's request stays as it was.
        if (!copy.window) {
            copy.window = this;
        }
        mManager->ShowPopup(copy);
    }
}

void Window::HidePopup(Component* component) {
    if (mManager) {
        mManager->HidePopup(component);
    }
}

void Window::AddChild(Component* component) {
    mRoot->AddChild(component);
}

void Window::BeginModalBlock() {
    mRoot->BeginModalBlock();
}

void Window::EndModalBlock() {
    mRoot->EndModalBlock();
}

SmartPtr<NativeImage> Window::CreateImage(int32_t width, int32_t height) {
    return mContext ? mContext->CreateImage(width, height) : nullptr;
}

Graphics* Window::GetGraphics() {
    return mBackBuffer ? mBackBuffer->GetGraphics() : nullptr;
}

SmartPtr<Font> Window::GetFont(const FontDescriptor& descriptor) {
    auto found = mFonts.find(descriptor);
    if (found != mFonts.end()) {
        return found->second;
    }
    SmartPtr<Font> font = MakeFont(descriptor);
    if (font) {
        mFonts[descriptor] = font;
    }
    return font;
}

void Window::ShowImage(NativeImage* image, int32_t rootX, int32_t rootY) {
    mRoot->SetBackgroundImage(image);
    if (!image) {
        SetVisible(false);
        return;
    }
    int32_t x = rootX;
    int32_t y = rootY;
    // The position is relative to the parent's client area while Move takes screen coordinates.
    // With the client area at 300,200, root position 10,20 becomes 310,220.
    if (mParent) {
        Rect client;
        mParent->GetRect(client, true);
        x += client.x;
        y += client.y;
    }
    Move(x, y, image->GetWidth(), image->GetHeight());
    mRoot->SetSize(image->GetWidth(), image->GetHeight(), true);
    mRoot->Invalidate();
    SetVisible(true);
}

void Window::HandleInputEvent(InputEvent* event) {
    switch (event->GetType()) {
    case WindowEventBase::Size: {
        SizeEvent* size = static_cast<SizeEvent*>(event);
        // A pure move carries -1 for both sizes and is skipped, as is a size the root already has.
        if (size->GetWidth() != -1 && size->GetHeight() != -1 &&
            (size->GetWidth() != mRoot->GetWidth() || size->GetHeight() != mRoot->GetHeight())) {
            mResizePending = true;
            mPendingWidth = size->GetWidth();
            mPendingHeight = size->GetHeight();
            ApplyPendingResize();
        }
        break;
    }
    case WindowEventBase::FocusGained:
        mRoot->GotFocus();
        break;
    case WindowEventBase::FocusLost:
        mRoot->LostFocus();
        break;
    case WindowEventBase::MouseLeft:
        mMouseInside = false;
        // While the left button is held the drag goes on outside the window, so the exit is put
        // off until the release arrives in HandleMouseEvent.
        if (!mButtonDown[0]) {
            MouseLeftWindow();
        }
        break;
    default:
        break;
    }
}

// Sizes of 300x200, 320x210 and 340x220 within tick 5000 apply the first at once, overwrite the
// second with the third, and leave 340x220 for a later tick. mResizedOnce lets the very first
// resize through even if the tick count equals the initial 0.
void Window::ApplyPendingResize() {
    if (!mResizePending || !mManager) {
        return;
    }
    uint32_t now = mManager->GetTicks();
    // One resize per tick count: a burst of sizes waits and the last one wins.
    if (mResizedOnce && now == mLastResizeTime) {
        return;
    }
    SmartPtr<NativeImage> buffer = CreateImage(mPendingWidth, mPendingHeight);
    if (buffer) {
        // The old picture is carried over so the new buffer has content until the tree repaints.
        // If no buffer could be made, the old one stays and the root still takes the new size.
        if (mBackBuffer) {
            mBackBuffer->Draw(buffer->GetDisplayContext(), 0, 0);
        }
        mBackBuffer = buffer;
    }
    mRoot->SetSize(mPendingWidth, mPendingHeight, true);
    mRoot->Invalidate();
    mResizePending = false;
    mLastResizeTime = now;
    mResizedOnce = true;
}

void Window::HandleMouseEvent(MouseEvent* event) {
    // A handler may drop the window's own reference to the tree, so this one keeps the root alive
    // until the call returns.
    SmartPtr<RootContainer> root = mRoot;
    mMouseX = event->GetX();
    mMouseY = event->GetY();
    mModifiers = event->GetModifiers();
    // The first mouse event from outside counts as entering, except during a left drag, which
    // keeps the window in its left state until the button is released.
    if (!mMouseInside && !mButtonDown[0]) {
        mMouseInside = true;
        root->MouseEnter(mMouseX, mMouseY);
        UpdateCursor(false);
    }
    int32_t button = event->GetButton();
    switch (event->GetType()) {
    case WindowEventBase::MouseMove:
        mLastMoveTime = mManager ? mManager->GetTicks() : 1;
        if (mLastMoveTime == 0) {
            mLastMoveTime = 1; // 0 means "no move since the last release"
        }
        if (!mButtonDown[0]) {
            root->MouseMove(mMouseX, mMouseY);
        } else {
            root->MouseDrag(mMouseX, mMouseY);
        }
        break;
    case WindowEventBase::MouseDown:
    case WindowEventBase::MouseDoubleClick:
        if (button >= 0 && button < 3) {
            mButtonDown[button] = true;
            mDoubleClick[button] = event->GetType() == WindowEventBase::MouseDoubleClick;
        }
        root->MouseDown(mMouseX, mMouseY, button);
        break;
    case WindowEventBase::MouseUp:
        mLastMoveTime = 0;
        if (button >= 0 && button < 3) {
            mButtonDown[button] = false;
        }
        // Not being inside here means a left drag ended outside, so the exit put off by MouseLeft
        // happens now and the tree gets MouseExit in place of MouseUp.
        if (button == 0 && !mMouseInside) {
            MouseLeftWindow();
        } else {
            root->MouseUp(mMouseX, mMouseY, button);
        }
        break;
    case WindowEventBase::MouseWheel:
        root->MouseWheel(button, mMouseX, mMouseY);
        break;
    default:
        break;
    }
}

void Window::HandleKeyEvent(KeyEvent* event) {
    SmartPtr<RootContainer> root = mRoot;
    mModifiers = event->GetModifiers();
    switch (event->GetType()) {
    case WindowEventBase::KeyDown:
        root->KeyDown(event->GetKey());
        break;
    case WindowEventBase::KeyUp:
        root->KeyUp(event->GetKey());
        break;
    case WindowEventBase::KeyChar:
        root->KeyChar(event->GetKey());
        break;
    default:
        break;
    }
}

void Window::MouseLeftWindow() {
    UpdateCursor(false);
    mMouseInside = false;
    // The stored position is moved just past the bottom right corner so that no component lies
    // under it: a 200x100 root at 0,0 gives 201,101.
    mMouseX = mRoot->GetX() + mRoot->GetWidth() + 1;
    mMouseY = mRoot->GetY() + mRoot->GetHeight() + 1;
    mButtonDown[0] = mButtonDown[1] = mButtonDown[2] = false;
    SmartPtr<RootContainer> root = mRoot;
    root->MouseExit();
    // Forgetting the cursor makes the next UpdateCursor apply the root's cursor again, even if it
    // is the same one.
    mAppliedCursor = nullptr;
}

void Window::UpdateCursor(bool force) {
    Cursor* cursor = mRoot->GetCurrentCursor();
    if (cursor == mAppliedCursor && !force) {
        return;
    }
    // The root's own choice is remembered, even when null, and not the arrow that replaces it.
    // Otherwise the comparison above would differ on every call.
    mAppliedCursor = cursor;
    Cursor* shown = cursor;
    if (!shown && mManager) {
        shown = mManager->GetStandardCursor(WindowManager::ArrowCursor);
    }
    // A non-native cursor hides the platform's one. mCursorVisible limits ShowPlatformCursor to
    // real changes here.
    if (!shown || shown->IsNative()) {
        if (!mCursorVisible) {
            mCursorVisible = true;
            ShowPlatformCursor(true);
        }
        ApplyCursor(shown);
    } else if (mCursorVisible) {
        mCursorVisible = false;
        ShowPlatformCursor(false);
    }
}

bool Window::PaintBackBuffer() {
    if (!mBackBuffer || mRoot->GetPaintState() == 0) {
        return false;
    }
    Graphics* graphics = mBackBuffer->GetGraphics();
    if (!graphics) {
        return false;
    }
    SmartPtr<RootContainer> root = mRoot;
    // The background goes first because Paint draws over it.
    root->RestoreBackground(*graphics);
    root->Paint(*graphics);
    return true;
}

} // namespace VYKAPI
