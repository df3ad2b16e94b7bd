#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vykd {

// The daemon's log: one line per event, each with a UTC time stamp, written and
// flushed at once so that a line is never lost or torn when the daemon is stopped.
class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // A new log file is readable by its owner and group only: it names user ids and
    // peer addresses.
    static constexpr unsigned kFileMode = 0640;

    // "-" (or empty) means standard error; otherwise the file is opened for appending.
    bool Open(const std::string& path, std::string& error);
    // Closes and opens the file again under its name, so that a rotated log is
    // continued in a new file. A failure keeps the old file.
    bool Reopen(std::string& error);
    // Suppresses output (used by tests and benchmarks that run the loop in-process).
    void Silence() { mSilent = true; }
    void Write(const std::string& line);

private:
    std::mutex mMutex;
    std::string mPath;
    FILE* mFile = nullptr;
    bool mOwnsFile = false;
    bool mSilent = false;
};

} // namespace vykd
