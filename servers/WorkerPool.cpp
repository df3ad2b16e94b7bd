#include "servers/WorkerPool.h"

namespace vykd {

WorkerPool::WorkerPool(size_t threads, size_t maxQueued)
    : mMaxQueued(maxQueued), mThreadCount(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    for (std::thread& thread : mThreads) {
        thread.join();
    }
}

bool WorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping || mJobs.size() >= mMaxQueued) {
            return false;
        }
        // The threads start with the first job, not with the pool: "vykd start" builds
        // the daemon before it forks into the background, and threads do not survive
        // a fork.
        if (mThreads.empty()) {
            for (size_t i = 0; i < mThreadCount; ++i) {
                mThreads.emplace_back([this] { Work(); });
            }
        }
        mJobs.push_back(std::move(job));
    }
    mWake.notify_one();
    return true;
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
            if (mJobs.empty()) {
                return;
            }
            job = std::move(mJobs.front());
            mJobs.pop_front();
        }
        job();
    }
}

} // namespace vykd
