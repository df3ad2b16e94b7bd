#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VYKAPI::test {

// A reusable meeting point for a fixed number of threads. std::barrier would do, but
// the Windows toolchain's (libstdc++ 12 without a native atomic wait) can miss a
// wake-up and hang.
class Barrier {
public:
    explicit Barrier(int count) : mCount(count) {}

    void ArriveAndWait() {
        std::unique_lock<std::mutex> lock(mMutex);
        const uint64_t generation = mGeneration;
        if (++mArrived == mCount) {
            mArrived = 0;
            ++mGeneration;
            mAllArrived.notify_all();
            return;
        }
        mAllArrived.wait(lock, [&] { return mGeneration != generation; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mAllArrived;
    const int mCount;
    int mArrived = 0;
    uint64_t mGeneration = 0;
};

} // namespace VYKAPI::test
