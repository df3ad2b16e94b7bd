#pragma once

#include <string>

namespace vykd {

// The daemon's process bookkeeping: the pid file, the signals it answers and
// stopping a running daemon.
class ProcessControl {
public:
    // The pid recorded in the file when that process is still alive and runs this
    // program, else 0.
    static long RunningPid(const std::string& pidFile);
    // The same, telling "no pid file" (0, error empty) from a pid file that exists but
    // cannot be read (0, error says why): that is no proof the daemon has stopped.
    static long RunningPid(const std::string& pidFile, std::string& error);
    static bool WritePidFile(const std::string& pidFile, std::string& error);
    static void RemovePidFile(const std::string& pidFile);
    // Sends SIGTERM and waits up to timeoutMs for the process to end.
    static bool Stop(const std::string& pidFile, int timeoutMs, std::string& error);

    // SIGTERM and SIGINT call onStop, from the signal handler: it may only do what is
    // safe there. Null stops calling anything.
    static void InstallStopSignalHandler(void (*onStop)());
    // SIGHUP calls onHangUp from the signal handler (the daemon reopens its log
    // there, for log rotation), with the same restrictions.
    static void InstallHangUpSignalHandler(void (*onHangUp)());
    // Raises the soft limit of open descriptors to the hard one; returns the limit
    // now in force (0 when it cannot be read).
    static uint64_t RaiseDescriptorLimit();
    // A peer that closes while a reply is on its way must not end the daemon.
    static void IgnoreBrokenPipe();
};

} // namespace vykd
