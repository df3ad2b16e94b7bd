/*
 * Replaces the program's global new and delete so that freed memory can be searched for chosen
 * byte strings. Allocate records the requested size in front of each block, and Free reads it back
 * to know how far to search before the block goes to free. The needles, the armed flag and the hit
 * counters are globals, because the operators have no watch object to ask; the constructor fills
 * them and then arms, the destructor disarms.
 */
#include "tests/support/FreedMemoryWatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace VYKAPI::test {
namespace {

// Each block carries its size in front, so a free knows how much to search. 16 bytes keep
// the block aligned as malloc's is.
constexpr size_t kHeaderBytes = 16;

std::atomic<bool> gArmed{false};
// Fixed arrays, so storing the needles allocates nothing and the copies here never pass through
// operator delete.
unsigned char gNeedles[FreedMemoryWatch::kMaxNeedles][FreedMemoryWatch::kMaxNeedleBytes];
size_t gNeedleBytes[FreedMemoryWatch::kMaxNeedles];
size_t gNeedleCount = 0;
std::atomic<int> gHits{0};
std::atomic<size_t> gFirstNeedle{0};
std::atomic<size_t> gFirstBlockBytes{0};

// at + length <= size keeps memcmp inside the block: an 8-byte needle in a 10-byte block is tried
// at 0, 1 and 2. An empty needle never matches.
bool Holds(const unsigned char* block, size_t size, const unsigned char* needle, size_t length) {
    for (size_t at = 0; length > 0 && at + length <= size; ++at) {
        if (block[at] == needle[0] && std::memcmp(block + at, needle, length) == 0) {
            return true;
        }
    }
    return false;
}

void* Allocate(size_t size) {
    void* raw = std::malloc(size + kHeaderBytes);
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(raw, &size, sizeof(size));
    return static_cast<unsigned char*>(raw) + kHeaderBytes;
}

void Free(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    unsigned char* raw = static_cast<unsigned char*>(pointer) - kHeaderBytes;
    // Acquire pairs with the constructor's release store, so a thread that sees the watch armed
    // also sees the needles and their count.
    if (gArmed.load(std::memory_order_acquire)) {
        size_t size = 0;
        std::memcpy(&size, raw, sizeof(size));
        const auto* block = static_cast<const unsigned char*>(pointer);
        for (size_t i = 0; i < gNeedleCount; ++i) {
            if (Holds(block, size, gNeedles[i], gNeedleBytes[i])) {
                // fetch_add returns the old count, so just one thread sees 0 and records the first
                // hit. The break then counts a block once even if it holds two needles.
                if (gHits.fetch_add(1) == 0) {
                    gFirstNeedle = i;
                    gFirstBlockBytes = size;
                }
                break;
            }
        }
    }
    std::free(raw);
}

} // namespace

FreedMemoryWatch::FreedMemoryWatch(const std::vector<std::string>& needles) {
    gNeedleCount = 0;
    for (const std::string& needle : needles) {
        if (gNeedleCount == kMaxNeedles) {
            break;
        }
        // A longer needle is cut to its first 64 bytes, so a 100-byte one is found by that prefix;
        // needles after the fourth are dropped.
        const size_t length = needle.size() < kMaxNeedleBytes ? needle.size() : kMaxNeedleBytes;
        std::memcpy(gNeedles[gNeedleCount], needle.data(), length);
        gNeedleBytes[gNeedleCount++] = length;
    }
    gHits = 0;
    gArmed.store(true, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() {
    gArmed.store(false, std::memory_order_release);
}

int FreedMemoryWatch::Hits() const {
    return gHits.load();
}

std::string FreedMemoryWatch::FirstHit() const {
    if (gHits.load() == 0) {
        return "none";
    }
    return "needle " + std::to_string(gFirstNeedle.load()) + " in a freed block of " +
           std::to_string(gFirstBlockBytes.load()) + " bytes";
}

} // namespace VYKAPI::test

// The replaced operators. The array and sized forms route here too, so every block has the
// header; the aligned forms are left to the library, which frees them with its own.
void* operator new(size_t size) {
    return VYKAPI::test::Allocate(size);
}
void* operator new[](size_t size) {
    return VYKAPI::test::Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        // The nothrow form must not throw, so bad_alloc becomes null.
        return VYKAPI::test::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return VYKAPI::test::Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept {
    VYKAPI::test::Free(pointer);
}
void operator delete[](void* pointer) noexcept {
    VYKAPI::test::Free(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    VYKAPI::test::Free(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    VYKAPI::test::Free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    VYKAPI::test::Free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    VYKAPI::test::Free(pointer);
}
