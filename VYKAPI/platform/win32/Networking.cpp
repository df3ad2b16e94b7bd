#include "VYKAPI/platform/Networking.h"

#include <winsock2.h>

#include <windows.h>

namespace VYKAPI {

namespace {
// The count and the library's start and stop change together under this lock: tests
// build several cores on several threads. A slim lock needs no construction, so it
// serves static objects that start networking during static construction.
SRWLOCK gNetworkingLock = SRWLOCK_INIT;
int32_t gNetworkingUsers = 0;

class NetworkingLock {
public:
    NetworkingLock() { AcquireSRWLockExclusive(&gNetworkingLock); }
    ~NetworkingLock() { ReleaseSRWLockExclusive(&gNetworkingLock); }
    NetworkingLock(const NetworkingLock&) = delete;
    NetworkingLock& operator=(const NetworkingLock&) = delete;
};
} // namespace

int32_t StartupNetworking() {
    NetworkingLock lock;
    if (gNetworkingUsers == 0) {
        WSADATA data;
        const int result = WSAStartup(MAKEWORD(1, 1), &data);
        if (result != 0) {
            return result; // not counted
        }
    }
    ++gNetworkingUsers;
    return 0;
}

int32_t ShutdownNetworking() {
    NetworkingLock lock;
    if (gNetworkingUsers < 1) {
        return 0;
    }
    if (--gNetworkingUsers > 0) {
        return 0;
    }
    return WSACleanup() == 0 ? 0 : WSAGetLastError();
}

} // namespace VYKAPI
