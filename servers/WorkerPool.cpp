#include "servers/WorkerPool.h"

namespace vykd {

WorkerPool::WorkerPool(size_t threads, size_t maxQueued) : mMaxQueued(maxQueued) {
    if (threads == 0) {
        threads = 1;
    }
    for (size_t i = 0; i < threads; ++i) {
        mThreads.emplace_back([this] { Work(); });
    }
}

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
            // An empty queue here means the pool is stopping. Testing the queue instead of
            // mStopping lets the waiting jobs finish first.
            if (mJobs.empty()) {
                return;
            }
            job = std::move(mJobs.front());
            mJobs.pop_front();
        }
        // Runs without the mutex, so a long job does not hold up Submit or the other threads.
        job();
    }
}

size_t WorkerPool::QueuedJobs() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mJobs.size();
}

} // namespace vykd
