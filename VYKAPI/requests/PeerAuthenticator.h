#pragma once

#include <memory>

#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/requests/ConnectionSession.h"

namespace VYKAPI {

class BlockingSocket;
class MsgTransform;
class NetAddress;
class ServerOp;

// What a server request needs of peer authentication, which sits above the requests: an
// operation that authenticates one connection, the sessions cached for reuse, and the
// transform that passes a connection's frames through a session. The login identity of the
// authentication layer (AuthContext) implements it.
class PeerAuthenticator : public RefCount {
public:
    // A new operation that connects the socket to the server and, for auth types other than
    // 0, authenticates the connection; for auth types 1 and 2 it leaves the session's
    // transform on the socket. The request gives it its timeouts and runs it, blocking or
    // tracked.
    virtual SmartPtr<ServerOp> NewPeerAuthOp(const NetAddress& server, int authType,
                                             BlockingSocket* socket) = 0;
    // After such an operation ended: the session it made (auth types 1 and 2), and the
    // outcome of the certificate fetch it ran or waited for.
    virtual ConnectionSessionPtr SessionOf(ServerOp* peerAuth) = 0;
    virtual StatusCode CertStatusOf(ServerOp* peerAuth) = 0;
    // Auth type 1: the idle session cached for a server (null when none), for one request;
    // the request hands it back when it ends.
    virtual ConnectionSessionPtr TakeCachedSession(const NetAddress& server) = 0;
    virtual void ReturnCachedSession(const NetAddress& server, ConnectionSession* session) = 0;
    // The transform that encrypts and decrypts a connection's frames with a session.
    virtual std::unique_ptr<MsgTransform> NewSessionTransform(ConnectionSession* session) = 0;
};

using PeerAuthenticatorPtr = SmartPtr<PeerAuthenticator>;

} // namespace VYKAPI
