#include "VYKAPI/platform/Networking.h"

#include <atomic>

namespace VYKAPI {

namespace {
// Changed only while the core or a socket thread is built or destroyed; atomic all
// the same, since tests build several cores on several threads.
std::atomic<int32_t> gNetworkingUsers{0};
} // namespace

int32_t StartupNetworking() {
    // BSD sockets need no library start-up; the count alone is kept.
    gNetworkingUsers.fetch_add(1);
    return 0;
}

int32_t ShutdownNetworking() {
    int32_t users = gNetworkingUsers.load();
    while (users >= 1 && !gNetworkingUsers.compare_exchange_weak(users, users - 1)) {
    }
    return 0;
}

} // namespace VYKAPI
