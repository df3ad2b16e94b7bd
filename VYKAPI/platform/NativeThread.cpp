#include "VYKAPI/platform/NativeThread.h"

#include <system_error>

namespace VYKAPI {

NativeThread::~NativeThread() {
    // A thread still running when its object goes must not terminate the process.
    if (mThread.joinable()) {
        mThread.detach();
    }
}

bool NativeThread::Start(Entry entry, void* argument) {
    if (mThread.joinable()) {
        mThread.detach();
    }
    try {
        mThread = std::thread(entry, argument);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void NativeThread::Join() {
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
        mThread.join();
    }
}

void NativeThread::Detach() {
    if (mThread.joinable()) {
        mThread.detach();
    }
}

} // namespace VYKAPI
