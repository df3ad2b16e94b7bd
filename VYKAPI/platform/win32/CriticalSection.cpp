#include "VYKAPI/platform/CriticalSection.h"

#include <windows.h>

namespace VYKAPI {

static_assert(sizeof(CRITICAL_SECTION) == CriticalSection::kStorageSize);
static_assert(alignof(CRITICAL_SECTION) <= 8);

namespace {

CRITICAL_SECTION* System(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

// Locks are held for a few instructions: a short spin before sleeping saves the
// kernel round trip on the common brief contention between two threads.
constexpr DWORD kSpinCount = 4000;

} // namespace

CriticalSection::CriticalSection() {
    InitializeCriticalSectionAndSpinCount(System(mStorage), kSpinCount);
}

CriticalSection::~CriticalSection() {
    DeleteCriticalSection(System(mStorage));
}

void CriticalSection::Lock() {
    EnterCriticalSection(System(mStorage));
}

void CriticalSection::Unlock() {
    LeaveCriticalSection(System(mStorage));
}

bool CriticalSection::TryLock() {
    return TryEnterCriticalSection(System(mStorage)) != 0;
}

} // namespace VYKAPI
