/*
 * Supplies an op whose behaviour each test writes as closures. The run and cleanup hooks raise
 * their atomic counter before calling the closure, and without a run closure the op stays pending
 * until something else ends it.
 */
#pragma once

#include <atomic>
#include <functional>

#include "VYKAPI/core/AsyncOpWithTracker.h"
#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "tests/support/RecordingCompletion.h"
#include "tests/support/WaitUntil.h"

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
    // Answers false when no closure is set, and keeps no count.
    bool OnTrackedOpDone(AsyncOp* child, uint32_t tag) override {
        return onChildDone ? onChildDone(child, tag) : false;
    }
};

} // namespace VYKAPI::test
