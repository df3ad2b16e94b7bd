#include "VYKAPI/requests/ServerOp.h"

#include <algorithm>

#include "VYKAPI/requests/PeerAuthenticator.h"

namespace VYKAPI {

ServerOp::~ServerOp() = default;

void ServerOp::SetAuthContext(PeerAuthenticator* context) {
    mAuthContext = context;
}

void ServerOp::RunHook() {}

void ServerOp::CleanupHook() {
    KillTracked();
}

bool ServerOp::OnTrackedOpDone(AsyncOp*, uint32_t) {
    return false;
}

uint32_t ServerOp::PhaseLimit(uint32_t phaseTimeoutMs) {
    if (IsAsync()) {
        return phaseTimeoutMs;
    }
    // A phase limit of 60000 ms with 5000 ms left overall gives 5000.
    return std::min(phaseTimeoutMs, TimeLeft());
}

} // namespace VYKAPI
