/*
 * Runs a toolkit window on a Win32 window. Create registers a class and makes the window; during
 * that call WindowProc ties the handle to the object and Created sets up the context, back buffer
 * and timer. From then on HandleMessage turns messages into toolkit events and posts them, and
 * WindowProc has the manager process the queue after a message that was handled. Painting goes to
 * the back buffer first and is copied to the screen in PaintNow. mHandle is null before creation
 * and after destruction, and many methods test it, since handling a message may close the window.
 */
#include "VYKAPI/gui/win32/MSWindow.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/win32/MSCursor.h"
#include "VYKAPI/gui/win32/MSFont.h"
#include "VYKAPI/gui/win32/MSNativeIcon.h"
#include "VYKAPI/gui/win32/MSWindowManager.h"
#include "VYKAPI/gui/windows/InputEvent.h"
#include "VYKAPI/gui/windows/KeyEvent.h"
#include "VYKAPI/gui/windows/MouseEvent.h"
#include "VYKAPI/gui/windows/SizeEvent.h"

namespace VYKAPI {

namespace {

// Every window registers a class of its own, numbered in creation order.
int32_t gWindowClassCounter = 0;

int32_t LowWord(LPARAM value) {
    // The cast to 16 bits keeps the sign, as positions left of or above the origin are negative:
    // 0xFFF6 gives -10, where LOWORD alone would give 65526.
    return static_cast<int16_t>(LOWORD(static_cast<DWORD_PTR>(value)));
}

int32_t HighWord(LPARAM value) {
    return static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(value)));
}

std::string NarrowTitle(GUIStringData* title) {
    // Callers use c_str() of the returned temporary within the same call expression, which is as
    // long as it lives.
    return title ? title->ToNarrow() : std::string();
}

RECT ToRECT(const Rect& rect) {
    return RECT{rect.x, rect.y, static_cast<LONG>(rect.Right()), static_cast<LONG>(rect.Bottom())};
}

} // namespace

// The creating thread is remembered as the GUI thread; PostEvent compares against it.
MSWindow::MSWindow(MSWindowManager* manager, Window* parent, uint32_t styleFlags)
    : Window(manager, parent, styleFlags), mMS(manager), mGuiThread(GetCurrentThreadId()) {}

// DestroyWindow sends its messages before it returns. With the pointer cleared, WindowProc passes
// them to the default procedure instead of taking a new reference to an object that is already
// being destroyed.
MSWindow::~MSWindow() {
    if (mHandle) {
        // The procedure must not find this object any more.
        SetWindowLongPtrA(mHandle, GWLP_USERDATA, 0);
        DestroyWindow(mHandle);
        mHandle = nullptr;
    }
}

SmartPtr<Font> MSWindow::MakeFont(const FontDescriptor& descriptor) {
    MSDisplayContext* context = dynamic_cast<MSDisplayContext*>(mContext.get());
    return MSFont::Create(descriptor, context ? context->GetHandle() : nullptr);
}

bool MSWindow::RequestRepaint() {
    if (!Window::RequestRepaint()) {
        return false;
    }
    if (mHandle && mRoot->GetPaintState() != 0) {
        RECT dirty = ToRECT(mRoot->GetDirtyRect());
        // Nothing is painted here: Windows sends WM_PAINT later, and PaintNow does the work. FALSE
        // leaves the background unerased, as the back buffer covers it.
        InvalidateRect(mHandle, &dirty, FALSE);
    }
    return true;
}

void MSWindow::Tick(uint32_t elapsed) {
    Window::Tick(elapsed);
    if (!mMouseInside || !mHandle) {
        return;
    }
    // The mouse may have left without a message saying so: where the cursor is now decides.
    POINT cursor{};
    if (!GetCursorPos(&cursor)) {
        return;
    }
    // WindowFromPoint needs screen coordinates, so it comes before the conversion. The two tests
    // below differ: the handle shows another window lying on top, the rectangle shows a cursor on
    // our own frame or title bar, where the handle is still ours.
    HWND under = WindowFromPoint(cursor);
    ScreenToClient(mHandle, &cursor);
    if (under != mHandle ||
        !Rect(0, 0, mRoot->GetWidth(), mRoot->GetHeight()).Contains(cursor.x, cursor.y)) {
        PostInput(WindowEventBase::MouseLeft);
    }
}

void MSWindow::TitleChanged() {
    if (mHandle) {
        SetWindowTextA(mHandle, NarrowTitle(mTitle).c_str());
    }
}

void MSWindow::IconChanged() {
    MSNativeIcon* icon = dynamic_cast<MSNativeIcon*>(mIcon.get());
    if (mHandle && icon) {
        // The window uses this handle without copying it, so the icon object has to outlive its
        // use here; mIcon holds it.
        SendMessageA(mHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon->GetHandle()));
    }
}

void MSWindow::ApplyCursor(Cursor* cursor) {
    MSCursor* native = dynamic_cast<MSCursor*>(cursor);
    // A null cursor, or one of another kind, hides the pointer. A shape set here lasts over the
    // client area because the window class names no cursor that Windows would restore on mouse
    // moves.
    SetCursor(native ? native->GetHandle() : nullptr);
}

void MSWindow::ShowPlatformCursor(bool show) {
    if (!show) {
        SetCursor(nullptr);
    }
}

void MSWindow::Show(bool show) {
    if (mHandle) {
        // SW_SHOWNA shows the window without activating it; WM_MOUSEACTIVATE keeps to the same
        // flag for clicks.
        ShowWindow(mHandle, show ? (mNoActivate ? SW_SHOWNA : SW_SHOW) : SW_HIDE);
    }
}

void MSWindow::Close() {
    // Closing may drop the last other reference, and mHandle is still written below. WM_DESTROY
    // arrives inside DestroyWindow and runs HandleMessage on this object.
    SmartPtr<MSWindow> self = this;
    Window::Close();
    if (mHandle) {
        // Destroys the windows this one owns as well; each closes through its own destruction
        // message.
        DestroyWindow(mHandle);
        mHandle = nullptr;
    }
}

void MSWindow::Create(const Rect& rect) {
    // WindowProc takes and drops references while CreateWindowExA runs. Without this one, a window
    // that nobody holds yet could be deleted in the middle of its creation.
    SmartPtr<MSWindow> self = this;
    Window::Create(rect);
    HINSTANCE instance = mMS ? mMS->GetInstance() : GetModuleHandleA(nullptr);

    char className[32];
    std::snprintf(className, sizeof className, "WndClass%d", gWindowClassCounter++);
    WNDCLASSA windowClass{};
    // CS_DBLCLKS is what makes Windows send the double-click messages HandleMessage expects.
    // CS_OWNDC gives the window the private context that Created fetches once and keeps.
    windowClass.style = CS_DBLCLKS | CS_OWNDC;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);

    DWORD style;
    if (mStyleFlags & PopupStyle) {
        style = WS_POPUP;
    } else {
        // A framed window starts with all the usual parts, and the flags below take some away. A
        // popup has none of those bits, so the flags change nothing for it.
        style = WS_OVERLAPPEDWINDOW;
        if (mParent) {
            style |= WS_POPUP;
        }
    }
    if (mStyleFlags & NoSystemMenu) {
        style &= ~static_cast<DWORD>(WS_SYSMENU);
    }
    if (mStyleFlags & NoMinimizeBox) {
        style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    }
    if (mStyleFlags & NotResizable) {
        // The maximise box goes along with the sizing border, as it would be another way to change
        // the size.
        style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    }
    int x = rect.x;
    int y = rect.y;
    if (mStyleFlags & DefaultPosition) {
        x = CW_USEDEFAULT;
        y = CW_USEDEFAULT;
    }
    // As the style is not that of a child, the parent becomes the owner: this window stays above
    // it and is destroyed with it. The last argument hands this object to WindowProc through the
    // creation data.
    MSWindow* owner = dynamic_cast<MSWindow*>(mParent);
    HWND created =
        CreateWindowExA(0, className, NarrowTitle(mTitle).c_str(), style, x, y, rect.width,
                        rect.height, owner ? owner->mHandle : nullptr, nullptr, instance, this);
    if (!created) {
        // No platform window: the window closes again at once.
        TryClose();
        return;
    }
    // WindowProc has already stored this handle during WM_NCCREATE, which is why Created could use
    // it within the call above.
    mHandle = created;
    if ((mStyleFlags & ClientSize) && !(mStyleFlags & PopupStyle)) {
        // The size asked for is the client area's: the frame comes on top.
        RECT outer{};
        RECT client{};
        GetWindowRect(mHandle, &outer);
        GetClientRect(mHandle, &client);
        // The window was made with the wanted size as its outer size, so the frame is the
        // difference between outer and client. For 640 wanted and a client width of 624, the new
        // width is 640 + 640 - 624 = 656.
        const int width = rect.width + (outer.right - outer.left) - client.right;
        const int height = rect.height + (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(mHandle, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Comes after the client size step because it needs the final outer size: a width of 656 on a
    // 1920 screen puts the left edge at 632.
    if (mStyleFlags & CenterOnScreen) {
        RECT outer{};
        GetWindowRect(mHandle, &outer);
        const int width = outer.right - outer.left;
        const int height = outer.bottom - outer.top;
        SetWindowPos(mHandle, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Shown last, so that the window appears at its final size and place.
    if (!(mStyleFlags & DontShow)) {
        SetVisible(true);
    }
    // An icon set before there was a handle was not sent by IconChanged, so it is sent now.
    if (mIcon) {
        IconChanged();
    }
}

// Runs from WM_CREATE, inside CreateWindowExA, and so before Create adjusts the size or shows the
// window.
void MSWindow::Created() {
    // The class has a private context: it stays the window's for its whole life.
    mContext = new MSDisplayContext(GetDC(mHandle), MSDisplayContext::Kind::Window);
    mBackBuffer = CreateImage(mRoot->GetWidth(), mRoot->GetHeight());
    // WM_TIMER does no work of its own, but WindowProc processes the manager's events after it, so
    // the queue keeps moving without any user input.
    SetTimer(mHandle, kTimerId, kTimerIntervalMs, nullptr);
}

void MSWindow::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!mHandle) {
        return;
    }
    // -1 keeps that side as it is: Move(10, 20, -1, 300) changes the height and takes the width
    // from the current outer rectangle.
    if (width == -1 || height == -1) {
        Rect outer;
        GetRect(outer, false);
        width = width == -1 ? outer.width : width;
        height = height == -1 ? outer.height : height;
    }
    MoveWindow(mHandle, x, y, width, height, TRUE);
}

// Gives screen coordinates in both cases and leaves the rectangle untouched when there is no
// window.
void MSWindow::GetRect(Rect& rect, bool client) {
    if (!mHandle) {
        return;
    }
    if (client) {
        RECT area{};
        GetClientRect(mHandle, &area);
        POINT origin{0, 0};
        ClientToScreen(mHandle, &origin);
        // A client rectangle starts at 0,0, so its right and bottom are already the width and
        // height.
        rect = Rect(origin.x, origin.y, area.right, area.bottom);
        return;
    }
    RECT outer{};
    GetWindowRect(mHandle, &outer);
    rect = Rect(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top);
}

void MSWindow::TakeFocus() {
    if (mHandle) {
        SetFocus(mHandle);
    }
}

void MSWindow::CaptureMouse(bool capture) {
    if (!mHandle) {
        return;
    }
    if (capture) {
        SetCapture(mHandle);
    } else if (GetCapture() == mHandle) {
        // Only our own capture is released; another window's stays.
        ReleaseCapture();
    }
}

void MSWindow::PostEvent(WindowEventBase* event) {
    Window::PostEvent(event);
    // On the GUI thread the queue is processed once the current message is done. Another thread
    // has no such message to count on, so it wakes the manager.
    if (event && mMS && GetCurrentThreadId() != mGuiThread) {
        mMS->Wake();
    }
}

void MSWindow::PaintNow() {
    PAINTSTRUCT paint{};
    // BeginPaint marks the window as valid, so the InvalidateRect below has to follow it to bring
    // a further WM_PAINT.
    HDC target = BeginPaint(mHandle, &paint);
    if (mRoot->GetPaintState() != 0) {
        const Rect dirty = mRoot->GetDirtyRect();
        const Rect painted(paint.rcPaint.left, paint.rcPaint.top,
                           paint.rcPaint.right - paint.rcPaint.left,
                           paint.rcPaint.bottom - paint.rcPaint.top);
        if (!painted.Contains(dirty)) {
            // This paint shows only part of what changes: the rest comes with a later one.
            RECT again = ToRECT(dirty);
            InvalidateRect(mHandle, &again, FALSE);
        }
        PaintBackBuffer();
    }
    if (target && mBackBuffer) {
        // Also done when nothing has changed: a part that was merely uncovered is restored from
        // the back buffer without painting the components again.
        mBackBuffer->Draw(mContext, 0, 0);
    }
    EndPaint(mHandle, &paint);
}

void MSWindow::RefreshModifiers() {
    // GetKeyState is negative while a key is down, as of the message being handled. The result is
    // kept for the mouse and character events, which don't ask again.
    mKeyModifiers = (GetKeyState(VK_SHIFT) < 0 ? kShiftModifier : 0) |
                    (GetKeyState(VK_MENU) < 0 ? kAltModifier : 0) |
                    (GetKeyState(VK_CONTROL) < 0 ? kControlModifier : 0);
}

// For a wheel event the button argument carries the wheel movement instead of a button number.
void MSWindow::PostMouse(int32_t type, int32_t x, int32_t y, int32_t button) {
    SmartPtr<MouseEvent> event = new MouseEvent(type, x, y, mKeyModifiers, button);
    PostEvent(event);
}

void MSWindow::PostInput(int32_t type) {
    SmartPtr<InputEvent> event = new InputEvent(type);
    PostEvent(event);
}

void MSWindow::LimitSizing(RECT& proposed) const {
    // Clamp needs a lower bound not above the upper one, so the minimum wins when the two
    // conflict: with minimum 200 and maximum 100 the width is 200. Left and top stay; a proposed
    // 100 to 250 with minimum 200 becomes 100 to 300.
    const LONG width =
        std::clamp<LONG>(proposed.right - proposed.left, mMinWidth, std::max(mMinWidth, mMaxWidth));
    const LONG height = std::clamp<LONG>(proposed.bottom - proposed.top, mMinHeight,
                                         std::max(mMinHeight, mMaxHeight));
    proposed.right = proposed.left + width;
    proposed.bottom = proposed.top + height;
}

void MSWindow::MaximiseWithinLimits(WPARAM wParam, LPARAM lParam) {
    // The default procedure maximises first, so that Windows holds the window as maximised; only
    // then is it cut down and centred. Messages sent during that call can close the window, hence
    // the test after it.
    DefWindowProcA(mHandle, WM_SYSCOMMAND, wParam, lParam);
    if (!mHandle) {
        return;
    }
    const int areaWidth = GetSystemMetrics(SM_CXMAXIMIZED);
    const int areaHeight = GetSystemMetrics(SM_CYMAXIMIZED);
    RECT area{};
    GetWindowRect(mHandle, &area);
    const int width = std::min(mMaxWidth, areaWidth);
    const int height = std::min(mMaxHeight, areaHeight);
    // With a maximised width of 1936, a limit of 800 and a left edge of -8, the window goes to -8
    // + 568 = 560.
    SetWindowPos(mHandle, nullptr, area.left + (areaWidth - width) / 2,
                 area.top + (areaHeight - height) / 2, width, height, SWP_NOZORDER);
}

// True means the message is done and result is its answer; false hands it to the default
// procedure, and WindowProc then skips event processing.
bool MSWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 1;
    switch (message) {
    case WM_CREATE:
        Created();
        return true;
    case WM_DESTROY:
        // Later messages of the dying window go to the default procedure. mHandle is cleared
        // before TryClose, so that closing does not destroy the window a second time.
        SetWindowLongPtrA(mHandle, GWLP_USERDATA, 0);
        mHandle = nullptr;
        TryClose();
        return true;
    case WM_MOVE: {
        // Here -1 stands for the pair that is not reported: a move carries no size, and WM_SIZE
        // below carries no position.
        SmartPtr<SizeEvent> move = new SizeEvent(LowWord(lParam), HighWord(lParam), -1, -1);
        PostEvent(move);
        return true;
    }
    case WM_SIZE:
        // Minimising posts nothing, so the empty client area of a minimised window is not taken
        // for a new size.
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
            SmartPtr<SizeEvent> size = new SizeEvent(-1, -1, LOWORD(lParam), HIWORD(lParam));
            PostEvent(size);
        }
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && mManager && mManager->IsBlocked(this)) {
            // Activating a window that a modal window blocks brings the modal one instead.
            MSWindow* modal = dynamic_cast<MSWindow*>(mManager->GetModalWindow());
            if (modal && modal->mHandle) {
                ShowWindow(modal->mHandle, SW_SHOW);
            }
            result = 0;
            return true;
        }
        return false;
    case WM_SETFOCUS:
        // Keys may have changed while another window had the focus and received their messages.
        RefreshModifiers();
        PostInput(WindowEventBase::FocusGained);
        return true;
    case WM_KILLFOCUS:
        PostInput(WindowEventBase::FocusLost);
        return true;
    case WM_PAINT:
        PaintNow();
        return true;
    case WM_CLOSE:
        // The default procedure would destroy the window at once; TryClose leaves that decision to
        // the toolkit.
        TryClose();
        return true;
    case WM_SYSCOLORCHANGE:
    case WM_TIMER:
    case kWakeMessage:
        // Nothing to do here, but returning true is what lets WindowProc process the pending
        // events.
        return true;
    case WM_MOUSEACTIVATE:
        if (mNoActivate) {
            result = MA_NOACTIVATE;
            return true;
        }
        return false;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK: {
        // Closing the popups may close this window too and clear mHandle, so the handle is copied
        // first. A window blocked by a modal one drops the click, so its frame can't be dragged or
        // closed with it.
        HWND handle = mHandle;
        if (mManager) {
            mManager->CloseAllPopups();
        }
        if (mManager && mManager->IsBlocked(this)) {
            result = 0;
        } else {
            result = DefWindowProcA(handle, message, wParam, lParam);
        }
        return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
        // Refreshed first, so that the event for pressing Shift already carries the Shift
        // modifier.
        RefreshModifiers();
        SmartPtr<KeyEvent> key =
            new KeyEvent(message == WM_KEYDOWN ? WindowEventBase::KeyDown : WindowEventBase::KeyUp,
                         static_cast<uint32_t>(wParam), mKeyModifiers);
        PostEvent(key);
        return true;
    }
    case WM_CHAR: {
        // The class is registered through the ANSI call, so wParam is a character of the ANSI code
        // page.
        SmartPtr<KeyEvent> ch =
            new KeyEvent(WindowEventBase::KeyChar, static_cast<uint32_t>(wParam), mKeyModifiers);
        PostEvent(ch);
        return true;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF032
        // becomes 0xF030, SC_MAXIMIZE. When neither limit is below the maximised size, the default
        // procedure does the work.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE && (mMaxWidth < GetSystemMetrics(SM_CXMAXIMIZED) ||
                                                 mMaxHeight < GetSystemMetrics(SM_CYMAXIMIZED))) {
            MaximiseWithinLimits(wParam, lParam);
            result = 0;
            return true;
        }
        return false;
    case WM_MOUSEMOVE:
        PostMouse(WindowEventBase::MouseMove, LowWord(lParam), HighWord(lParam), 0);
        return true;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // Buttons are numbered 0 left, 1 middle, 2 right, here and in the two groups below.
        PostMouse(WindowEventBase::MouseDown, LowWord(lParam), HighWord(lParam),
                  message == WM_LBUTTONDOWN ? 0 : (message == WM_MBUTTONDOWN ? 1 : 2));
        return true;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        PostMouse(WindowEventBase::MouseUp, LowWord(lParam), HighWord(lParam),
                  message == WM_LBUTTONUP ? 0 : (message == WM_MBUTTONUP ? 1 : 2));
        return true;
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        // This message replaces the second button-down, so a double click arrives as down, up,
        // double click, up.
        PostMouse(WindowEventBase::MouseDoubleClick, LowWord(lParam), HighWord(lParam),
                  message == WM_LBUTTONDBLCLK ? 0 : (message == WM_MBUTTONDBLCLK ? 1 : 2));
        return true;
    case WM_MOUSEWHEEL: {
        // The wheel message carries the cursor in screen coordinates; the toolkit's mouse
        // events are in client coordinates like every other mouse message's.
        POINT at{LowWord(lParam), HighWord(lParam)};
        ScreenToClient(mHandle, &at);
        // The high word is the signed wheel movement, 120 for a notch: 0xFF88 is -120, towards the
        // user.
        PostMouse(WindowEventBase::MouseWheel, at.x, at.y,
                  static_cast<int16_t>(HIWORD(static_cast<DWORD_PTR>(wParam))));
        return true;
    }
    case WM_SIZING:
        // Windows reads the changed rectangle back after the message, and TRUE tells it that it
        // was handled.
        LimitSizing(*reinterpret_cast<RECT*>(lParam));
        result = TRUE;
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK MSWindow::WindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    MSWindow* window = reinterpret_cast<MSWindow*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, when no object is known yet, and take the default
    // path below. WM_NCCREATE brings the pointer given to CreateWindowExA, and storing the handle
    // at once lets Created use it.
    if (!window && (message == WM_NCCREATE || message == WM_CREATE)) {
        auto* creation = reinterpret_cast<CREATESTRUCTA*>(lParam);
        window = creation ? static_cast<MSWindow*>(creation->lpCreateParams) : nullptr;
        if (window) {
            SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
            window->mHandle = handle;
        }
    }
    if (!window) {
        return DefWindowProcA(handle, message, wParam, lParam);
    }
    // Handling the message or the events after it may drop the last other reference; this one
    // keeps the object alive until the function returns.
    SmartPtr<MSWindow> hold = window;
    LRESULT result = 1;
    if (!window->HandleMessage(message, wParam, lParam, result)) {
        return DefWindowProcA(handle, message, wParam, lParam);
    }
    if (WindowManager* manager = window->GetWindowManager()) {
        SmartPtr<WindowManager> holdManager = manager;
        // Events posted while the message was handled are processed here, before Windows gets its
        // answer. The manager is held as well, since those events may close its windows.
        manager->ProcessEvents();
    }
    return result;
}

} // namespace VYKAPI
