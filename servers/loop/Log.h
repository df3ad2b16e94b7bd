#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vykd {

// How much a line matters; a log set to one level writes that level and the ones
// above it.
enum class LogLevel { Error, Warning, Info, Debug };

// The daemon's log: one line per event, each with a UTC time stamp, written and
// flushed at once so that a line is never lost or torn when the daemon is stopped.
// A line below info names its level ("warning: ..."). On standard error connected to
// the journal, lines carry the journal's priority prefix ("<4>warning: ...") instead
// of a time stamp, which the journal adds itself.
class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // "error", "warning", "info" or "debug".
    static bool ParseLevel(const std::string& text, LogLevel& level);
    static const char* LevelName(LogLevel level);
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
    void SetLevel(LogLevel level) { mLevel = level; }
    // Whether a line of this level would be written, so that callers can skip
    // building one that would not.
    bool Enabled(LogLevel level) const { return !mSilent && level <= mLevel; }
    void Write(LogLevel level, const std::string& line);
    void Write(const std::string& line) { Write(LogLevel::Info, line); }

private:
    std::mutex mMutex;
    std::string mPath;
    FILE* mFile = nullptr;
    bool mOwnsFile = false;
    bool mSilent = false;
    bool mJournal = false; // standard error is the journal's stream
    LogLevel mLevel = LogLevel::Info;
};

} // namespace vykd
