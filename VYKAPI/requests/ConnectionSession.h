#pragma once

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// The encrypted session of one connection as a server request holds it, from the
// authentication (or the cache) to the end of the request. Peer authentication makes it and
// alone reads it (see PeerAuthenticator); to the request it is a handle.
class ConnectionSession : public RefCount {
protected:
    ConnectionSession() = default;
};

using ConnectionSessionPtr = SmartPtr<ConnectionSession>;

} // namespace VYKAPI
