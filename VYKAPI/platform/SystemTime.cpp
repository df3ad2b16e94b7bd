/*
 * Reads the wall clock in three forms (UTC calendar fields, 100-nanosecond intervals since 1601,
 * Unix seconds) and the size of the current file system. Each call takes a fresh reading and
 * shares no state with the others, so two calls may straddle a second.
 */
#include "VYKAPI/platform/SystemTime.h"

#include <sys/statvfs.h>
#include <time.h>

namespace VYKAPI {

SystemTime GetSystemTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    SystemTime result{};
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    result.year = static_cast<uint16_t>(parts.tm_year + 1900);
    result.month = static_cast<uint16_t>(parts.tm_mon + 1);
    result.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    result.day = static_cast<uint16_t>(parts.tm_mday);
    result.hour = static_cast<uint16_t>(parts.tm_hour);
    result.minute = static_cast<uint16_t>(parts.tm_min);
    result.second = static_cast<uint16_t>(parts.tm_sec);
    result.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return result;
}

uint64_t GetSystemTimeAsFileTime() {
    // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds are shifted to the 1601 epoch before scaling; the Unix epoch itself gives
    // 116444736000000000.
    return (static_cast<uint64_t>(now.tv_sec) + kEpochDifference) * 10000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 100u;
}

int64_t GetUnixTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

DiskFreeSpace GetCurrentDiskFreeSpace() {
    DiskFreeSpace result{};
    struct statvfs info {};
    if (statvfs(".", &info) != 0) {
        return result;
    }
    // One "cluster" is one fragment of the file system; a fragment is taken as one sector.
    result.sectorsPerCluster = 1;
    result.bytesPerSector = static_cast<uint32_t>(info.f_frsize);
    // f_bavail counts the fragments open to unprivileged users, in the same f_frsize unit as
    // f_blocks.
    result.freeClusters = static_cast<uint32_t>(info.f_bavail);
    result.totalClusters = static_cast<uint32_t>(info.f_blocks);
    return result;
}

} // namespace VYKAPI
