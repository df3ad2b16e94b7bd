#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace VYKAPI {

// A recursive lock: the thread that holds it may take it again.
#if defined(_WIN32)
// Windows: the system's CRITICAL_SECTION (win32/CriticalSection.cpp), which is
// recursive and spins briefly before it sleeps. Its storage lives here so that no
// system header reaches the callers; the .cpp checks size and alignment.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

    // Lets std::lock_guard and std::unique_lock take it.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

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
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() {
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

    void Unlock() {
        if (--mDepth > 0) {
            return;
        }
        mOwner.store(0, std::memory_order_relaxed);
        if (mState.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) {
            WakeOneWaiter();
        }
    }

    bool TryLock() {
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
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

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
