#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
    // Read in chunks that overlap by a needle's length, so that none is missed at a seam.
    constexpr unsigned long kChunk = 1 << 20;
    // Larger mappings are a sanitizer's shadow or a reservation, never the heap.
    constexpr unsigned long kLargest = 1ul << 32;
    size_t overlap = 0;
    for (const std::string& needle : needles) {
        overlap = std::max(overlap, needle.size());
    }
    std::string line;
    std::vector<char> chunk(kChunk + overlap);
    bool readAny = false;
    while (std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w' || end - start > kLargest) {
            continue;
        }
        std::vector<bool> seen(needles.size(), false);
        for (unsigned long at = start; at < end; at += kChunk) {
            const size_t want =
                static_cast<size_t>(std::min<unsigned long>(end - at, kChunk + overlap));
            const ssize_t got = pread(memory, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0) {
                break;
            }
            readAny = true;
            const std::string_view bytes(chunk.data(), static_cast<size_t>(got));
            for (size_t i = 0; i < needles.size(); ++i) {
                if (!seen[i] && bytes.find(needles[i]) != std::string_view::npos) {
                    seen[i] = true;
                    found.push_back("needle " + std::to_string(i) + " in " + line);
                }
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
