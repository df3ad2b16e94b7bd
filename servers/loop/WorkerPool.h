#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vykd {

// A few threads for the work that must not stall the event loop (password hashing,
// public-key operations). Jobs hand their results back to the loop themselves.
class WorkerPool {
public:
    // maxQueued bounds the jobs waiting, so a flood of logins is refused instead of
    // queueing without end.
    WorkerPool(size_t threads, size_t maxQueued);
    // Runs the jobs already queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full (the job is not run).
    bool Submit(std::function<void()> job);
    // For a shutdown whose answers can no longer be delivered: refuses new jobs, drops
    // the waiting ones without running them (so that nothing is stored whose answer is
    // lost) and waits up to limitMs for the running ones. Returns how many were dropped.
    size_t DiscardAndWait(uint32_t limitMs);
    size_t ThreadCount() const { return mThreads.size(); }
    // Jobs waiting for a thread now (for the metrics).
    size_t QueuedJobs();

private:
    void Work();

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle; // a job ended
    size_t mRunning = 0;
    std::deque<std::function<void()>> mJobs;
    size_t mMaxQueued;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};

} // namespace vykd
