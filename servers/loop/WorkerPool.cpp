/*
 * Runs jobs on a fixed set of threads, with the queue, the running count and the stop flag under
 * one mutex. Submit appends a job and wakes one thread, and Work takes jobs from the front. Once
 * mStopping is set, the threads end when the queue is empty: the destructor lets them run what is
 * left, while DiscardAndWait takes it away first.
 */
#include "servers/loop/WorkerPool.h"

#include <chrono>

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

size_t WorkerPool::DiscardAndWait(uint32_t limitMs) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        dropped.swap(mJobs);
    }
    mWake.notify_all();
    const size_t count = dropped.size();
    dropped.clear(); // outside the lock: what the jobs hold may take locks of its own
    std::unique_lock<std::mutex> lock(mMutex);
    // A job is popped and counted under one lock, so with the queue emptied zero means that none
    // is in progress. After a timeout the threads still run until the destructor joins them.
    mIdle.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return mRunning == 0; });
    return count;
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
            // An empty queue here means stopping. Testing the queue instead of mStopping keeps
            // queued jobs running during destruction.
            if (mJobs.empty()) {
                return;
            }
            job = std::move(mJobs.front());
            mJobs.pop_front();
            ++mRunning;
        }
        job();
        job = nullptr; // what it holds goes before the pool counts it done
        std::lock_guard<std::mutex> lock(mMutex);
        if (--mRunning == 0) {
            mIdle.notify_all();
        }
    }
}

size_t WorkerPool::QueuedJobs() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mJobs.size();
}

} // namespace vykd
