#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "VYKAPI/core/AsyncOp.h"

namespace VYKAPI::test {

// A completion that records each call: how many, the latest status, and (when given
// a shared order list) its tag in the order in which completions ran. An optional
// closure runs inside the call. To wait for a call from another thread, use
// VYKAPI::SignalCompletion or WaitUntil on `calls`.
class RecordingCompletion : public OpCompletion {
public:
    std::atomic<int> calls{0};
    std::atomic<int32_t> lastStatus{WS_None};
    std::function<void(AsyncOpPtr)> then;
    // Optional: every completion given the same list appends its tag to it.
    std::vector<int>* order = nullptr;
    std::mutex* orderMutex = nullptr;
    int tag = 0;

    void Complete(AsyncOpPtr op) override {
        lastStatus = op->GetStatus();
        if (order) {
            std::lock_guard<std::mutex> lock(*orderMutex);
            order->push_back(tag);
        }
        if (then) {
            then(op);
        }
        // Counted last, so that a test that sees the count also sees what `then` wrote.
        ++calls;
    }
};

} // namespace VYKAPI::test
