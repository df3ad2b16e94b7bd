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

// Holds a CriticalSection for the lifetime of a scope. Unlock lets go early (for a
// call that must not run under the lock) and Relock takes it again; the guard knows
// whether it holds the lock, so that its destructor, also during an exception,
// releases only a lock it holds.
class AutoCrit {
public:
    explicit AutoCrit(CriticalSection& crit) : mCrit(crit) { mCrit.Lock(); }
    ~AutoCrit() {
        if (mHeld) {
            mCrit.Unlock();
        }
    }
    AutoCrit(const AutoCrit&) = delete;
    AutoCrit& operator=(const AutoCrit&) = delete;

    void Unlock() {
        if (mHeld) {
            mHeld = false;
            mCrit.Unlock();
        }
    }
    void Relock() {
        if (!mHeld) {
            mCrit.Lock();
            mHeld = true;
        }
    }
    bool IsHeld() const { return mHeld; }

private:
    CriticalSection& mCrit;
    bool mHeld = true;
};

// Releases a held AutoCrit for the lifetime of a scope and takes it again at the end
// of the scope, however the scope is left.
class AutoUncrit {
public:
    explicit AutoUncrit(AutoCrit& held) : mHeld(held) { mHeld.Unlock(); }
    ~AutoUncrit() { mHeld.Relock(); }
    AutoUncrit(const AutoUncrit&) = delete;
    AutoUncrit& operator=(const AutoUncrit&) = delete;

private:
    AutoCrit& mHeld;
};

} // namespace VYKAPI
