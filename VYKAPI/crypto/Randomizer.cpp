/*
 * Produces a stream of pseudo-random bytes from a 16-byte MD5 pool. The constructor seeds the pool
 * in two steps, and getBytes then hashes the pool with a rising counter and hands the blocks out
 * byte by byte, keeping its place between calls.
 */
#include "VYKAPI/crypto/Randomizer.h"

#include <algorithm>
#include <atomic>

#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/platform/Entropy.h"
#include "VYKAPI/platform/SystemTime.h"
#include "VYKAPI/platform/TickCount.h"

namespace VYKAPI {

namespace {

// Counts generators built in this process, so that two built in the same
// millisecond still differ.
std::atomic<uint32_t> gSeedCounter{0};

ByteString littleEndian64(uint64_t value) {
    ByteString bytes(8);
    StoreLE64(bytes.data(), value);
    return bytes;
}

} // namespace

Randomizer::Randomizer() {
    // Relaxed order is enough, because only the uniqueness of the number matters.
    const uint32_t counter = gSeedCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const DiskFreeSpace disk = GetCurrentDiskFreeSpace();
    const uint32_t used = disk.totalClusters - disk.freeClusters;
    uint32_t drive =
        std::max(used, disk.freeClusters) * disk.sectorsPerCluster * disk.bytesPerSector;
    const uint32_t ticks = GetTickCount32();
    // Keeps the upper half of the drive figure and puts the upper half of the tick count below it:
    // 0x12345678 and 0x0009ABCD give 0x12340009.
    drive = (drive & 0xFFFF0000u) | (ticks >> 16);
    const uint64_t fileTime = GetSystemTimeAsFileTime();
    seed(littleEndian64((fileTime ^ drive) + counter));

    ByteString entropy(kOSEntropyBytes);
    if (GetOSEntropy(entropy.data(), entropy.size())) {
        seed(entropy);
    }
}

void Randomizer::seed(const ByteString& material) {
    if (!mPool.empty()) {
        mDigest.update(mPool);
    }
    mDigest.update(material);
    mPool = mDigest.finish();
}

void Randomizer::getBytes(ByteString& out) {
    getBytes(out.data(), out.size());
}

void Randomizer::getBytes(uint8_t* out, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // A first request for 20 bytes takes 16 from block 0 and 4 from block 1; the next call
        // goes on at byte 4 of block 1.
        if (mBlock.empty() || mPosition >= mBlock.size()) {
            mDigest.update(mPool);
            mDigest.update(littleEndian64(mCounter));
            mBlock = mDigest.finish();
            ++mCounter;
            mPosition = 0;
        }
        out[i] = mBlock[mPosition++];
    }
}

} // namespace VYKAPI
