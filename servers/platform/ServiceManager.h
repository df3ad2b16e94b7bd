#pragma once

#include <cstdint>
#include <string>

namespace vykd {

// The service manager that may run the daemon (systemd): the readiness protocol over
// the datagram socket named by $NOTIFY_SOCKET, and whether standard error is the
// journal's stream. The protocol is a handful of "KEY=value" lines in one datagram,
// stable and documented for services that do not link the manager's library, so the
// daemon speaks it itself instead of depending on that library.
class ServiceManager {
public:
    // Reads $NOTIFY_SOCKET; without it (not run by a service manager) Notify does nothing.
    ServiceManager();
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    bool Enabled() const { return !mAddress.empty(); }
    // What the daemon expects ("READY=1", "STOPPING=1", "RELOADING=1"...): one line
    // each, newline-separated. False (with the reason) when it could not be sent.
    bool Notify(const std::string& state, std::string& error);

    // The monotonic clock in microseconds, as "MONOTONIC_USEC=" wants it.
    static uint64_t MonotonicMicroseconds();
    // Whether standard error is the stream $JOURNAL_STREAM names ("device:inode"): a
    // service's error output that the manager connected to its journal, and not
    // something the daemon's own caller redirected it to.
    static bool StandardErrorIsJournal();

private:
    std::string mAddress; // a path, or "\0name" for an abstract socket
    int mFd = -1;
};

} // namespace vykd
