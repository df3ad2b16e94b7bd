/*
 * Formats one line per event and writes it to a stdio stream, either standard error or a file that
 * this object owns. Open picks the stream and with it the format: a priority prefix for the
 * journal, a UTC time stamp otherwise. Write and Reopen share one mutex, so a rotation cannot
 * close the stream in the middle of a line. Open sets its fields without that mutex and so belongs
 * before other threads write.
 */
#include "servers/loop/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "servers/platform/SecureFile.h"
#include "servers/platform/ServiceManager.h"

namespace vykd {

namespace {

// The journal's priorities (those of syslog) for each level.
int JournalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::Error:
        return 3;
    case LogLevel::Warning:
        return 4;
    case LogLevel::Info:
        return 6;
    case LogLevel::Debug:
        return 7;
    }
    return 6;
}

} // namespace

Log::~Log() {
    if (mOwnsFile && mFile) {
        std::fclose(mFile);
    }
}

bool Log::ParseLevel(const std::string& text, LogLevel& level) {
    // The accepted words are the ones LevelName returns, compared exactly: "warning" matches,
    // "Warning" does not. On failure level keeps its old value.
    for (LogLevel candidate :
         {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug}) {
        if (text == LevelName(candidate)) {
            level = candidate;
            return true;
        }
    }
    return false;
}

const char* Log::LevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    }
    return "info";
}

bool Log::Open(const std::string& path, std::string& error) {
    if (path.empty() || path == "-") {
        mFile = stderr;
        mOwnsFile = false;
        mJournal = ServiceManager::StandardErrorIsJournal();
        return true;
    }
    FILE* file = SecureFile::OpenForAppend(path, kFileMode);
    if (!file) {
        error = "cannot open log file " + path + ": " + std::strerror(errno);
        return false;
    }
    mFile = file;
    mOwnsFile = true;
    mPath = path;
    return true;
}

bool Log::Reopen(std::string& error) {
    if (!mOwnsFile) {
        return true; // standard error is not rotated
    }
    // The new file is opened before the old one is closed, so a failure leaves mFile usable, and
    // before the lock is taken, so writers do not wait for it.
    FILE* file = SecureFile::OpenForAppend(mPath, kFileMode);
    if (!file) {
        error = "cannot reopen log file " + mPath;
        return false;
    }
    std::lock_guard<std::mutex> guard(mMutex);
    std::fclose(mFile);
    mFile = file;
    return true;
}

void Log::Write(LogLevel level, const std::string& line) {
    if (!Enabled(level)) {
        return;
    }
    const char* label = "";
    if (level != LogLevel::Info) {
        label = level == LogLevel::Error     ? "error: "
                : level == LogLevel::Warning ? "warning: "
                                             : "debug: ";
    }
    if (mJournal) {
        std::lock_guard<std::mutex> guard(mMutex);
        std::fprintf(mFile, "<%d>%s%s\n", JournalPriority(level), label, line.c_str());
        std::fflush(mFile);
        return;
    }
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // Only the part within the second: 1700000000123 ms since the epoch leaves 123, printed as
    // ".123Z".
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    std::lock_guard<std::mutex> guard(mMutex);
    // A log that was never opened still has a null mFile and writes to standard error.
    FILE* out = mFile ? mFile : stderr;
    std::fprintf(out, "%s %s%s\n", stamp, label, line.c_str());
    std::fflush(out);
}

} // namespace vykd
