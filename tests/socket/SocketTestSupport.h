#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedPeer.h"
#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/VYKAPICore.h"

namespace VYKAPI::test {

// A completion that records the status and the order of each call.
class Recorder : public OpCompletion {
public:
    std::atomic<int> calls{0};
    std::atomic<int32_t> lastStatus{WS_None};
    std::atomic<bool> onPumpThread{false};
    std::function<void(AsyncOpPtr)> then;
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
        ++calls;
    }
};

// Polls until the condition holds; the limit is a failure limit only.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A started, threaded core with the chosen socket thread, for one test.
class RunningCore {
public:
    explicit RunningCore(bool extended)
        : mCore(std::make_unique<VYKAPICore>(true, true, extended, &CreateSocketThread)) {
        mCore->Startup();
    }
    VYKAPICore& operator*() { return *mCore; }
    VYKAPICore* operator->() { return mCore.get(); }
    void Stop() { mCore.reset(); }

private:
    std::unique_ptr<VYKAPICore> mCore;
};

// The frame of a body as every sender of this system builds it.
inline Bytes Frame(const Bytes& body, uint8_t lengthFieldSize = 4) {
    WriteBuffer writer(lengthFieldSize, true);
    writer.AppendBytes(body.data(), static_cast<uint32_t>(body.size()));
    SmartPtr<ByteBuffer> frame = writer.ToByteBuffer(true);
    return Bytes(frame->GetData(), frame->GetData() + frame->GetSize());
}

inline Bytes Pattern(size_t size, uint8_t seed = 1) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    }
    return bytes;
}

inline Bytes ToBytes(const SmartPtr<ByteBuffer>& buffer) {
    if (buffer.IsNull()) {
        return {};
    }
    return Bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize());
}

inline SmartPtr<ByteBuffer> ToBuffer(const Bytes& bytes) {
    return SmartPtr<ByteBuffer>(new ByteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

} // namespace VYKAPI::test
