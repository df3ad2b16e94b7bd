#pragma once

#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/core/AsyncOp.h"

namespace VYKAPI {

// Waits for the login in flight on an AuthContext (RefreshCertificate): it has no work
// of its own and is finished by the context when the login ends, holding the peer data
// the login produced (none after a failure).
class LightGetCertOp : public AsyncOp {
public:
    LightGetCertOp() = default;
    ~LightGetCertOp() override;

    void SetPeerData(AuthPeerData* peerData);
    AuthPeerDataPtr GetPeerData();

private:
    AuthPeerDataPtr mPeerData;
};

} // namespace VYKAPI
