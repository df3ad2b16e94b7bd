#pragma once

#include <string>
#include <sys/types.h>

namespace vykd {

// The daemon's process bookkeeping: the pid file, detaching from the terminal and
// stopping a running daemon.
class ProcessControl {
public:
    // The pid recorded in the file when that process is still alive, else 0.
    static pid_t RunningPid(const std::string& pidFile);
    static bool WritePidFile(const std::string& pidFile, std::string& error);
    static void RemovePidFile(const std::string& pidFile);
    // Sends SIGTERM and waits up to timeoutMs for the process to end.
    static bool Stop(const std::string& pidFile, int timeoutMs, std::string& error);
};

} // namespace vykd
