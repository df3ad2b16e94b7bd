#include "VYKAPI/platform/SystemTime.h"

#include <windows.h>

namespace VYKAPI {

SystemTime GetSystemTime() {
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    SystemTime result{};
    result.year = now.wYear;
    result.month = now.wMonth;
    result.dayOfWeek = now.wDayOfWeek;
    result.day = now.wDay;
    result.hour = now.wHour;
    result.minute = now.wMinute;
    result.second = now.wSecond;
    result.milliseconds = now.wMilliseconds;
    return result;
}

uint64_t GetSystemTimeAsFileTime() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

int64_t GetUnixTime() {
    // 1601-01-01 to 1970-01-01 is 11644473600 seconds.
    constexpr uint64_t kEpochDifference = 11644473600ull;
    return static_cast<int64_t>(GetSystemTimeAsFileTime() / 10000000ull - kEpochDifference);
}

DiskFreeSpace GetCurrentDiskFreeSpace() {
    DiskFreeSpace result{};
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    // A null root names the drive of the current directory.
    if (!GetDiskFreeSpaceA(nullptr, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        return result;
    }
    result.sectorsPerCluster = sectorsPerCluster;
    result.bytesPerSector = bytesPerSector;
    result.freeClusters = freeClusters;
    result.totalClusters = totalClusters;
    return result;
}

} // namespace VYKAPI
