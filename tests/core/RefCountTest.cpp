#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VYKAPI/core/FunctionCompletion.h"
#include "VYKAPI/core/ParamCompletion.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "tests/support/Barrier.h"

using namespace VYKAPI;

namespace {

std::atomic<int> gDeleted{0};

struct Counted : RefCount {
    SmartPtr<Counted> next;
    ~Counted() override { ++gDeleted; }
};

TEST(RefCount, NewObjectIsOwnedByNobody) {
    gDeleted = 0;
    auto* object = new Counted;
    EXPECT_EQ(object->GetRefCount(), 0);
    {
        // Takes the first reference to the raw pointer, raising the count from 0 to 1; the copy
        // below makes it 2.
        SmartPtr<Counted> first(object);
        SmartPtr<Counted> second = first;
        EXPECT_EQ(object->GetRefCount(), 2);
        second = first; // the same pointer: nothing changes
        second = object;
        first = first;
        EXPECT_EQ(object->GetRefCount(), 2);
        second = nullptr;
        EXPECT_TRUE(second.IsNull());
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(gDeleted, 0);
    }
    EXPECT_EQ(gDeleted, 1);
}

TEST(RefCount, AssigningThroughTheOldObjectKeepsTheNewOneAlive) {
    gDeleted = 0;
    SmartPtr<Counted> head = MakeRef<Counted>();
    head->next = MakeRef<Counted>();
    // The old head holds the only reference to the new one.
    head = head->next;
    EXPECT_EQ(gDeleted, 1);
    EXPECT_EQ(head->GetRefCount(), 1);
    head = nullptr;
    EXPECT_EQ(gDeleted, 2);
}

TEST(RefCount, LastTwoReleasesOnTwoThreadsDeleteOnce) {
    gDeleted = 0;
    constexpr int kRounds = 2000;
    Counted* object = nullptr;
    // Two long-lived threads meet at the barrier each round and release together.
    test::Barrier meet(3);
    auto releaser = [&] {
        for (int round = 0; round < kRounds; ++round) {
            meet.ArriveAndWait();
            object->Release();
            meet.ArriveAndWait();
        }
    };
    std::thread a(releaser);
    std::thread b(releaser);
    for (int round = 0; round < kRounds; ++round) {
        object = new Counted;
        object->AddRef();
        object->AddRef();
        meet.ArriveAndWait();
        meet.ArriveAndWait();
        EXPECT_EQ(gDeleted, round + 1);
    }
    a.join();
    b.join();
    EXPECT_EQ(gDeleted, kRounds);
}

int gSeenCount = 0;
void RecordCount(SmartPtr<Counted> value) {
    gSeenCount = value->GetRefCount();
}
int gParamSeen = 0;
void RecordParam(SmartPtr<Counted> value, SmartPtr<Counted> param) {
    // Packs both counts into one int: 3 for value and 2 for param give 203, which the test splits
    // with % 100 and / 100.
    gParamSeen = value->GetRefCount() + 100 * param->GetRefCount();
}

TEST(Completion, SmartPtrResultCountIsRestoredAfterTheCall) {
    SmartPtr<Counted> value = MakeRef<Counted>();
    SmartPtr<CompletionBase<SmartPtr<Counted>>> completion =
        MakeRef<FunctionCompletion<SmartPtr<Counted>>>(&RecordCount);
    completion->Complete(value);
    // The held reference, the by-value argument and the function's own copy.
    EXPECT_EQ(gSeenCount, 3);
    EXPECT_EQ(value->GetRefCount(), 1);
}

TEST(Completion, ParamCompletionHoldsItsParameterUntilDestroyed) {
    gDeleted = 0;
    SmartPtr<Counted> value = MakeRef<Counted>();
    // Kept raw so that the completion holds the only reference.
    auto* param = new Counted;
    {
        SmartPtr<CompletionBase<SmartPtr<Counted>>> completion =
            MakeRef<ParamCompletion<SmartPtr<Counted>, SmartPtr<Counted>>>(&RecordParam, param);
        EXPECT_EQ(param->GetRefCount(), 1);
        completion->Complete(value);
        EXPECT_EQ(gParamSeen % 100, 3);
        EXPECT_EQ(gParamSeen / 100, 2); // held by the completion plus the copy passed
        EXPECT_EQ(param->GetRefCount(), 1);
    }
    EXPECT_EQ(gDeleted, 1);
}

} // namespace
