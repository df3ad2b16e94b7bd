#include "VYKAPI/platform/NativeThread.h"

#include <windows.h>

#include <new>
#include <process.h>

namespace VYKAPI {

namespace {

struct StartData {
    NativeThread::Entry entry;
    void* argument;
};

unsigned __stdcall RunEntry(void* raw) {
    StartData data = *static_cast<StartData*>(raw);
    delete static_cast<StartData*>(raw);
    data.entry(data.argument);
    return 0;
}

} // namespace

NativeThread::~NativeThread() {
    // A thread still running when its object goes keeps running on its own.
    Detach();
}

bool NativeThread::Start(Entry entry, void* argument) {
    Detach();
    auto* data = new (std::nothrow) StartData{entry, argument};
    if (data == nullptr) {
        return false;
    }
    // The C runtime's thread start, so that the runtime's per-thread state is set up
    // and freed with the thread; the default stack size.
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunEntry, data, 0, &id);
    if (handle == 0) {
        delete data;
        return false;
    }
    mHandle = reinterpret_cast<void*>(handle);
    mId = id;
    return true;
}

void NativeThread::Join() {
    if (mHandle == nullptr || mId == GetCurrentThreadId()) {
        return;
    }
    WaitForSingleObject(mHandle, INFINITE);
    CloseHandle(mHandle);
    mHandle = nullptr;
    mId = 0;
}

void NativeThread::Detach() {
    if (mHandle != nullptr) {
        CloseHandle(mHandle);
        mHandle = nullptr;
        mId = 0;
    }
}

NativeThreadId NativeThread::CurrentId() {
    return GetCurrentThreadId();
}

} // namespace VYKAPI
