#pragma once

#include <condition_variable>
#include <cstddef>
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
    size_t ThreadCount() const { return mThreads.size(); }
    // Jobs waiting for a thread now (for the metrics).
    size_t QueuedJobs();

private:
    void Work();

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mJobs;
    size_t mMaxQueued;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};

} // namespace vykd
