#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

class HeadlessWindow;

// A complete platform without a display, for tests and automation: windows live in memory and
// take scripted input; ticks follow a clock that the caller advances; the clipboard is a
// string; the screen is a fixed 1024 x 768.
//
// Injected input is handled as a window procedure would: the event is posted, then the
// manager processes the queue and paints what became dirty. Between BeginBatch and EndBatch
// events are only queued, so that several of them meet in the queue.
class HeadlessWindowManager : public WindowManager {
public:
    static constexpr int32_t kScreenWidth = 1024;
    static constexpr int32_t kScreenHeight = 768;
    // The clock starts here rather than at 0, which the toolkit reads as "no time recorded".
    static constexpr uint32_t kClockStart = 1000;

    HeadlessWindowManager();
    ~HeadlessWindowManager() override;

    // One step of the message loop: the next scripted step if there is one, else the 50 ms
    // timer (the clock moves on by one tick interval). After either, the queue is processed
    // and windows are painted. When the pump budget runs out every loop ends.
    void PumpMessage() override;
    void RemoveWindow(Window* window) override;
    void GetScreenRect(Rect& rect) override;
    SmartPtr<Window> MakeWindow(Window* parent, uint32_t styleFlags = 0) override;
    SmartPtr<GUIStringData> GetClipboardText() override;
    void SetClipboardText(GUIStringData* text) override;
    uint32_t GetTicks() override { return mClock; }

    void AdvanceClock(uint32_t ms) { mClock += ms; }
    void SetClock(uint32_t ticks) { mClock = ticks; }
    // The platform timer firing: moves the clock on by ms and processes.
    void Timer(uint32_t ms = kTickIntervalMs);
    // Adds a step for PumpMessage to run inside a message loop (a nested one included).
    void Script(std::function<void()> step) { mScript.push_back(std::move(step)); }
    size_t GetScriptLength() const { return mScript.size(); }
    // Safety net for Run in tests: after this many pumps every loop ends (0: no limit).
    void SetPumpBudget(uint32_t pumps) { mPumpBudget = pumps; }
    // The platform's quit message: ends every message loop.
    void Quit() { QuitAllLoops(); }

    // Processes the queue and paints, unless a batch is open.
    void Pump();
    void BeginBatch() { ++mBatchDepth; }
    void EndBatch();
    bool IsBatching() const { return mBatchDepth > 0; }
    void PaintAll();

    // Keyboard focus among the headless windows: the old one is told it lost the focus and
    // the new one that it gained it.
    void SetPlatformFocus(HeadlessWindow* window);
    HeadlessWindow* GetPlatformFocus() const { return mPlatformFocus; }
    // Where the platform pointer is: over which window and at which client point.
    void SetPointer(HeadlessWindow* window, int32_t x, int32_t y);
    HeadlessWindow* GetPointerWindow() const { return mPointerWindow; }
    int32_t GetPointerX() const { return mPointerX; }
    int32_t GetPointerY() const { return mPointerY; }

private:
    uint32_t mClock = kClockStart;
    std::deque<std::function<void()>> mScript;
    uint32_t mPumpBudget = 0;
    int32_t mBatchDepth = 0;
    SmartPtr<GUIStringData> mClipboard;
    HeadlessWindow* mPlatformFocus = nullptr;
    HeadlessWindow* mPointerWindow = nullptr;
    int32_t mPointerX = 0;
    int32_t mPointerY = 0;
};

} // namespace VYKAPI
