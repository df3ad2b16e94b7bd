#pragma once

#include <cstdint>

namespace VYKAPI {

// Wall-clock time in UTC, split into its calendar fields.
struct SystemTime {
    uint16_t year;
    uint16_t month;  // 1..12
    uint16_t dayOfWeek; // 0 = Sunday
    uint16_t day;    // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

SystemTime GetSystemTime();
// The current time as 100-nanosecond intervals since 1601-01-01 UTC.
uint64_t GetSystemTimeAsFileTime();
// Seconds since 1970-01-01 UTC.
int64_t GetUnixTime();

// Geometry of the file system holding the current directory, in the units the
// random source mixes into its seed. Zeros when it cannot be read.
struct DiskFreeSpace {
    uint32_t sectorsPerCluster;
    uint32_t bytesPerSector;
    uint32_t freeClusters;
    uint32_t totalClusters;
};

DiskFreeSpace GetCurrentDiskFreeSpace();

} // namespace VYKAPI
