#pragma once

#include <cstdint>
#include <thread>

namespace VYKAPI {

using NativeThreadId = std::thread::id;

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
    bool Joinable() const { return mThread.joinable(); }

    static NativeThreadId CurrentId() { return std::this_thread::get_id(); }

private:
    std::thread mThread;
};

} // namespace VYKAPI
