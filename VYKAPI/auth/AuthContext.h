#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/auth/AuthSession.h"
#include "VYKAPI/auth/SessionCache.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/platform/CriticalSection.h"
#include "VYKAPI/requests/PeerAuthenticator.h"
#include "VYKAPI/requests/ServerContext.h"

namespace VYKAPI {

class GetCertOp;

// One login identity and everything it yields: user name, password and communities,
// the authentication servers, the login key store, and the current peer data
// (certificates, server key block, private key), shared by the login and by every
// authenticated request. Every member is guarded by the context's lock. To the server
// requests it is their peer authenticator: it makes the PeerAuthOp of each authenticated
// connection and keeps the sessions that can be reused.
class AuthContext : public PeerAuthenticator {
public:
    // One entry of the login key store: a key the server challenged us with, and the
    // time after which the server has forgotten it (0: not confirmed by a login yet).
    struct LoginKey {
        uint32_t time = 0;
        std::array<uint8_t, 8> key{};
        bool operator==(const LoginKey&) const = default;
    };
    static constexpr const char* kLoginKeyStoreName = "_vyklogin.ks";
    // The store's count byte (and that of the login request's key record) holds 255.
    static constexpr size_t kMaxLoginKeys = 255;
    // Seconds that a confirmed key outlives the certificate whose login confirmed it.
    static constexpr uint32_t kLoginKeyGraceSeconds = 120;
    // The only record that the login data carries: the login key list.
    static constexpr uint8_t kLoginKeysRecord = 6;

    AuthContext();
    ~AuthContext() override;

    void SetUserName(const std::u16string& userName);
    void SetPassword(const std::u16string& password);
    // Afterwards the community set holds exactly this name.
    void SetCommunity(const std::u16string& community);
    std::u16string GetUserName();
    std::u16string GetPassword();

    // Appends an authentication server; false for an invalid or repeated address.
    bool AddAddress(const NetAddress& address);
    ServerContextPtr GetServers();
    // Replaces the server list (for callers that rank their servers themselves).
    void SetServers(ServerContext* servers);

    AuthPeerDataPtr GetPeerData();
    // Also empties the session cache: sessions belong to the peer data they were made with.
    void SetPeerData(AuthPeerData* peerData);

    // The session cache (auth type 1): an idle session of the server for one request,
    // handed back when the request ends.
    AuthSessionPtr GetSession(const NetAddress& server);
    void StoreSession(const NetAddress& server, AuthSession* session);

    // PeerAuthenticator: a PeerAuthOp on this context (sending the second-form certificate),
    // what it left, the session cache above and a CryptTransform.
    SmartPtr<ServerOp> NewPeerAuthOp(const NetAddress& server, int authType,
                                     BlockingSocket* socket) override;
    ConnectionSessionPtr SessionOf(ServerOp* peerAuth) override;
    StatusCode CertStatusOf(ServerOp* peerAuth) override;
    ConnectionSessionPtr TakeCachedSession(const NetAddress& server) override;
    void ReturnCachedSession(const NetAddress& server, ConnectionSession* session) override;
    std::unique_ptr<MsgTransform> NewSessionTransform(ConnectionSession* session) override;

    // Finishes the waiter (if any) with the outcome of the login in flight, starting a
    // login when none is.
    void RefreshCertificate(AsyncOp* waiter, uint32_t timeoutMs);
    // Runs a login on the caller's thread and returns its status.
    StatusCode GetCertificateBlocking(uint32_t timeoutMs);
    StatusCode GetLastStatus();

    // The login key store. Load replaces the list from the file (a missing file gives
    // an empty list); every change rewrites the file whole.
    void LoadLoginKeys();
    void SaveLoginKeys();
    void AddLoginKey(const uint8_t key[8]);
    void RemoveLoginKey(const uint8_t key[8]);
    void UpdateLoginKeys(uint32_t issueTime, uint32_t lifetime);
    // A count byte and the keys, in list order.
    void WriteLoginKeys(WriteBuffer& message);
    std::vector<LoginKey> GetLoginKeys();
    void SetKeyStorePath(const std::string& path);
    std::string GetKeyStorePath();

    // The context section of a login request: a zero byte, the communities, records.
    // False when a community name is too long for its 16-bit count.
    bool WriteLoginData(WriteBuffer& message);

private:
    // The completion of the login that RefreshCertificate started.
    static void OnLoginFinished(AsyncOpPtr op, SmartPtr<AuthContext> context);
    void LoginFinished(AsyncOp* op);

    CriticalSection mLock;
    // Waiters of the login in flight, by identity.
    std::map<AsyncOp*, AsyncOpPtr> mWaiters VYKAPI_GUARDED_BY(mLock);
    SmartPtr<GetCertOp> mCurrentLogin VYKAPI_GUARDED_BY(mLock);
    StatusCode mLastStatus VYKAPI_GUARDED_BY(mLock) = WS_None;
    // Idle encrypted sessions by server; SetPeerData empties it.
    SessionCache mSessionCache VYKAPI_GUARDED_BY(mLock);
    AuthPeerDataPtr mPeerData VYKAPI_GUARDED_BY(mLock);
    std::u16string mUserName VYKAPI_GUARDED_BY(mLock);
    std::u16string mPassword VYKAPI_GUARDED_BY(mLock);
    std::string mKeyStorePath VYKAPI_GUARDED_BY(mLock);
    std::set<std::u16string> mCommunities VYKAPI_GUARDED_BY(mLock);
    // Most recent first.
    std::vector<LoginKey> mLoginKeys VYKAPI_GUARDED_BY(mLock);
    ServerContextPtr mServers VYKAPI_GUARDED_BY(mLock);
};

using AuthContextPtr = SmartPtr<AuthContext>;

} // namespace VYKAPI
