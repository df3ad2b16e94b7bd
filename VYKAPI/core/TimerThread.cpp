#include "VYKAPI/core/TimerThread.h"

#include <vector>

#include "VYKAPI/platform/TickCount.h"

namespace VYKAPI {

TimerThread::~TimerThread() {
    Stop(true);
    Purge();
}

void TimerThread::ThreadProc() {
    {
        AutoCrit lock(mLock);
        mLastTick = GetTickCount32();
    }
    for (;;) {
        mWakeEvent.Wait(BeginSleep());
        {
            AutoCrit lock(mLock);
            mSleeping = false;
            ++mPasses;
        }
        if (IsStopRequested()) {
            break;
        }
        Fire();
    }
}

uint32_t TimerThread::BeginSleep() {
    AutoCrit lock(mLock);
    const uint32_t wait = TimeUntilNext();
    mSleeping = true;
    mSleepStart = GetTickCount32();
    mSleepLength = wait;
    return wait;
}

void TimerThread::AddOp(AsyncOp* op, uint32_t milliseconds) {
    if (!op) {
        return;
    }
    bool wake = false;
    {
        AutoCrit lock(mLock);
        Disarm(op);
        const uint32_t now = GetTickCount32();
        const uint32_t leftBeforeWrap = 0xFFFFFFFFu - now;
        TimerTable* table;
        uint32_t deadline;
        if (milliseconds > leftBeforeWrap) {
            table = &mWrapped;
            deadline = milliseconds - leftBeforeWrap;
        } else {
            table = &mCurrent;
            deadline = now + milliseconds;
        }
        op->mTimerEntry = table->emplace(deadline, AsyncOpPtr(op));
        op->mTimerTable = table;
        // Only a deadline that comes before the end of the thread's sleep needs it
        // awake. A thread that is not sleeping works out its next sleep from the
        // tables, this entry included, and most timeouts come after the one the thread
        // already sleeps for, even when that one has been disarmed meanwhile (the
        // thread then wakes once for nothing and sleeps again).
        if (mSleeping) {
            const uint64_t sinceSleep = static_cast<uint32_t>(now - mSleepStart);
            wake = sinceSleep + milliseconds < mSleepLength;
        }
    }
    if (wake) {
        Signal();
    }
}

void TimerThread::RemoveOp(AsyncOp* op) {
    if (!op) {
        return;
    }
    // Most ops delivered have no timeout armed (none was asked for, or it fired):
    // they need not take the timer's lock. An arming that races with this check is
    // one that this removal precedes.
    if (op->mTimerTable.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    AsyncOpPtr keep(op);
    AutoCrit lock(mLock);
    Disarm(op);
}

void TimerThread::Disarm(AsyncOp* op) {
    if (TimerTable* table = op->mTimerTable.load(std::memory_order_relaxed)) {
        table->erase(op->mTimerEntry);
        op->mTimerTable.store(nullptr, std::memory_order_release);
    }
}

uint32_t TimerThread::TimeUntilNext() {
    AutoCrit lock(mLock);
    if (mCurrent.empty()) {
        // Nothing before the wrap: sleep until the counter has wrapped and reads 9.
        return 9u - mLastTick;
    }
    const uint32_t first = mCurrent.begin()->first;
    return first > mLastTick ? first - mLastTick : 0;
}

void TimerThread::Fire() {
    std::vector<AsyncOpPtr> expired;
    AutoCrit lock(mLock);
    const uint32_t now = GetTickCount32();
    if (now < mLastTick) {
        // The counter wrapped: everything due before the wrap is due now, and the
        // deadlines past the wrap become the current ones.
        for (auto& entry : mCurrent) {
            entry.second->mTimerTable = nullptr;
            expired.push_back(entry.second);
        }
        mCurrent.clear();
        mCurrent.swap(mWrapped);
        for (auto& entry : mCurrent) {
            entry.second->mTimerTable = &mCurrent;
        }
    }
    mLastTick = now;
    while (!mCurrent.empty() && mCurrent.begin()->first <= mLastTick) {
        AsyncOpPtr op = mCurrent.begin()->second;
        mCurrent.erase(mCurrent.begin());
        op->mTimerTable = nullptr;
        expired.push_back(op);
    }
    for (auto& op : expired) {
        op->Finish(WS_TimedOut);
    }
}

void TimerThread::Purge() {
    std::vector<AsyncOpPtr> armed;
    {
        AutoCrit lock(mLock);
        for (TimerTable* table : {&mCurrent, &mWrapped}) {
            for (auto& entry : *table) {
                entry.second->mTimerTable = nullptr;
                armed.push_back(entry.second);
            }
            table->clear();
        }
    }
    for (auto& op : armed) {
        op->Kill(true);
    }
}

uint64_t TimerThread::PassCount() const {
    AutoCrit lock(mLock);
    return mPasses;
}

bool TimerThread::IsSleeping() const {
    AutoCrit lock(mLock);
    return mSleeping;
}

size_t TimerThread::ArmedCount() const {
    AutoCrit lock(mLock);
    return mCurrent.size() + mWrapped.size();
}

} // namespace VYKAPI
