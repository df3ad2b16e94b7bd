#pragma once

#include <mutex>

namespace VYKAPI {

// A recursive lock: the thread that holds it may take it again.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { mMutex.lock(); }
    void Unlock() { mMutex.unlock(); }
    bool TryLock() { return mMutex.try_lock(); }

    // Lets std::lock_guard and std::unique_lock take it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex mMutex;
};

// Holds a CriticalSection for the lifetime of a scope.
class AutoCrit {
public:
    explicit AutoCrit(CriticalSection& crit) : mCrit(crit) { mCrit.Lock(); }
    ~AutoCrit() { mCrit.Unlock(); }
    AutoCrit(const AutoCrit&) = delete;
    AutoCrit& operator=(const AutoCrit&) = delete;

private:
    CriticalSection& mCrit;
};

} // namespace VYKAPI
