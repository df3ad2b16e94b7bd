#include "servers/platform/ProcessControl.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vykd {

namespace {

// Read by the signal handler; written only before the handler is installed or while
// no signal is expected.
void (*volatile gOnStop)() = nullptr;

void (*volatile gOnHangUp)() = nullptr;

void OnStopSignal(int) {
    // The pointer is copied once, so the null test and the call use the same value.
    if (auto onStop = gOnStop) {
        onStop();
    }
}

void OnHangUpSignal(int) {
    if (auto onHangUp = gOnHangUp) {
        onHangUp();
    }
}

// Whether the process still runs. One that has ended but that its parent has not reaped
// yet (a daemon's parent is whatever adopted it, which may reap late) still answers
// kill(pid, 0); its state in /proc says it is a zombie.
bool IsRunning(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // The state follows the command name, which is in parentheses and may hold any byte.
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) {
        return true;
    }
    const char state = line[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

// The name the kernel gives a process (its program file's name, cut to 15 bytes); ""
// when it cannot be read.
std::string ProgramName(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The whole file, for the lock that a live daemon holds on its pid file. Locks of the
// open file description: closing another descriptor of the file does not drop them.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether another process holds the pid file's lock: its daemon lives.
bool IsLocked(int fd) {
    struct flock lock = WholeFile(F_RDLCK);
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Whether the process runs this program. A pid file outlives a daemon that was killed or
// a machine that rebooted, and its number may by now belong to any other process, which
// "stop" must not signal and which must not keep "run" from starting.
bool RunsThisProgram(pid_t pid) {
    const std::string theirs = ProgramName(std::to_string(pid));
    const std::string ours = ProgramName("self");
    return theirs.empty() || ours.empty() || theirs == ours;
}

} // namespace

long ProcessControl::RunningPid(const std::string& pidFile) {
    std::string ignored;
    return RunningPid(pidFile, ignored);
}

long ProcessControl::RunningPid(const std::string& pidFile, std::string& error) {
    error.clear();
    FILE* file = std::fopen(pidFile.c_str(), "re");
    if (!file) {
        if (errno != ENOENT) {
            error = "cannot read " + pidFile + ": " + std::strerror(errno);
        }
        return 0;
    }
    char text[32] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    const bool locked = !failed && IsLocked(fileno(file));
    std::fclose(file);
    if (failed) {
        error = "cannot read " + pidFile + ": " + std::strerror(readError);
        return 0;
    }
    text[length] = '\0';
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0) {
        return 0;
    }
    // A daemon that holds its file runs whatever its name; the name tells the others
    // (a daemon of an older vykd locked nothing) from a pid that has been reused.
    const auto process = static_cast<pid_t>(pid);
    return IsRunning(process) && (locked || RunsThisProgram(process)) ? pid : 0;
}

bool ProcessControl::WritePidFile(const std::string& pidFile, std::string& error) {
    // The daemon keeps the file open and locked while it lives, so that of two daemons
    // started at once on one configuration only the first serves. Written in place: a
    // new file renamed over it would not hold the lock.
    static int held = -1;
    const int fd = open(pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + pidFile + ": " + std::strerror(errno);
        return false;
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int lockError = errno;
        close(fd);
        error = lockError == EAGAIN || lockError == EACCES
                    ? "already running (another daemon holds " + pidFile + ")"
                    : "cannot lock " + pidFile + ": " + std::strerror(lockError);
        return false;
    }
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        error = "cannot write " + pidFile + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    if (held >= 0) {
        close(held);
    }
    held = fd;
    return true;
}

void ProcessControl::RemovePidFile(const std::string& pidFile) {
    // Only the daemon that wrote the file removes it.
    std::ifstream in(pidFile);
    long pid = 0;
    if (in >> pid && pid == getpid()) {
        std::remove(pidFile.c_str());
    }
}

bool ProcessControl::Stop(const std::string& pidFile, int timeoutMs, std::string& error) {
    auto pid = static_cast<pid_t>(RunningPid(pidFile, error));
    if (pid == 0) {
        if (error.empty()) {
            error = "not running (no live process in " + pidFile + ")";
        }
        return false;
    }
    if (kill(pid, SIGTERM) != 0) {
        error = "cannot signal process " + std::to_string(pid) + ": " + std::strerror(errno);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!IsRunning(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "process " + std::to_string(pid) + " did not stop within " + std::to_string(timeoutMs) +
            " ms";
    return false;
}

// Passing null later leaves the handler installed, so the signals are then swallowed instead of
// ending the process. sa_flags stays 0, so a blocking call that a stop signal interrupts returns
// EINTR.
void ProcessControl::InstallStopSignalHandler(void (*onStop)()) {
    gOnStop = onStop;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void ProcessControl::InstallHangUpSignalHandler(void (*onHangUp)()) {
    gOnHangUp = onHangUp;
    struct sigaction action {};
    action.sa_handler = OnHangUpSignal;
    sigemptyset(&action.sa_mask);
    // Unlike a stop, a hang-up should not disturb work in progress: restartable system calls
    // resume after the handler.
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

uint64_t ProcessControl::RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            // Taken over only on success, so a refused raise reports the old soft limit: with soft
            // 1024 and hard 4096 the result is 4096, or 1024 when setrlimit fails.
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

void ProcessControl::IgnoreBrokenPipe() {
    // A write to a closed peer then fails with EPIPE, which the writing code has to handle.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace vykd
