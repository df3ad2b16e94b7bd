#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace VYKAPI::test {

// Which of the needles appear anywhere in the writable memory of a process (heap, stacks,
// data), read through /proc/PID/mem. False with the reason when that memory cannot be read.
inline bool FindInProcessMemory(pid_t pid, const std::vector<std::string>& needles,
                                std::vector<std::string>& found, std::string& error) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (!maps || memory < 0) {
        error = std::string("cannot open the memory of process ") + std::to_string(pid) + ": " +
                std::strerror(errno);
        return false;
    }
    std::string line;
    std::vector<char> region;
    bool readAny = false;
    while (std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w') {
            continue;
        }
        region.resize(end - start);
        const ssize_t got = pread(memory, region.data(), region.size(), static_cast<off_t>(start));
        if (got <= 0) {
            continue;
        }
        readAny = true;
        const std::string_view bytes(region.data(), static_cast<size_t>(got));
        for (size_t i = 0; i < needles.size(); ++i) {
            if (bytes.find(needles[i]) != std::string_view::npos) {
                found.push_back("needle " + std::to_string(i) + " in " + line);
            }
        }
    }
    close(memory);
    if (!readAny) {
        error = "no memory of process " + std::to_string(pid) + " could be read (ptrace refused?)";
    }
    return readAny;
}

// Memory that cannot be read (ptrace refused) skips the test with the reason; under CI,
// which runs as root, it fails it.
inline void SkipOutsideCi(const std::string& why) {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || std::string(ci) != "true") {
        GTEST_SKIP() << why;
    }
    FAIL() << why;
}

} // namespace VYKAPI::test
