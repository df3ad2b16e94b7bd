#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "VYKAPI/platform/ThreadAnnotations.h"

namespace VYKAPI {

// A recursive lock: the thread that holds it may take it again.
#if defined(_WIN32)
// Windows: the system's CRITICAL_SECTION (win32/CriticalSection.cpp), which is
// recursive and spins briefly before it sleeps. Its storage lives here so that no
// system header reaches the callers; the .cpp checks size and alignment.
class VYKAPI_CAPABILITY("mutex") CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() VYKAPI_ACQUIRE();
    void Unlock() VYKAPI_RELEASE();
    bool TryLock() VYKAPI_TRY_ACQUIRE(true);

    // Lets std::lock_guard and std::unique_lock take it.
    void lock() VYKAPI_ACQUIRE() { Lock(); }
    void unlock() VYKAPI_RELEASE() { Unlock(); }
    bool try_lock() VYKAPI_TRY_ACQUIRE(true) { return TryLock(); }

    // The size of the system's CRITICAL_SECTION on 64-bit Windows.
    static constexpr size_t kStorageSize = 40;

private:
    alignas(8) unsigned char mStorage[kStorageSize];
};
#else
// Every op, container and socket takes its lock many times per operation, almost
// always uncontended, so the fast paths are inline: one compare-and-swap to take it,
// one exchange to release it, a plain counter when the holder takes it again. A
// thread that finds it held sleeps on the lock word (atomic wait) instead of spinning.
class VYKAPI_CAPABILITY("mutex") CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // The lock itself is below what the analysis can follow: it trusts these three.
    void Lock() VYKAPI_ACQUIRE() VYKAPI_NO_THREAD_SAFETY_ANALYSIS {
        const uintptr_t self = CurrentThreadTag();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        int32_t expected = kFree;
        if (!mState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            LockContended(expected);
        }
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
    }

    void Unlock() VYKAPI_RELEASE() VYKAPI_NO_THREAD_SAFETY_ANALYSIS {
        if (--mDepth > 0) {
            return;
        }
        mOwner.store(0, std::memory_order_relaxed);
        if (mState.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) {
            WakeOneWaiter();
        }
    }

    bool TryLock() VYKAPI_TRY_ACQUIRE(true) VYKAPI_NO_THREAD_SAFETY_ANALYSIS {
        const uintptr_t self = CurrentThreadTag();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return true;
        }
        int32_t expected = kFree;
        if (!mState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            return false;
        }
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        return true;
    }

    // Lets std::lock_guard and std::unique_lock take it.
    void lock() VYKAPI_ACQUIRE() { Lock(); }
    void unlock() VYKAPI_RELEASE() { Unlock(); }
    bool try_lock() VYKAPI_TRY_ACQUIRE(true) { return TryLock(); }

private:
    static constexpr int32_t kFree = 0;
    static constexpr int32_t kHeld = 1;
    static constexpr int32_t kHeldWithWaiters = 2;

    // A non-zero value unique to the calling thread while it lives.
    static uintptr_t CurrentThreadTag() {
        static thread_local char tag;
        return reinterpret_cast<uintptr_t>(&tag);
    }

    // The slow paths: sleeping until the lock is released, and waking a sleeper.
    void LockContended(int32_t seen);
    void WakeOneWaiter();

    std::atomic<int32_t> mState{kFree};
    // The holder's tag; only the holder writes its own tag or clears it, so a thread
    // that reads its own tag here holds the lock.
    std::atomic<uintptr_t> mOwner{0};
    // Written only by the holder.
    uint32_t mDepth = 0;
};
#endif

// Holds a CriticalSection for the lifetime of a scope. Unlock lets go early (for a
// call that must not run under the lock) and Relock takes it again; the guard knows
// whether it holds the lock, so that its destructor, also during an exception,
// releases only a lock it holds.
class VYKAPI_SCOPED_CAPABILITY AutoCrit {
public:
    explicit AutoCrit(CriticalSection& crit) VYKAPI_ACQUIRE(crit) : mCrit(crit) { mCrit.Lock(); }
    // Whether the guard still holds the lock is known at run time only: the analysis
    // trusts these.
    ~AutoCrit() VYKAPI_RELEASE() VYKAPI_NO_THREAD_SAFETY_ANALYSIS {
        if (mHeld) {
            mCrit.Unlock();
        }
    }
    AutoCrit(const AutoCrit&) = delete;
    AutoCrit& operator=(const AutoCrit&) = delete;

    void Unlock() VYKAPI_RELEASE() VYKAPI_NO_THREAD_SAFETY_ANALYSIS {
        if (mHeld) {
            mHeld = false;
            mCrit.Unlock();
        }
    }
    void Relock() VYKAPI_ACQUIRE() VYKAPI_NO_THREAD_SAFETY_ANALYSIS {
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
    // The thread-safety analysis cannot see through a guard of a guard: to it the lock
    // stays held in this scope.
    explicit AutoUncrit(AutoCrit& held) VYKAPI_NO_THREAD_SAFETY_ANALYSIS : mHeld(held) {
        mHeld.Unlock();
    }
    ~AutoUncrit() VYKAPI_NO_THREAD_SAFETY_ANALYSIS { mHeld.Relock(); }
    AutoUncrit(const AutoUncrit&) = delete;
    AutoUncrit& operator=(const AutoUncrit&) = delete;

private:
    AutoCrit& mHeld;
};

} // namespace VYKAPI
