#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "VYKAPI/platform/CriticalSection.h"

using namespace VYKAPI;

namespace {

// Whether another thread could take the lock right now.
bool FreeForOthers(CriticalSection& crit) {
    bool taken = false;
    std::thread other([&] {
        taken = crit.TryLock();
        if (taken) {
            crit.Unlock();
        }
    });
    other.join();
    return taken;
}

TEST(AutoCrit, UnlockAndRelockTrackWhetherTheGuardHoldsTheLock) {
    CriticalSection crit;
    {
        AutoCrit lock(crit);
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_FALSE(FreeForOthers(crit));
        lock.Unlock();
        lock.Unlock(); // a second release is a no-op, not a release of someone else's hold
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_TRUE(FreeForOthers(crit));
        lock.Relock();
        lock.Relock();
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_FALSE(FreeForOthers(crit));
    }
    EXPECT_TRUE(FreeForOthers(crit));
}

TEST(AutoCrit, AnExceptionReleasesOnlyALockTheGuardHolds) {
    CriticalSection crit;
    // The thread holds the recursive lock once of its own; the guards must leave
    // exactly that hold behind, however their scopes end.
    crit.Lock();
    EXPECT_THROW(
        {
            AutoCrit lock(crit);
            lock.Unlock();
            throw std::runtime_error("while released");
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            AutoCrit lock(crit);
            AutoUncrit unlocked(lock);
            throw std::runtime_error("inside the unlocked scope");
        },
        std::runtime_error);
    EXPECT_FALSE(FreeForOthers(crit));
    crit.Unlock();
    EXPECT_TRUE(FreeForOthers(crit));
}

TEST(AutoUncrit, ReleasesForItsScopeAndTakesTheLockBack) {
    CriticalSection crit;
    AutoCrit lock(crit);
    {
        AutoUncrit unlocked(lock);
        EXPECT_FALSE(lock.IsHeld());
        EXPECT_TRUE(FreeForOthers(crit));
    }
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_FALSE(FreeForOthers(crit));
}

} // namespace
