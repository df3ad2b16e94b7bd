/*
 * Takes a snapshot of the calling process's own resource use from /proc, sysconf and getrlimit,
 * keeping nothing between calls. Only an unreadable or short /proc/self/stat makes Read fail; the
 * boot time, descriptor count and limit are optional extras.
 */
#include "servers/platform/ProcessStats.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vykd {

namespace {

// The system's boot time, seconds since 1970 ("btime" of /proc/stat).
bool BootTime(uint64_t& seconds) {
    std::ifstream stat("/proc/stat");
    std::string key;
    while (stat >> key) {
        if (key == "btime") {
            return static_cast<bool>(stat >> seconds);
        }
        // Skips the rest of the line, so that the next word read is again a key and not a value.
        stat.ignore(1 << 20, '\n');
    }
    return false;
}

double Number(const std::string& field) {
    return std::strtod(field.c_str(), nullptr);
}

uint64_t CountDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) {
        return 0;
    }
    uint64_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    // With descriptors 0, 1 and 2 open, the listing shows four entries and the result is 3.
    return count > 0 ? count - 1 : 0; // not the one opendir holds
}

} // namespace

bool ProcessStats::Read(ProcessStats& out) {
    out = ProcessStats{};
    std::ifstream file("/proc/self/stat");
    std::string line;
    if (!std::getline(file, line)) {
        return false;
    }
    // The command name in parentheses may hold spaces: the fields start after its ')'.
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return false;
    }
    std::istringstream rest(line.substr(nameEnd + 2));
    std::vector<std::string> fields; // fields[0] is field 3 (state) of proc(5)
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    // Field n of proc(5) is at index n - 3, so rss, field 24, needs index 21 and thus 22 fields.
    if (fields.size() < 22) {
        return false;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const long pageBytes = sysconf(_SC_PAGESIZE);
    out.cpuSeconds = (Number(fields[11]) + Number(fields[12])) / ticks; // utime, stime
    out.virtualBytes = static_cast<uint64_t>(Number(fields[20]));       // vsize
    out.residentBytes =
        static_cast<uint64_t>(Number(fields[21])) * static_cast<uint64_t>(pageBytes); // rss
    uint64_t boot = 0;
    if (BootTime(boot)) {
        // The start is counted in ticks since boot: at 100 ticks a second, 5000 means 50 s after
        // it.
        out.startTimeSeconds = static_cast<double>(boot) + Number(fields[19]) / ticks;
    }
    out.openDescriptors = CountDescriptors();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        out.maxDescriptors = limit.rlim_cur;
    }
    return true;
}

} // namespace vykd
