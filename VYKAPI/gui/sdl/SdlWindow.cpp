#include "VYKAPI/gui/sdl/SdlWindow.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/raster/RasterBitmap.h"
#include "VYKAPI/gui/raster/RasterDisplayContext.h"
#include "VYKAPI/gui/raster/RasterNativeIcon.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"
#include "VYKAPI/gui/raster/RasterNativeMask.h"
#include "VYKAPI/gui/sdl/SdlCursor.h"
#include "VYKAPI/gui/sdl/SdlFont.h"
#include "VYKAPI/gui/sdl/SdlKeyMap.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "VYKAPI/gui/windows/InputEvent.h"
#include "VYKAPI/gui/windows/KeyEvent.h"
#include "VYKAPI/gui/windows/MouseEvent.h"
#include "VYKAPI/gui/windows/SizeEvent.h"

namespace VYKAPI {

namespace {

std::string ToUtf8(GUIStringData* text) {
    return text ? Utf16ToUtf8(text->ToU16()) : std::string();
}

// The frame that the desktop puts around a window's client area (0 without a window manager).
struct Borders {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The X connection and window of an SDL window (false on another video system).
bool GetX11(SDL_Window* handle, Display*& display, ::Window& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!handle || !SDL_GetWindowWMInfo(handle, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    display = info.info.x11.display;
    window = info.info.x11.window;
    return true;
}

// Tells the window manager which frame parts and actions a window has (the Motif hints that
// window managers read): the classic styles without a system menu, a minimise box or a
// sizing border.
void SetFrameHints(SDL_Window* handle, uint32_t style) {
    Display* display = nullptr;
    ::Window window = 0;
    if (!GetX11(handle, display, window)) {
        return;
    }
    enum : unsigned long {
        kHintFunctions = 1,
        kHintDecorations = 2,
        kFuncResize = 2,
        kFuncMove = 4,
        kFuncMinimize = 8,
        kFuncMaximize = 16,
        kFuncClose = 32,
        kDecorBorder = 2,
        kDecorResize = 4,
        kDecorTitle = 8,
        kDecorMenu = 16,
        kDecorMinimize = 32,
        kDecorMaximize = 64,
    };
    unsigned long functions = kFuncResize | kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose;
    unsigned long decorations =
        kDecorBorder | kDecorResize | kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize;
    if (style & Window::NoSystemMenu) {
        // The close box belongs to the system menu.
        functions &= ~kFuncClose;
        decorations &= ~kDecorMenu;
    }
    if (style & Window::NoMinimizeBox) {
        functions &= ~kFuncMinimize;
        decorations &= ~kDecorMinimize;
    }
    if (style & Window::NotResizable) {
        functions &= ~(kFuncResize | kFuncMaximize);
        decorations &= ~(kDecorResize | kDecorMaximize);
    }
    // flags, functions, decorations, input mode, status
    long hints[5] = {static_cast<long>(kHintFunctions | kHintDecorations),
                     static_cast<long>(functions), static_cast<long>(decorations), 0, 0};
    Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, property, property, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    XFlush(display);
}

Borders GetBorders(SDL_Window* handle) {
    Borders borders;
    if (!handle || SDL_GetWindowBordersSize(handle, &borders.top, &borders.left, &borders.bottom,
                                            &borders.right) != 0) {
        return Borders();
    }
    return borders;
}

} // namespace

SdlWindow::SdlWindow(SdlWindowManager* manager, Window* parent, uint32_t styleFlags)
    : Window(manager, parent, styleFlags), mSdl(manager), mRuntime(SdlRuntime::Acquire()) {}

SdlWindow::~SdlWindow() {
    Destroy();
}

void SdlWindow::Destroy() {
    if (!mHandle) {
        return;
    }
    if (mCaptured) {
        SDL_CaptureMouse(SDL_FALSE);
        mCaptured = false;
    }
    if (mSdl) {
        mSdl->BindWindowId(mWindowId, nullptr);
    }
    SDL_DestroyWindow(mHandle);
    mHandle = nullptr;
    mWindowId = 0;
}

SmartPtr<Font> SdlWindow::MakeFont(const FontDescriptor& descriptor) {
    return SdlFont::Create(descriptor,
                           mSdl ? mSdl->GetFontRendering() : SdlFont::Rendering::HintedUnsmoothed);
}

bool SdlWindow::RequestRepaint() {
    if (!Window::RequestRepaint()) {
        return false;
    }
    if (mRoot->GetPaintState() != 0) {
        mPaintRequested = true;
    }
    return true;
}

void SdlWindow::Tick(uint32_t elapsed) {
    Window::Tick(elapsed);
    // The limits may have been changed since the last tick.
    ApplySizeLimits();
    if (!mMouseInside || !mHandle || mCaptured) {
        return;
    }
    // The leave notice can be missed (a release outside after a drag, a pointer grab by
    // another client): where the pointer is now decides, as the classic desktop's layer asks
    // which window is under the cursor.
    int pointerX = 0;
    int pointerY = 0;
    SDL_GetGlobalMouseState(&pointerX, &pointerY);
    Rect client;
    GetRect(client, true);
    if (SDL_GetMouseFocus() != mHandle || !client.Contains(pointerX, pointerY)) {
        PostInput(WindowEventBase::MouseLeft);
    }
}

void SdlWindow::TitleChanged() {
    if (mHandle) {
        SDL_SetWindowTitle(mHandle, ToUtf8(mTitle).c_str());
    }
}

void SdlWindow::IconChanged() {
    RasterNativeIcon* icon = dynamic_cast<RasterNativeIcon*>(mIcon.get());
    RasterNativeImage* image = icon ? dynamic_cast<RasterNativeImage*>(icon->GetImage()) : nullptr;
    if (!mHandle || !image || !image->GetBitmap()) {
        return;
    }
    RasterBitmap* bitmap = image->GetBitmap();
    RasterNativeMask* mask = dynamic_cast<RasterNativeMask*>(image->GetMask());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, bitmap->GetWidth(), bitmap->GetHeight(), 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        return;
    }
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                                static_cast<size_t>(y) * surface->pitch);
        for (int32_t x = 0; x < bitmap->GetWidth(); ++x) {
            bool transparent =
                mask && x < mask->GetWidth() && y < mask->GetHeight() && mask->IsTransparent(x, y);
            out[x] = (bitmap->GetPixel(x, y) & 0xFFFFFF) | (transparent ? 0u : 0xFF000000u);
        }
    }
    SDL_SetWindowIcon(mHandle, surface);
    SDL_FreeSurface(surface);
}

void SdlWindow::ApplyCursor(Cursor* cursor) {
    SdlCursor* native = dynamic_cast<SdlCursor*>(cursor);
    SDL_SetCursor(native ? native->GetHandle() : SDL_GetDefaultCursor());
}

void SdlWindow::ShowPlatformCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SdlWindow::Show(bool show) {
    if (!mHandle) {
        return;
    }
    if (!show) {
        SDL_HideWindow(mHandle);
        return;
    }
    SDL_ShowWindow(mHandle);
    if (!mNoActivate) {
        // Showing activates, as on the classic desktop; without a window manager nobody else
        // would hand out the focus.
        SDL_RaiseWindow(mHandle);
        SDL_SetWindowInputFocus(mHandle);
    }
}

void SdlWindow::Close() {
    SmartPtr<SdlWindow> self = this;
    // A window that holds the keyboard hands it to its owner before it goes: without a
    // window manager the focus would otherwise fall to nothing (the owner of a modal box
    // would take no keys until clicked). With one, the manager would choose the owner too.
    SdlWindow* owner = dynamic_cast<SdlWindow*>(mParent);
    if (mHandle && !mNoActivate && owner && owner->mHandle && owner->IsOpen() &&
        SDL_GetKeyboardFocus() == mHandle) {
        GiveFocusBack();
    }
    Window::Close();
    // Destroying a window destroys the windows it owns (pop-up and saved-background windows,
    // dialogs); each goes through its own closing.
    std::set<Window*> owned = mChildWindows;
    for (Window* child : owned) {
        SmartPtr<Window> hold = child;
        child->TryClose();
    }
    Destroy();
    // The platform window's destruction asks to close, which finds the window closed.
    TryClose();
}

void SdlWindow::Create(const Rect& rect) {
    SmartPtr<SdlWindow> self = this;
    Window::Create(rect);
    const bool popup = (mStyleFlags & PopupStyle) != 0;
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (popup) {
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    } else if (!(mStyleFlags & NotResizable)) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (mNoActivate) {
        // Kept out of the window manager's hands: never focused, never decorated.
        flags |= SDL_WINDOW_TOOLTIP;
    }
    int x = rect.x;
    int y = rect.y;
    if (mStyleFlags & DefaultPosition) {
        x = SDL_WINDOWPOS_UNDEFINED;
        y = SDL_WINDOWPOS_UNDEFINED;
    }
    mHandle = SDL_CreateWindow(ToUtf8(mTitle).c_str(), x, y, std::max(1, rect.width),
                               std::max(1, rect.height), flags);
    if (!mHandle) {
        // No platform window: the window closes again at once.
        TryClose();
        return;
    }
    mWindowId = SDL_GetWindowID(mHandle);
    if (mSdl) {
        mSdl->BindWindowId(mWindowId, this);
    }
    SdlWindow* owner = dynamic_cast<SdlWindow*>(mParent);
    if (owner && owner->mHandle) {
        // Owned windows stay above their owner.
        SDL_SetWindowModalFor(mHandle, owner->mHandle);
    }
    if (!popup) {
        SetFrameHints(mHandle, mStyleFlags);
    }
    Created();
    ApplySizeLimits();
    if (mStyleFlags & CenterOnScreen) {
        SDL_SetWindowPosition(mHandle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    if (!(mStyleFlags & DontShow)) {
        SetVisible(true);
    }
    if (!popup && !(mStyleFlags & ClientSize)) {
        // The size given is the outer size: the client area is what the frame leaves.
        Borders borders = GetBorders(mHandle);
        if (borders.left + borders.right + borders.top + borders.bottom > 0) {
            SDL_SetWindowSize(mHandle, std::max(1, rect.width - borders.left - borders.right),
                              std::max(1, rect.height - borders.top - borders.bottom));
        }
    }
    if (mIcon) {
        IconChanged();
    }
}

void SdlWindow::ApplySizeLimits() {
    if (!mHandle || (mStyleFlags & NotResizable)) {
        return;
    }
    // The frame's limits follow the window's minimum and maximum client sizes, as the classic
    // desktop's sizing message limits the proposed rectangle.
    const int minWidth = std::max(1, mMinWidth);
    const int minHeight = std::max(1, mMinHeight);
    const int maxWidth = std::max(minWidth, mMaxWidth);
    const int maxHeight = std::max(minHeight, mMaxHeight);
    if (minWidth != mAppliedLimits.x || minHeight != mAppliedLimits.y ||
        maxWidth != mAppliedLimits.width || maxHeight != mAppliedLimits.height) {
        SDL_SetWindowMinimumSize(mHandle, minWidth, minHeight);
        SDL_SetWindowMaximumSize(mHandle, maxWidth, maxHeight);
        mAppliedLimits = Rect(minWidth, minHeight, maxWidth, maxHeight);
    }
}

void SdlWindow::Created() {
    // The window's own context only makes images compatible with it; the window's pixels are
    // on the display, reached by presenting the back buffer.
    mWindowContext = new RasterDisplayContext(RasterBitmap::Create(0, 0));
    mContext = mWindowContext;
    mBackBuffer = CreateImage(mRoot->GetWidth(), mRoot->GetHeight());
    mPaintRequested = true;
}

void SdlWindow::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!mHandle) {
        return;
    }
    Rect outer;
    GetRect(outer, false);
    if (width == -1) {
        width = outer.width;
    }
    if (height == -1) {
        height = outer.height;
    }
    Borders borders = GetBorders(mHandle);
    SDL_SetWindowPosition(mHandle, x + borders.left, y + borders.top);
    SDL_SetWindowSize(mHandle, std::max(1, width - borders.left - borders.right),
                      std::max(1, height - borders.top - borders.bottom));
    mPaintRequested = true;
}

void SdlWindow::GetRect(Rect& rect, bool client) {
    if (!mHandle) {
        return;
    }
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    SDL_GetWindowPosition(mHandle, &x, &y);
    SDL_GetWindowSize(mHandle, &w, &h);
    if (client) {
        rect = Rect(x, y, w, h);
        return;
    }
    Borders borders = GetBorders(mHandle);
    rect = Rect(x - borders.left, y - borders.top, w + borders.left + borders.right,
                h + borders.top + borders.bottom);
}

void SdlWindow::TakeFocus() {
    if (mHandle && !mNoActivate) {
        SDL_SetWindowInputFocus(mHandle);
    }
}

void SdlWindow::GiveFocusBack() {
    SdlWindow* owner = dynamic_cast<SdlWindow*>(mParent);
    Display* display = nullptr;
    ::Window ownerWindow = 0;
    if (!owner || !owner->mHandle) {
        return;
    }
    if (GetX11(owner->mHandle, display, ownerWindow)) {
        // Only the focus moves; raising the owner would hide the pop-up.
        XSetInputFocus(display, ownerWindow, RevertToParent, CurrentTime);
        XFlush(display);
    } else {
        owner->TakeFocus();
    }
}

void SdlWindow::CaptureMouse(bool capture) {
    if (!mHandle || capture == mCaptured) {
        return;
    }
    mCaptured = capture && SDL_CaptureMouse(SDL_TRUE) == 0;
    if (!capture) {
        SDL_CaptureMouse(SDL_FALSE);
    }
}

void SdlWindow::PostEvent(WindowEventBase* event) {
    Window::PostEvent(event);
    if (event && mSdl && !mSdl->IsGuiThread()) {
        mSdl->Wake();
    }
}

void SdlWindow::PaintNow() {
    mPaintRequested = false;
    if (!mHandle) {
        return;
    }
    if (mRoot->GetPaintState() != 0) {
        PaintBackBuffer();
    }
    Present();
}

void SdlWindow::Present() {
    RasterNativeImage* back = dynamic_cast<RasterNativeImage*>(mBackBuffer.get());
    RasterBitmap* bitmap = back ? back->GetBitmap() : nullptr;
    SDL_Surface* screen = SDL_GetWindowSurface(mHandle);
    if (!bitmap || !screen || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) {
        return;
    }
    // The back buffer's pixels seen as a surface, without copying, then blitted whole.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        bitmap->GetPixels(), bitmap->GetWidth(), bitmap->GetHeight(), 32, bitmap->GetWidth() * 4,
        SDL_PIXELFORMAT_RGB888);
    if (!source) {
        return;
    }
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(source, nullptr, screen, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(mHandle);
    ++mPresentCount;
}

void SdlWindow::PostMouse(int32_t type, int32_t x, int32_t y, int32_t button) {
    SmartPtr<MouseEvent> event = new MouseEvent(type, x, y, mKeyModifiers, button);
    PostEvent(event);
}

void SdlWindow::PostInput(int32_t type) {
    SmartPtr<InputEvent> event = new InputEvent(type);
    PostEvent(event);
}

void SdlWindow::RefreshModifiers() {
    mKeyModifiers = SdlKeyMap::ToModifiers(static_cast<uint16_t>(SDL_GetModState()));
}

void SdlWindow::HandleEvent(const SDL_Event& event) {
    SmartPtr<SdlWindow> self = this;
    switch (event.type) {
    case SDL_WINDOWEVENT:
        HandleWindowEvent(event.window);
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) {
            PostMouse(WindowEventBase::MouseMove, event.motion.x, event.motion.y, 0);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.which != SDL_TOUCH_MOUSEID) {
            HandleButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID) {
            break;
        }
        // One notch is 120; finer wheels give fractions of it. Positive turns away from the
        // user.
        float notches = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            notches = -notches;
        }
        auto delta = static_cast<int32_t>(std::lround(notches * 120.0f));
        if (delta != 0) {
            PostMouse(WindowEventBase::MouseWheel, event.wheel.mouseX, event.wheel.mouseY, delta);
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKey(event.key, event.type == SDL_KEYDOWN);
        break;
    case SDL_TEXTINPUT:
        HandleText(event.text);
        break;
    default:
        break;
    }
}

void SdlWindow::HandleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        mPaintRequested = true;
        break;
    case SDL_WINDOWEVENT_MOVED: {
        SmartPtr<SizeEvent> move = new SizeEvent(event.data1, event.data2, -1, -1);
        PostEvent(move);
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (SDL_GetWindowFlags(mHandle) & SDL_WINDOW_MINIMIZED) {
            break;
        }
        SmartPtr<SizeEvent> size = new SizeEvent(-1, -1, event.data1, event.data2);
        PostEvent(size);
        mPaintRequested = true;
        break;
    }
    case SDL_WINDOWEVENT_LEAVE:
        PostInput(WindowEventBase::MouseLeft);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (mNoActivate) {
            // Without a window manager SDL hands the focus to windows it shows or that are
            // clicked; a window that never activates gives it straight back to its owner.
            GiveFocusBack();
            break;
        }
        RefreshModifiers();
        if (mManager && mManager->IsBlocked(this)) {
            // Activating a window that a modal window blocks brings the modal one forward.
            SdlWindow* modal = dynamic_cast<SdlWindow*>(mManager->GetModalWindow());
            if (modal && modal->mHandle) {
                SDL_RaiseWindow(modal->mHandle);
            }
        }
        PostInput(WindowEventBase::FocusGained);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (!mNoActivate) {
            PostInput(WindowEventBase::FocusLost);
        }
        break;
    case SDL_WINDOWEVENT_CLOSE:
        TryClose();
        break;
    default:
        break;
    }
}

void SdlWindow::HandleButton(const SDL_MouseButtonEvent& event, bool down) {
    int32_t button;
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        button = 0;
        break;
    case SDL_BUTTON_MIDDLE:
        button = 1;
        break;
    case SDL_BUTTON_RIGHT:
        button = 2;
        break;
    default:
        return;
    }
    if (!down) {
        PostMouse(WindowEventBase::MouseUp, event.x, event.y, button);
        return;
    }
    if (mManager && mManager->IsBlocked(this)) {
        // A click on a blocked window brings its modal window to the front instead.
        SdlWindow* modal = dynamic_cast<SdlWindow*>(mManager->GetModalWindow());
        if (modal && modal->mHandle) {
            SDL_RaiseWindow(modal->mHandle);
            modal->TakeFocus();
        }
    } else if (!mNoActivate && SDL_GetKeyboardFocus() != mHandle) {
        // A click activates the window it lands in, unless that window never activates.
        TakeFocus();
    }
    // Every second press of a quick pair is the double click; a third starts over.
    int32_t type = (event.clicks >= 2 && event.clicks % 2 == 0) ? WindowEventBase::MouseDoubleClick
                                                                : WindowEventBase::MouseDown;
    PostMouse(type, event.x, event.y, button);
}

void SdlWindow::HandleKey(const SDL_KeyboardEvent& event, bool down) {
    RefreshModifiers();
    uint32_t key = SdlKeyMap::ToVirtualKey(event.keysym);
    if (key == 0) {
        return;
    }
    SmartPtr<KeyEvent> keyEvent =
        new KeyEvent(down ? WindowEventBase::KeyDown : WindowEventBase::KeyUp, key, mKeyModifiers);
    PostEvent(keyEvent);
    if (!down) {
        return;
    }
    // Characters that text input never reports: control characters and the editing keys.
    uint32_t ch = SdlKeyMap::ToControlCharacter(key, mKeyModifiers);
    if (ch != 0) {
        SmartPtr<KeyEvent> charEvent = new KeyEvent(WindowEventBase::KeyChar, ch, mKeyModifiers);
        PostEvent(charEvent);
    }
}

void SdlWindow::HandleText(const SDL_TextInputEvent& event) {
    std::u16string units;
    if (!Utf8ToUtf16(event.text, units)) {
        return;
    }
    for (char16_t unit : units) {
        SmartPtr<KeyEvent> charEvent =
            new KeyEvent(WindowEventBase::KeyChar, static_cast<uint32_t>(unit), mKeyModifiers);
        PostEvent(charEvent);
    }
}

} // namespace VYKAPI
