/*
 * Runs the toolkit's event loop and keeps the state its windows share: the window list, the event
 * queue, the modal dialog and the popup stack. Run calls PumpMessage until its loop is ended;
 * ProcessEvents ticks the windows, sends queued events one by one through Dispatch and then asks
 * for repaints. Dispatch applies the popup, capture, focus and closing rules before or instead of
 * delivering. DoModal nests a further Run, which EndModal ends. mLock guards the window list, the
 * open count and the queue; the rest is touched without it and so belongs to one thread.
 */
#include "VYKAPI/gui/windows/WindowManager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/windows/KeyEvent.h"
#include "VYKAPI/gui/windows/MouseEvent.h"
#include "VYKAPI/gui/windows/SizeEvent.h"
#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

namespace {
WindowManager* gManager = nullptr;
void (*gDecoderInstaller)(WindowManager&) = nullptr;

// The font every component gets unless a role is registered.
const FontDescriptor kDefaultFont{"Tahoma", 0, 8};
constexpr uint32_t kEscapeKey = 27;
// The base loop has no platform to wait on: it polls.
constexpr auto kIdlePumpSleep = std::chrono::milliseconds(20);
} // namespace

WindowManager::WindowManager() : mColors(new ColorScheme()) {
    gManager = this;
    // The standard cursors as plain native cursors; a platform replaces them with its own.
    for (int32_t i = 0; i < StandardCursorCount; ++i) {
        mCursors[i] = new Cursor();
    }
    mCursors[HandCursor] = new Cursor(12, 4);
    if (gDecoderInstaller) {
        gDecoderInstaller(*this);
    }
}

WindowManager::~WindowManager() {
    mIdleHandler = nullptr;
    {
        AutoCrit lock(mLock);
        mQueue.clear();
    }
    mPopups.clear();
    mPopupWindow = nullptr;
    mModalPathPopup = nullptr;
    mModalPathDialog = nullptr;
    mWindows.clear();
    mDefaultFont = nullptr;
    mNamedFonts.clear();
    mDecoder.reset();
    // A newer manager may have taken the global pointer; it is left alone then. Until this point
    // Get can still find this manager while windows and fonts are released above.
    if (gManager == this) {
        gManager = nullptr;
    }
}

WindowManager* WindowManager::Get() {
    return gManager;
}

void WindowManager::SetDecoderInstaller(void (*installer)(WindowManager&)) {
    gDecoderInstaller = installer;
}

void WindowManager::SetImageDecoder(ImageDecoder* decoder, void (*release)(ImageDecoder*)) {
    if (decoder == mDecoder.get()) {
        // Assigning the same pointer again would release the decoder and then keep it, so just the
        // release function is swapped.
        mDecoder.get_deleter().release = release;
        return;
    }
    mDecoder =
        std::unique_ptr<ImageDecoder, ImageDecoderRelease>(decoder, ImageDecoderRelease{release});
}

void WindowManager::PumpMessage() {
    std::this_thread::sleep_for(kIdlePumpSleep);
    ProcessEvents();
}

void WindowManager::AddWindow(Window* window) {
    if (!window) {
        return;
    }
    AutoCrit lock(mLock);
    // A window registered twice is kept once, so that mOpenWindows matches the list.
    for (SmartPtr<Window>& known : mWindows) {
        if (known == window) {
            return;
        }
    }
    mWindows.emplace_back(window);
    ++mOpenWindows;
}

void WindowManager::RemoveWindow(Window* window) {
    // The list may hold the last reference, and the pointer is still compared after the entry is
    // erased.
    SmartPtr<Window> hold = window;
    bool present = false;
    bool wasLast = false;
    {
        AutoCrit lock(mLock);
        auto found = std::find(mWindows.begin(), mWindows.end(), hold);
        if (found != mWindows.end()) {
            mWindows.erase(found);
            present = true;
            // Events hold their window as a plain pointer, so those still queued for it go
            // together with the list entry, under the same lock.
            std::erase_if(mQueue, [window](const SmartPtr<WindowEventBase>& event) {
                return event->GetWindow() == window;
            });
            if (--mOpenWindows <= 0) {
                mOpenWindows = 0;
                wasLast = true;
            }
        }
    }
    if (!present) {
        return;
    }
    if (wasLast) {
        // Level 0 is below the depth of each running loop, so nested modal loops and the main loop
        // all end.
        mRunLevel = 0;
    }
    if (mFocusedWindow == window) {
        mFocusedWindow = nullptr;
    }
    if (mModalWindow == window) {
        EndModal(-1);
        mModalWindow = nullptr;
    }
    if (mPopupOwner == window) {
        HidePopup(nullptr);
        mPopupOwner = nullptr;
    }
    if (mPopupWindow == window || mPopupWindowOwner == window) {
        mPopupWindow = nullptr;
        mPopupWindowOwner = nullptr;
    }
}

void WindowManager::GetScreenRect(Rect&) {}

void WindowManager::ResetColors() {}

SmartPtr<Window> WindowManager::MakeWindow(Window*, uint32_t) {
    return nullptr;
}

SmartPtr<GUIStringData> WindowManager::GetClipboardText() {
    return new GUIStringData();
}

void WindowManager::SetClipboardText(GUIStringData*) {}

uint32_t WindowManager::GetTicks() {
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days. Unsigned subtraction still gives the right
    // distance: from 0xFFFFFFF0 to 0x00000010 is 32 ms.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Window* WindowManager::GetDefaultWindow() const {
    AutoCrit lock(mLock);
    return mWindows.empty() ? nullptr : mWindows.front().get();
}

std::vector<Window*> WindowManager::GetWindows() const {
    AutoCrit lock(mLock);
    std::vector<Window*> windows;
    for (const SmartPtr<Window>& window : mWindows) {
        windows.push_back(window);
    }
    return windows;
}

int32_t WindowManager::GetOpenWindowCount() const {
    AutoCrit lock(mLock);
    return mOpenWindows;
}

size_t WindowManager::GetQueuedEventCount() const {
    AutoCrit lock(mLock);
    return mQueue.size();
}

// Each call is one nested loop, which runs while its depth is not above mRunLevel. With the main
// loop at depth 1 and a dialog at depth 2, EndModal lowers the level from 2 to 1: the inner loop
// stops and the outer one goes on. Returns -1 at once when no window is registered, and the
// current result without looping after a quit request.
int32_t WindowManager::Run() {
    {
        AutoCrit lock(mLock);
        if (mWindows.empty()) {
            return -1;
        }
    }
    if (mQuitRequested) {
        return mModalResult;
    }
    ++mLoopDepth;
    mRunLevel = mLoopDepth;
    while (mLoopDepth <= mRunLevel) {
        PumpMessage();
    }
    --mLoopDepth;
    return mModalResult;
}

void WindowManager::PostEvent(WindowEventBase* event) {
    if (!event) {
        return;
    }
    AutoCrit lock(mLock);
    mQueue.emplace_back(event);
}

void WindowManager::ProcessEvents() {
    SmartPtr<WindowManager> self = this;
    uint32_t now = GetTicks();
    if (!mTicking) {
        mTicking = true;
        mLastTick = now;
    }
    if (now - mLastTick >= kTickIntervalMs) {
        // After a long stall the windows see at most kMaxTickElapsedMs; the rest of the time is
        // dropped, since mLastTick moves on to now.
        uint32_t elapsed = std::min(now - mLastTick, kMaxTickElapsedMs);
        mLastTick = now;
        CheckPopupFocus();
        for (Window* window : GetWindows()) {
            SmartPtr<Window> hold = window;
            window->Tick(elapsed);
        }
        if (mIdleHandler) {
            SmartPtr<WindowEventBase> idle = mIdleHandler;
            idle->Deliver();
        }
    }
    // The run level is checked before each event: once a handler ends this loop, the remaining
    // events stay queued for the loop outside. The lock is released before Dispatch, because a
    // handler may post events or start a modal loop that empties the queue itself.
    while (mLoopDepth <= mRunLevel) {
        SmartPtr<WindowEventBase> event;
        {
            AutoCrit lock(mLock);
            if (mQueue.empty()) {
                break;
            }
            event = mQueue.front();
            mQueue.pop_front();
        }
        Dispatch(event);
    }
    // Done once per pass, after the events, so a burst of them costs one repaint request per
    // window.
    for (Window* window : GetWindows()) {
        SmartPtr<Window> hold = window;
        window->RequestRepaint();
    }
}

SmartPtr<WindowEventBase> WindowManager::PeekNext() const {
    AutoCrit lock(mLock);
    return mQueue.empty() ? nullptr : mQueue.front();
}

void WindowManager::Dispatch(WindowEventBase* event) {
    SmartPtr<Window> window = event->GetWindow();
    const int32_t type = event->GetType();
    switch (type) {
    case WindowEventBase::Size: {
        // A popup is placed relative to its owner, so a move or resize of the owner closes it;
        // this event is delivered without merging.
        if (window && window == mPopupOwner && !mPopups.empty()) {
            HidePopup(nullptr);
            event->Deliver();
            return;
        }
        SmartPtr<WindowEventBase> next = PeekNext();
        if (next && next->GetType() == WindowEventBase::Size && next->GetWindow() == window) {
            // Consecutive moves and resizes collapse into the later one.
            static_cast<SizeEvent*>(event)->FillGapsOf(*static_cast<SizeEvent*>(next.get()));
            return;
        }
        event->Deliver();
        return;
    }
    case WindowEventBase::MouseMove: {
        SmartPtr<WindowEventBase> next = PeekNext();
        if (next && next->GetType() == WindowEventBase::MouseMove && next->GetWindow() == window) {
            return;
        }
        bool closeOnMove = std::any_of(mPopups.begin(), mPopups.end(), [](const PopupEntry& p) {
            return (p.flags & PopupRequest::CloseOnMouseMove) != 0;
        });
        if (closeOnMove) {
            HidePopup(nullptr);
        }
        event->Deliver();
        return;
    }
    case WindowEventBase::MouseDown:
    case WindowEventBase::MouseDoubleClick: {
        MouseEvent* mouse = static_cast<MouseEvent*>(event);
        if (!mPopups.empty() && HandlePopupPress(mouse)) {
            return;
        }
        if (!window) {
            return;
        }
        if (mouse->GetButton() == 0) {
            // Captured from the left press until its release below, so that a drag leaving the
            // window keeps reporting to it.
            window->CaptureMouse(true);
        }
        if (window->IsMouseInside()) {
            event->Deliver();
        }
        return;
    }
    case WindowEventBase::MouseUp:
    case WindowEventBase::MouseWheel: {
        MouseEvent* mouse = static_cast<MouseEvent*>(event);
        if (window && type == WindowEventBase::MouseUp && mouse->GetButton() == 0) {
            window->CaptureMouse(false);
        }
        event->Deliver();
        return;
    }
    case WindowEventBase::KeyDown:
    case WindowEventBase::KeyUp:
    case WindowEventBase::KeyChar: {
        KeyEvent* key = static_cast<KeyEvent*>(event);
        if (!mPopups.empty()) {
            uint32_t flags = mPopups.back().flags;
            if (type == WindowEventBase::KeyDown &&
                ((flags & PopupRequest::CloseOnAnyKey) ||
                 ((flags & PopupRequest::CloseOnEscape) && key->GetKey() == kEscapeKey))) {
                HidePopup(nullptr);
                return;
            }
            if (flags & PopupRequest::TakesKeys) {
                Window* popupWindow = mPopups.back().component->GetWindow();
                if (popupWindow) {
                    // The popup can live in a window of its own, which is created with
                    // SetNoActivate, so its keys are redirected from the window that received
                    // them.
                    key->SetWindow(popupWindow);
                }
            }
        }
        event->Deliver();
        return;
    }
    case WindowEventBase::FocusGained:
        mFocusedWindow = window;
        event->Deliver();
        if (window && IsBlocked(window) && mModalWindow) {
            mModalWindow->TakeFocus();
        }
        return;
    case WindowEventBase::FocusLost:
        if (mFocusedWindow == window) {
            mFocusedWindow = nullptr;
        }
        event->Deliver();
        return;
    case WindowEventBase::MouseLeft:
        event->Deliver();
        return;
    case WindowEventBase::Closing:
        // The event itself is not delivered; the steps are done here in order. Popups close first,
        // and the listener runs before RemoveWindow, which may end the loops.
        if (!window) {
            return;
        }
        if (!mPopups.empty() && (window == mPopupOwner || window == mPopupWindow)) {
            HidePopup(nullptr);
        }
        if (mFocusedWindow == window) {
            mFocusedWindow = nullptr;
        }
        window->Close();
        if (window->GetCloseListener()) {
            SmartPtr<WindowCloseListener> listener = window->GetCloseListener();
            listener->Complete(window);
        }
        RemoveWindow(window);
        return;
    default:
        event->Deliver();
        return;
    }
}

// Blocks in a nested Run until that loop is ended, then puts the previous modal window and dialog
// back, so that dialogs can be stacked. Without a dialog the window's whole tree is modal, by way
// of its root.
int32_t WindowManager::DoModal(Window* window, Component* dialog) {
    if (!window) {
        return -1;
    }
    SmartPtr<Window> holdWindow = window;
    if (!dialog) {
        dialog = window->GetRoot();
    }
    SmartPtr<Component> holdDialog = dialog;
    Window* previousWindow = mModalWindow;
    SmartPtr<Component> previousDialog = mModalDialog;
    // The loop around this one keeps its own result: a dialog's answer must not become the
    // value the main loop ends with (the program's exit code).
    const int32_t outerResult = mModalResult;
    mModalResult = 0;
    if (previousDialog) {
        SetModalPath(previousDialog, false);
    }
    mModalWindow = window;
    mModalDialog = dialog;
    RecomputeModalState();
    window->TakeFocus();
    dialog->RequestFocus();
    Run();
    SetModalPath(dialog, false);
    mModalWindow = previousWindow;
    mModalDialog = previousDialog;
    RecomputeModalState();
    if (previousWindow) {
        previousWindow->TakeFocus();
    }
    const int32_t result = mModalResult;
    mModalResult = outerResult;
    return result;
}

// A null window or dialog matches whichever is current; a mismatch is ignored, so a late call from
// an outer dialog that names itself does not end the inner one. The loop does not stop here but
// when control returns to its level check.
void WindowManager::EndModal(int32_t value, Window* window, Component* dialog) {
    if (window && window != mModalWindow) {
        return;
    }
    if (dialog && dialog != mModalDialog) {
        return;
    }
    mModalResult = value;
    --mRunLevel;
}

bool WindowManager::IsBlocked(Window* window) const {
    return mModalWindow && mModalWindow != window;
}

// Flags the component and all its ancestors, but switches the modal block on the ancestors alone.
// For a dialog in a panel in the root, three components get the flag, and the panel and the root
// get the block.
void WindowManager::SetModalPath(Component* component, bool on) {
    for (Component* c = component; c; c = c->GetParent()) {
        c->SetFlag(Component::ModalPath, on);
    }
    for (Container* ancestor = component ? component->GetParent() : nullptr; ancestor;
         ancestor = ancestor->GetParent()) {
        if (on) {
            ancestor->BeginModalBlock();
        } else {
            ancestor->EndModalBlock();
        }
    }
}

void WindowManager::RecomputeModalState() {
    if (mModalPathPopup) {
        SetModalPath(mModalPathPopup, false);
        mModalPathPopup = nullptr;
    }
    if (mModalPathDialog) {
        SetModalPath(mModalPathDialog, false);
        mModalPathDialog = nullptr;
    }
    Component* modalPopup = nullptr;
    for (PopupEntry& popup : mPopups) {
        popup.component->SetFlag(Component::Popup | Component::ModalPath, true);
        if (popup.flags & PopupRequest::Modal) {
            // The stack is walked bottom up, so the topmost modal popup wins; it also takes
            // precedence over a modal dialog.
            modalPopup = popup.component;
        }
    }
    if (modalPopup) {
        SetModalPath(modalPopup, true);
        mModalPathPopup = modalPopup;
    } else if (mModalDialog) {
        SetModalPath(mModalDialog, true);
        mModalPathDialog = mModalDialog;
    }
    const bool blocking = mModalDialog || modalPopup;
    for (Window* window : GetWindows()) {
        RootContainer* root = window->GetRoot();
        // A root that is itself the modal dialog stays unblocked, unless a modal popup is up. A
        // dialog that is a component inside the window does leave its root blocked.
        bool exempt = !modalPopup && window == mModalWindow && mModalDialog == root;
        if (blocking && !exempt) {
            root->BeginModalBlock();
        } else {
            root->EndModalBlock();
        }
    }
}

SmartPtr<Font> WindowManager::GetFont(const std::string& role) {
    auto found = mNamedFonts.find(role);
    if (found != mNamedFonts.end()) {
        return found->second;
    }
    // Created from the first registered window on first use. Without a window the result is null
    // and the next call tries again.
    if (!mDefaultFont) {
        if (Window* window = GetDefaultWindow()) {
            mDefaultFont = window->GetFont(kDefaultFont);
        }
    }
    return mDefaultFont;
}

void WindowManager::SetNamedFont(const std::string& role, Font* font) {
    if (font) {
        mNamedFonts[role] = font;
    } else {
        mNamedFonts.erase(role);
    }
}

void WindowManager::ShowPopup(const PopupRequest& original) {
    if (!original.component || !original.window) {
        return;
    }
    PopupRequest request = original;
    if (!mPopups.empty() && !(request.flags & PopupRequest::Nested)) {
        // A popup that is not nested replaces the whole stack. This comes before mPopupOwner is
        // set, because closing the last popup clears it.
        HidePopup(nullptr);
    }
    ShowPopupComponent(request);
    mPopups.push_back({request.component, request.flags});
    mPopupOwner = request.window;
    mFocusElsewhereTicks = 0;
    RecomputeModalState();
    if (request.flags & PopupRequest::TakesKeys) {
        request.component->RequestFocus();
    }
}

void WindowManager::ShowPopupComponent(PopupRequest& request) {
    Component* component = request.component;
    Window* owner = request.window;
    int32_t x = request.x == -1 ? component->GetX() : request.x;
    int32_t y = request.y == -1 ? component->GetY() : request.y;
    const bool ownWindow = (request.flags & PopupRequest::OwnWindow) != 0;
    Rect client;
    owner->GetRect(client, true);
    if (request.flags & PopupRequest::KeepOnScreen) {
        // Work in screen coordinates, flipping to the other side of the anchor when needed.
        Rect screen;
        GetScreenRect(screen);
        // The base GetScreenRect leaves the rectangle untouched; the owner's content area then
        // stands in for the screen.
        if (screen.IsEmpty()) {
            screen = Rect(client.x, client.y, owner->GetRoot()->GetWidth(),
                          owner->GetRoot()->GetHeight());
        }
        // With a client area at x 100, a 1920 wide screen and a 200 wide popup asked for at 1750,
        // sx is 1850 and the right edge 2050 is too far. An anchor at 1700 becomes 1800 on screen,
        // so the popup goes to its left at 1600. Without an anchor it is pushed back to 1720.
        int32_t sx = x + client.x;
        int32_t sy = y + client.y;
        Rect anchor = request.anchor;
        anchor.Offset(client.x, client.y);
        if (sx + component->GetWidth() > screen.Right()) {
            sx = anchor.IsEmpty() ? screen.Right() - component->GetWidth()
                                  : anchor.x - component->GetWidth();
        }
        if (sy + component->GetHeight() > screen.Bottom()) {
            sy = anchor.IsEmpty() ? screen.Bottom() - component->GetHeight()
                                  : anchor.y - component->GetHeight();
        }
        sx = std::max(sx, screen.x);
        sy = std::max(sy, screen.y);
        x = sx - client.x;
        y = sy - client.y;
    }
    if (ownWindow) {
        // One popup window is reused while the owner stays the same; the Move below fits it to
        // each new popup.
        if (!mPopupWindow || mPopupWindowOwner != owner) {
            mPopupWindow = MakeWindow(owner, Window::PopupStyle | Window::DontShow);
            mPopupWindowOwner = owner;
            if (mPopupWindow) {
                mPopupWindow->SetNoActivate(true);
                mPopupWindow->Create(Rect(client.x + x, client.y + y, component->GetWidth(),
                                          component->GetHeight()));
            }
        }
        // MakeWindow may return null, as the base version does; the popup then becomes a topmost
        // child of the owner's root.
        if (mPopupWindow) {
            component->SetPos(0, 0, true);
            mPopupWindow->GetRoot()->AddChild(component);
            mPopupWindow->Move(client.x + x, client.y + y, component->GetWidth(),
                               component->GetHeight());
            mPopupWindow->SetVisible(true);
            return;
        }
    }
    component->SetFlag(Component::StaysOnTop, true);
    component->SetPos(x, y, true);
    owner->GetRoot()->AddChild(component);
}

// Null closes the whole stack; otherwise popups close from the top down to and including the given
// one. With A, B, C stacked, hiding B closes C and then B and leaves A. A component not on the
// stack changes nothing.
void WindowManager::HidePopup(Component* component) {
    if (mPopups.empty()) {
        return;
    }
    if (component) {
        bool onStack =
            std::any_of(mPopups.begin(), mPopups.end(),
                        [component](const PopupEntry& p) { return p.component == component; });
        if (!onStack) {
            return;
        }
    }
    while (!mPopups.empty()) {
        PopupEntry top = mPopups.back();
        mPopups.pop_back();
        top.component->SetFlag(Component::Popup | Component::ModalPath, false);
        if (Container* parent = top.component->GetParent()) {
            parent->RemoveChild(top.component);
        }
        if (mPopups.empty() && mPopupWindow) {
            mPopupWindow->SetVisible(false);
        }
        if (top.flags & PopupRequest::FireClosedEvent) {
            SmartPtr<ComponentEvent> closed =
                MakeRef<ComponentEvent>(top.component, ComponentEvent::PopupClosed);
            // Posted, not delivered here; mPopupOwner is cleared after the loop so that each
            // closed popup can still reach it.
            if (mPopupOwner) {
                mPopupOwner->PostEvent(closed);
            }
        }
        RecomputeModalState();
        if (top.component == component) {
            break;
        }
    }
    if (mPopups.empty()) {
        mPopupOwner = nullptr;
    }
}

void WindowManager::CheckPopupFocus() {
    if (mPopups.empty() || !(mPopups.back().flags & PopupRequest::CloseOnFocusElsewhere)) {
        mFocusElsewhereTicks = 0;
        return;
    }
    bool elsewhere =
        mFocusedWindow && mFocusedWindow != mPopupOwner && mFocusedWindow != mPopupWindow;
    // Counted once per tick. The focus has to stay in another toolkit window for
    // kFocusElsewhereTicks ticks in a row, so a brief pass does not close the popups. Having no
    // focused window counts as not elsewhere.
    mFocusElsewhereTicks = elsewhere ? mFocusElsewhereTicks + 1 : 0;
    if (mFocusElsewhereTicks >= kFocusElsewhereTicks) {
        mFocusElsewhereTicks = 0;
        HidePopup(nullptr);
    }
}

// Expects at least one popup on the stack. Returns true when the press closed the popups and is to
// be swallowed; otherwise the caller goes on with it.
bool WindowManager::HandlePopupPress(MouseEvent* event) {
    Window* window = event->GetWindow();
    if (!window) {
        return false;
    }
    uint32_t flags = mPopups.back().flags;
    int32_t button = event->GetButton();
    uint32_t buttonFlag = 0;
    if (button == 0) {
        buttonFlag = PopupRequest::CloseOnLeftPress;
    } else if (button == 1) {
        buttonFlag = PopupRequest::CloseOnMiddlePress;
    } else if (button == 2) {
        buttonFlag = PopupRequest::CloseOnRightPress;
    }
    if (flags & buttonFlag) {
        Component* current = mPopups.back().component;
        // Walks down to the deepest child under the mouse, turning the position into each child's
        // own coordinates: (50, 40) over a child at (30, 10) becomes (20, 30). Meeting a lower
        // popup also counts as inside, so a press there does not close the stack.
        Component* at = window->GetRoot();
        int32_t x = event->GetX();
        int32_t y = event->GetY();
        bool inside = false;
        while (at) {
            if (at == current || at->HasFlag(Component::Popup)) {
                inside = true;
                break;
            }
            Container* container = dynamic_cast<Container*>(at);
            if (!container) {
                break;
            }
            Component* child = container->ChildAt(x, y);
            if (child) {
                x -= child->GetX();
                y -= child->GetY();
            }
            at = child;
        }
        if (!inside) {
            HidePopup(nullptr);
            if (flags & PopupRequest::SwallowClosingPress) {
                return true;
            }
        }
    }
    // A press in a no-activate window gives the focus to its parent window, so the keyboard stays
    // with the owner.
    if (window->IsNoActivate() && window->GetParentWindow()) {
        window->GetParentWindow()->TakeFocus();
    }
    return false;
}

} // namespace VYKAPI
