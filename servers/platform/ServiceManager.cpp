/*
 * Sends state lines to the service manager over a datagram socket and reads two environment
 * variables that such a manager sets. The constructor only stores the address; the first Notify
 * that needs the socket opens it, later calls reuse it and the destructor closes it. Without an
 * address Notify returns true, so callers need no check of their own.
 */
#include "servers/platform/ServiceManager.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vykd {

ServiceManager::ServiceManager() {
    const char* address = std::getenv("NOTIFY_SOCKET");
    if (!address || (address[0] != '/' && address[0] != '@')) {
        return; // none, or a kind of address (vsock) this daemon does not speak
    }
    mAddress = address;
    if (mAddress[0] == '@') {
        // The @ stands for the leading zero byte of an abstract name: @abc becomes a zero byte and
        // abc.
        mAddress[0] = '\0';
    }
}

ServiceManager::~ServiceManager() {
    if (mFd >= 0) {
        close(mFd);
    }
}

bool ServiceManager::Notify(const std::string& state, std::string& error) {
    if (!Enabled()) {
        return true;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal size is refused too, which leaves room for the terminating zero that the cleared
    // struct supplies.
    if (mAddress.size() >= sizeof address.sun_path) {
        error = "NOTIFY_SOCKET is too long";
        return false;
    }
    // memcpy, because a string copy would stop at the leading zero of an abstract name.
    std::memcpy(address.sun_path, mAddress.data(), mAddress.size());
    if (mFd < 0) {
        mFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (mFd < 0) {
            error = std::string("NOTIFY_SOCKET: socket: ") + std::strerror(errno);
            return false;
        }
    }
    // A path is counted with its terminating zero; an abstract name is exactly its bytes.
    const socklen_t length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + mAddress.size() + (mAddress[0] == '\0' ? 0 : 1));
    ssize_t sent;
    do {
        sent = sendto(mFd, state.data(), state.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // Read again from the environment, since mAddress may begin with a zero byte.
        error = "cannot notify the service manager at " +
                std::string(std::getenv("NOTIFY_SOCKET")) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

uint64_t ServiceManager::MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

bool ServiceManager::StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    // 8:1234 gives device 8 and leaves end at the colon; the second number must then reach the end
    // of the string.
    if (errno != 0 || end == stream || *end != ':') {
        return false;
    }
    const char* inodeText = end + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    if (errno != 0 || end == inodeText || *end != '\0') {
        return false;
    }
    struct stat status {};
    return fstat(STDERR_FILENO, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

} // namespace vykd
