/*
 * Gives the socket tests a running core with either of the two socket threads, and helpers that
 * turn byte vectors into frames, test data and buffers and back.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/CompletionBase.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "tests/support/RecordingCompletion.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/WaitUntil.h"

namespace VYKAPI::test {

// A started, threaded core with the chosen socket thread, for one test.
class RunningCore {
public:
    explicit RunningCore(bool extended)
        : mCore(std::make_unique<VYKAPICore>(true, true, extended, &CreateSocketThread)) {
        mCore->Startup();
    }
    VYKAPICore& operator*() { return *mCore; }
    VYKAPICore* operator->() { return mCore.get(); }
    // Destroys the core, so the two operators above must not be used afterwards.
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
        // The factor 31 steps through all 256 byte values, and i >> 8 shifts each following block:
        // with seed 1, byte 0 is 1 and byte 256 is 2, so data displaced by 256 bytes does not
        // compare equal.
        bytes[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    }
    return bytes;
}

inline Bytes ToBytes(const SmartPtr<ByteBuffer>& buffer) {
    // Null becomes an empty vector, so a missing result fails a comparison with data instead of
    // crashing the test.
    if (buffer.IsNull()) {
        return {};
    }
    return Bytes(buffer->GetData(), buffer->GetData() + buffer->GetSize());
}

inline SmartPtr<ByteBuffer> ToBuffer(const Bytes& bytes) {
    return MakeRef<ByteBuffer>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace VYKAPI::test
