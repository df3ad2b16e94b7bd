#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "VYKAPI/core/AsyncOpWithTracker.h"
#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/VYKAPICore.h"

namespace VYKAPI::test {

// An op whose run hook is a closure; counts hooks and completions.
class ScriptedOp : public AsyncOpWithTracker {
public:
    std::function<void(ScriptedOp&)> onRun;
    std::function<void(ScriptedOp&)> onCleanup;
    std::function<bool(AsyncOp*, uint32_t)> onChildDone;
    std::atomic<int> runs{0};
    std::atomic<int> cleanups{0};

    void RunHook() override {
        ++runs;
        if (onRun) {
            onRun(*this);
        }
    }
    void CleanupHook() override {
        ++cleanups;
        if (onCleanup) {
            onCleanup(*this);
        }
    }
    bool OnTrackedOpDone(AsyncOp* child, uint32_t tag) override {
        return onChildDone ? onChildDone(child, tag) : false;
    }
};

// A completion that records each result and runs an optional closure.
class RecordingCompletion : public OpCompletion {
public:
    std::atomic<int> calls{0};
    std::atomic<int32_t> lastStatus{0};
    std::atomic<bool> onPumpThread{false};
    std::function<void(AsyncOpPtr)> then;

    void Complete(AsyncOpPtr op) override {
        lastStatus = op->GetStatus();
        if (then) {
            then(op);
        }
        // Counted last, so that a test that sees the count also sees what `then` wrote.
        ++calls;
    }
};

// Polls a condition until it holds or a generous limit passes (a failure limit only).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace VYKAPI::test
