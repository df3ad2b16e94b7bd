#include "VYKAPI/gui/sdl/SdlWindowManager.h"

#include <SDL.h>

#include <algorithm>

#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/gui/decoders/MultiImageDecoder.h"
#include "VYKAPI/gui/sdl/SdlCursor.h"
#include "VYKAPI/gui/sdl/SdlFontFinder.h"
#include "VYKAPI/gui/sdl/SdlWindow.h"

namespace VYKAPI {

namespace {
// Every window manager of a program on this platform comes with the standard decoders: the
// installer is in place before main runs (it sets a plain pointer, so the order of static
// initialisation does not matter), and this file is linked whenever the platform is used.
const bool kStandardDecodersInstalled = (MultiImageDecoder::InstallInWindowManagers(), true);
} // namespace

SmartPtr<SdlWindowManager> SdlWindowManager::Create() {
    SmartPtr<SdlRuntime> runtime = SdlRuntime::Acquire();
    if (!runtime) {
        return nullptr;
    }
    return new SdlWindowManager(runtime);
}

SdlWindowManager::SdlWindowManager(SmartPtr<SdlRuntime> runtime)
    : mRuntime(std::move(runtime)), mGuiThread(std::this_thread::get_id()) {
    // The classic faces come with Wine's fonts; the program's own configuration gets their
    // folder so that "Tahoma" is found by name.
    SdlFontFinder::AddFontFolder(SdlFontFinder::kWineFontsFolder);
    mWakeEventType = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    CreateCursors();
}

SdlWindowManager::~SdlWindowManager() {
    // The windows may outlive this part of the manager (the base releases them later, and a
    // program may still hold some): they stop reporting to it.
    for (auto& [id, window] : mWindowsById) {
        window->ForgetManager();
    }
    mWindowsById.clear();
}

void SdlWindowManager::CreateCursors() {
    struct Standard {
        int32_t which;
        SDL_SystemCursor shape;
    };
    constexpr Standard kStandard[] = {
        {ArrowCursor, SDL_SYSTEM_CURSOR_ARROW},
        {IBeamCursor, SDL_SYSTEM_CURSOR_IBEAM},
        {SizeHorizontalCursor, SDL_SYSTEM_CURSOR_SIZEWE},
        {SizeVerticalCursor, SDL_SYSTEM_CURSOR_SIZENS},
        {SizeAllCursor, SDL_SYSTEM_CURSOR_SIZEALL},
    };
    for (const Standard& standard : kStandard) {
        SmartPtr<SdlCursor> cursor = SdlCursor::CreateSystem(standard.shape);
        if (cursor) {
            SetStandardCursor(standard.which, cursor);
        }
    }
    SmartPtr<SdlCursor> hand = SdlCursor::CreateFromMasks(
        SdlCursor::GetHandMasks(), SdlCursor::kHandHotSpotX, SdlCursor::kHandHotSpotY);
    if (hand) {
        SetStandardCursor(HandCursor, hand);
    }
}

uint32_t SdlWindowManager::TimeToNextTimer() {
    uint32_t now = GetTicks();
    if (mNextTimer == 0) {
        mNextTimer = now + kTickIntervalMs;
    }
    int32_t left = static_cast<int32_t>(mNextTimer - now);
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

void SdlWindowManager::PumpMessage() {
    SmartPtr<WindowManager> self = this;
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
        HandleEvent(event);
        return;
    }
    // Nothing waiting: painting comes now, as the paint message comes when the queue is empty.
    PaintPending();
    uint32_t wait = TimeToNextTimer();
    if (wait > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(wait))) {
        HandleEvent(event);
        return;
    }
    // The timer: ticks happen while no input arrives.
    mNextTimer = GetTicks() + kTickIntervalMs;
    ProcessEvents();
}

SdlWindow* SdlWindowManager::FindWindow(uint32_t windowId) const {
    auto found = mWindowsById.find(windowId);
    return found == mWindowsById.end() ? nullptr : found->second;
}

void SdlWindowManager::BindWindowId(uint32_t windowId, SdlWindow* window) {
    if (window) {
        mWindowsById[windowId] = window;
    } else {
        mWindowsById.erase(windowId);
    }
}

SdlWindow* SdlWindowManager::TargetOf(const SDL_Event& event) const {
    uint32_t id = 0;
    switch (event.type) {
    case SDL_WINDOWEVENT:
        id = event.window.windowID;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = event.key.windowID;
        break;
    case SDL_TEXTINPUT:
        id = event.text.windowID;
        break;
    case SDL_MOUSEMOTION:
        id = event.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = event.button.windowID;
        break;
    case SDL_MOUSEWHEEL:
        id = event.wheel.windowID;
        break;
    default:
        return nullptr;
    }
    SdlWindow* window = FindWindow(id);
    const bool isKey =
        event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT;
    if (!isKey) {
        return window;
    }
    // While a modal window is up the keys are its own. SDL moves its keyboard focus to a newly
    // shown window only some time after the window system did: keys typed meanwhile name the
    // window that the modal one blocks, or no window at all once the last box went away.
    if (!window || IsBlocked(window)) {
        if (auto* modal = dynamic_cast<SdlWindow*>(GetModalWindow())) {
            return modal;
        }
    }
    if (!window) {
        // Keys that SDL could not attribute go where the keyboard focus is.
        window = FindWindow(SDL_GetKeyboardFocus() ? SDL_GetWindowID(SDL_GetKeyboardFocus()) : 0);
    }
    return window;
}

void SdlWindowManager::HandleEvent(const SDL_Event& event) {
    SmartPtr<WindowManager> self = this;
    if (event.type == mWakeEventType && mWakeEventType != 0) {
        // Cleared before processing, so that a post made while the queue is being emptied
        // wakes the loop again.
        mWakePending.store(false);
        mWakeCount.fetch_add(1);
    } else if (event.type == SDL_QUIT) {
        RequestQuit();
    } else if (SdlWindow* window = TargetOf(event)) {
        SmartPtr<SdlWindow> hold = window;
        window->HandleEvent(event);
    }
    ProcessEvents();
}

void SdlWindowManager::Wake() {
    if (mWakePending.exchange(true)) {
        return;
    }
    SDL_Event event{};
    event.type = mWakeEventType;
    if (mWakeEventType == 0 || SDL_PushEvent(&event) <= 0) {
        // The loop still sees the queue on its next timer tick.
        mWakePending.store(false);
    }
}

void SdlWindowManager::PaintPending() {
    for (Window* window : GetWindows()) {
        SdlWindow* sdl = dynamic_cast<SdlWindow*>(window);
        if (sdl && sdl->NeedsPaint()) {
            SmartPtr<SdlWindow> hold = sdl;
            sdl->PaintNow();
        }
    }
}

void SdlWindowManager::RemoveWindow(Window* window) {
    for (auto it = mWindowsById.begin(); it != mWindowsById.end();) {
        it = it->second == window ? mWindowsById.erase(it) : std::next(it);
    }
    WindowManager::RemoveWindow(window);
}

void SdlWindowManager::GetScreenRect(Rect& rect) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(0, &bounds) == 0) {
        rect = Rect(bounds.x, bounds.y, bounds.w, bounds.h);
    }
}

void SdlWindowManager::ResetColors() {
    // No system colour table exists here: the classic scheme is the system's.
    GetColorScheme()->ResetToDefaults();
}

SmartPtr<Window> SdlWindowManager::MakeWindow(Window* parent, uint32_t styleFlags) {
    return new SdlWindow(this, parent, styleFlags);
}

SmartPtr<GUIStringData> SdlWindowManager::GetClipboardText() {
    char* text = SDL_GetClipboardText();
    std::string utf8 = text ? text : "";
    SDL_free(text);
    std::u16string units;
    if (!Utf8ToUtf16(utf8, units)) {
        // Not UTF-8: read the bytes as Latin-1, as narrow text is read everywhere else.
        units.assign(utf8.begin(), utf8.end());
        for (char16_t& unit : units) {
            unit = static_cast<char16_t>(static_cast<uint8_t>(unit));
        }
    }
    if (units.size() > static_cast<size_t>(GUIStringData::kMaxLength)) {
        units.resize(GUIStringData::kMaxLength);
    }
    return new GUIStringData(units);
}

void SdlWindowManager::SetClipboardText(GUIStringData* text) {
    std::string utf8 = text ? Utf16ToUtf8(text->ToU16()) : std::string();
    SDL_SetClipboardText(utf8.c_str());
}

} // namespace VYKAPI
