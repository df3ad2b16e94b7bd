/*
 * Passes the peer data from the finishing side to the waiting side, with mLock guarding both
 * accesses.
 */
#include "VYKAPI/auth/LightGetCertOp.h"

namespace VYKAPI {

LightGetCertOp::~LightGetCertOp() = default;

void LightGetCertOp::SetPeerData(AuthPeerData* peerData) {
    AutoCrit lock(mLock);
    mPeerData = peerData;
}

AuthPeerDataPtr LightGetCertOp::GetPeerData() {
    AutoCrit lock(mLock);
    return mPeerData;
}

} // namespace VYKAPI
