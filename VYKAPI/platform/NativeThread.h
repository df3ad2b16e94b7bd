#pragma once

#include <cstdint>
#if !defined(_WIN32)
#include <thread>
#endif

namespace VYKAPI {

#if defined(_WIN32)
// The system's thread id; no thread has id 0.
using NativeThreadId = uint32_t;
#else
using NativeThreadId = std::thread::id;
#endif

// A native thread running one plain function with one argument.
class NativeThread {
public:
    using Entry = void (*)(void* argument);

    NativeThread() = default;
    ~NativeThread();
    NativeThread(const NativeThread&) = delete;
    NativeThread& operator=(const NativeThread&) = delete;

    // Starts a new thread; a thread started earlier must have been joined or detached.
    bool Start(Entry entry, void* argument);
    // Waits without limit for the thread to end. Does nothing without a thread.
    void Join();
    // Lets the thread run on its own; the object no longer refers to it.
    void Detach();
#if defined(_WIN32)
    bool Joinable() const {
        return mHandle != nullptr;
    }
    static NativeThreadId CurrentId();

private:
    // The thread's handle (win32/NativeThread.cpp) and its id.
    void* mHandle = nullptr;
    NativeThreadId mId = 0;
#else
    bool Joinable() const {
        return mThread.joinable();
    }
    static NativeThreadId CurrentId() {
        return std::this_thread::get_id();
    }

private:
    std::thread mThread;
#endif
};

} // namespace VYKAPI
