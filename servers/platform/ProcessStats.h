#pragma once

#include <cstdint>

namespace vykd {

// What the system knows of this process, for the metrics endpoint: read from /proc at
// each call (a scrape), nothing kept.
struct ProcessStats {
    double cpuSeconds = 0;        // user and system time
    uint64_t residentBytes = 0;   // resident set size
    uint64_t virtualBytes = 0;    // address space
    uint64_t openDescriptors = 0; // entries of /proc/self/fd
    uint64_t maxDescriptors = 0;  // the soft limit of open files
    double startTimeSeconds = 0;  // seconds since 1970 when the process started

    // False when /proc cannot be read; the fields then stay 0.
    static bool Read(ProcessStats& out);
};

} // namespace vykd
