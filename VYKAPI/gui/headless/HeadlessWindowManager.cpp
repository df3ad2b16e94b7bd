/*
 * Drives the headless windows without an operating system. A message loop calls PumpMessage, which
 * runs one scripted step or moves the clock on, then handles the queued events and paints the
 * windows that need it. Injected input takes the shorter way through Pump, which does nothing
 * while a batch is open. The manager also holds the focus, the pointer place and the clipboard
 * that the windows share.
 */
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"

#include "VYKAPI/gui/decoders/MultiImageDecoder.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/windows/InputEvent.h"

namespace VYKAPI {

namespace {
// Every window manager of a program on this platform comes with the standard decoders: the
// installer is in place before main runs (it sets a plain pointer, so the order of static
// initialisation does not matter), and this file is linked whenever the platform is used.
const bool kStandardDecodersInstalled = (MultiImageDecoder::InstallInWindowManagers(), true);
} // namespace

// Starts as an empty string object and not as null, because GetClipboardText copies from it
// unchecked.
HeadlessWindowManager::HeadlessWindowManager() : mClipboard(new GUIStringData()) {}

HeadlessWindowManager::~HeadlessWindowManager() = default;

void HeadlessWindowManager::PumpMessage() {
    SmartPtr<WindowManager> self = this;
    // With a budget of 3, two pumps work normally and the third only ends the loops. The count is
    // then 0, which means no limit again.
    if (mPumpBudget != 0 && --mPumpBudget == 0) {
        QuitAllLoops();
        return;
    }
    if (!mScript.empty()) {
        // Taken off the queue before it runs: a step may start a nested loop that pumps the same
        // script, and would otherwise meet itself again.
        std::function<void()> step = std::move(mScript.front());
        mScript.pop_front();
        step();
    } else {
        AdvanceClock(kTickIntervalMs);
    }
    ProcessEvents();
    PaintAll();
}

// Focus and pointer are plain pointers, so they are cleared here before they can outlive the
// window.
void HeadlessWindowManager::RemoveWindow(Window* window) {
    if (mPlatformFocus == window) {
        mPlatformFocus = nullptr;
    }
    if (mPointerWindow == window) {
        mPointerWindow = nullptr;
    }
    WindowManager::RemoveWindow(window);
}

void HeadlessWindowManager::GetScreenRect(Rect& rect) {
    rect = Rect(0, 0, kScreenWidth, kScreenHeight);
}

SmartPtr<Window> HeadlessWindowManager::MakeWindow(Window* parent, uint32_t styleFlags) {
    return new HeadlessWindow(this, parent, styleFlags);
}

SmartPtr<GUIStringData> HeadlessWindowManager::GetClipboardText() {
    // Callers get a copy, so changing it leaves the clipboard alone.
    return new GUIStringData(*mClipboard);
}

void HeadlessWindowManager::SetClipboardText(GUIStringData* text) {
    mClipboard = text ? new GUIStringData(*text) : new GUIStringData();
}

// In an open batch only the clock moves; processing waits for EndBatch.
void HeadlessWindowManager::Timer(uint32_t ms) {
    AdvanceClock(ms);
    Pump();
}

void HeadlessWindowManager::Pump() {
    if (mBatchDepth > 0) {
        return;
    }
    SmartPtr<WindowManager> self = this;
    ProcessEvents();
    PaintAll();
}

void HeadlessWindowManager::EndBatch() {
    // Batches nest, and only the outermost end pumps. An end without a begin is ignored.
    if (mBatchDepth > 0 && --mBatchDepth == 0) {
        Pump();
    }
}

void HeadlessWindowManager::PaintAll() {
    for (Window* window : GetWindows()) {
        HeadlessWindow* headless = dynamic_cast<HeadlessWindow*>(window);
        if (headless && headless->NeedsPaint()) {
            SmartPtr<HeadlessWindow> hold = headless;
            headless->PaintNow();
        }
    }
}

// Giving the focus to its present holder posts nothing. Otherwise the record changes first, then
// the loss is queued before the gain; both are handled in a later pass of the queue.
void HeadlessWindowManager::SetPlatformFocus(HeadlessWindow* window) {
    if (window == mPlatformFocus) {
        return;
    }
    HeadlessWindow* previous = mPlatformFocus;
    mPlatformFocus = window;
    if (previous && !previous->IsDestroyed()) {
        SmartPtr<InputEvent> lost = MakeRef<InputEvent>(WindowEventBase::FocusLost);
        previous->PostEvent(lost);
    }
    if (window) {
        SmartPtr<InputEvent> gained = MakeRef<InputEvent>(WindowEventBase::FocusGained);
        window->PostEvent(gained);
    }
}

void HeadlessWindowManager::SetPointer(HeadlessWindow* window, int32_t x, int32_t y) {
    mPointerWindow = window;
    mPointerX = x;
    mPointerY = y;
}

} // namespace VYKAPI
