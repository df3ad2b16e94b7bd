#include "VYKAPI/platform/NativeEvent.h"

#include <windows.h>

namespace VYKAPI {

NativeEvent::NativeEvent()
    : mHandle(CreateEventW(nullptr, /*manual reset*/ FALSE, /*signalled*/ FALSE, nullptr)) {}

NativeEvent::~NativeEvent() {
    if (mHandle != nullptr) {
        CloseHandle(mHandle);
    }
}

void NativeEvent::Set() {
    SetEvent(mHandle);
}

void NativeEvent::Reset() {
    ResetEvent(mHandle);
}

bool NativeEvent::Wait(uint32_t milliseconds) {
    // The wait is alertable, so that queued calls (APCs) for this thread run while it
    // sleeps; such a call ends the system's wait early, and the wait then goes on for
    // the time that is left.
    const ULONGLONG start = GetTickCount64();
    DWORD left = milliseconds;
    for (;;) {
        const DWORD result = WaitForSingleObjectEx(mHandle, left, TRUE);
        if (result == WAIT_OBJECT_0) {
            return true;
        }
        if (result != WAIT_IO_COMPLETION) {
            return false;
        }
        if (milliseconds != kInfinite) {
            const ULONGLONG passed = GetTickCount64() - start;
            if (passed >= milliseconds) {
                return false;
            }
            left = static_cast<DWORD>(milliseconds - passed);
        }
    }
}

} // namespace VYKAPI
