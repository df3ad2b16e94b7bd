#include "VYKAPI/auth/AuthContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VYKAPI/auth/CryptTransform.h"
#include "VYKAPI/auth/GetCertOp.h"
#include "VYKAPI/auth/LightGetCertOp.h"
#include "VYKAPI/auth/PeerAuthOp.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/buffers/LittleEndian.h"
#include "VYKAPI/core/ParamCompletion.h"
#include "VYKAPI/core/SecureWipe.h"
#include "VYKAPI/platform/PrivateFile.h"
#include "VYKAPI/platform/SystemTime.h"

namespace VYKAPI {

namespace {

// A little-endian time and the key bytes. After the count byte, a store of 3 keys is 1 + 3 * 12 =
// 37 bytes long.
constexpr size_t kEntryBytes = 4 + 8;

} // namespace

AuthContext::AuthContext()
    : mPeerData(new AuthPeerData()), mKeyStorePath(kLoginKeyStoreName),
      mServers(new ServerContext()) {
    VerifierKey::LoadFileOnce();
}

AuthContext::~AuthContext() {
    SecureWipe(mPassword);
}

void AuthContext::SetUserName(const std::u16string& userName) {
    AutoCrit lock(mLock);
    mUserName = userName;
}

void AuthContext::SetPassword(const std::u16string& password) {
    AutoCrit lock(mLock);
    SecureWipe(mPassword);
    mPassword = password;
}

void AuthContext::SetCommunity(const std::u16string& community) {
    AutoCrit lock(mLock);
    mCommunities.clear();
    mCommunities.insert(community);
}

std::u16string AuthContext::GetUserName() {
    AutoCrit lock(mLock);
    return mUserName;
}

std::u16string AuthContext::GetPassword() {
    AutoCrit lock(mLock);
    return mPassword;
}

bool AuthContext::AddAddress(const NetAddress& address) {
    return GetServers()->AddAddress(address);
}

ServerContextPtr AuthContext::GetServers() {
    AutoCrit lock(mLock);
    return mServers;
}

void AuthContext::SetServers(ServerContext* servers) {
    AutoCrit lock(mLock);
    // Null installs a new, separate list, so GetServers always has an object to return.
    mServers = servers ? servers : new ServerContext();
}

AuthPeerDataPtr AuthContext::GetPeerData() {
    AutoCrit lock(mLock);
    return mPeerData;
}

void AuthContext::SetPeerData(AuthPeerData* peerData) {
    AuthPeerDataPtr old;
    {
        AutoCrit lock(mLock);
        old = mPeerData;
        // Null installs a fresh object, so callers of GetPeerData need no null check. Those still
        // holding the old peer data keep it alive through their own reference.
        mPeerData = peerData ? peerData : new AuthPeerData();
        // Sessions were made with the old certificate; they go with it.
        mSessionCache.Clear();
    }
    // The old peer data (and what only it holds) goes outside the lock.
}

AuthSessionPtr AuthContext::GetSession(const NetAddress& server) {
    AutoCrit lock(mLock);
    return mSessionCache.GetSession(server, static_cast<uint32_t>(GetUnixTime()));
}

void AuthContext::StoreSession(const NetAddress& server, AuthSession* session) {
    AutoCrit lock(mLock);
    mSessionCache.StoreSession(server, session, static_cast<uint32_t>(GetUnixTime()));
}

SmartPtr<ServerOp> AuthContext::NewPeerAuthOp(const NetAddress& server, int authType,
                                              BlockingSocket* socket) {
    return MakeRef<PeerAuthOp>(server, this, authType, socket, true);
}

// The operations and sessions handed to the requests are this layer's own: PeerAuthOp and
// AuthSession; anything else has no session, no certificate status and no transform.
ConnectionSessionPtr AuthContext::SessionOf(ServerOp* peerAuth) {
    PeerAuthOp* op = dynamic_cast<PeerAuthOp*>(peerAuth);
    return op ? ConnectionSessionPtr(op->GetSession().get()) : nullptr;
}

StatusCode AuthContext::CertStatusOf(ServerOp* peerAuth) {
    PeerAuthOp* op = dynamic_cast<PeerAuthOp*>(peerAuth);
    return op ? op->GetCertStatus() : WS_None;
}

ConnectionSessionPtr AuthContext::TakeCachedSession(const NetAddress& server) {
    return ConnectionSessionPtr(GetSession(server).get());
}

void AuthContext::ReturnCachedSession(const NetAddress& server, ConnectionSession* session) {
    if (AuthSession* own = dynamic_cast<AuthSession*>(session)) {
        StoreSession(server, own);
    }
}

std::unique_ptr<MsgTransform> AuthContext::NewSessionTransform(ConnectionSession* session) {
    AuthSession* own = dynamic_cast<AuthSession*>(session);
    if (!own) {
        return nullptr;
    }
    return std::make_unique<CryptTransform>(own);
}

// Listing the waiter and looking for a login in flight happen under one lock. LoginFinished
// therefore cannot take the waiters away between the two steps, and a waiter is served either by
// the current login or by the one started here.
void AuthContext::RefreshCertificate(AsyncOp* waiter, uint32_t timeoutMs) {
    AutoCrit lock(mLock);
    if (waiter) {
        mWaiters[waiter] = waiter;
        // It has no work: it stays pending until the login finishes it.
        waiter->RunAsync(timeoutMs);
    }
    if (!mCurrentLogin) {
        SmartPtr<GetCertOp> login = MakeRef<GetCertOp>(this);
        // The completion holds a counted reference to this context, so the context stays alive for
        // the callback even if its other owners let go.
        login->SetCompletion(new ParamCompletion<AsyncOpPtr, SmartPtr<AuthContext>>(
            &AuthContext::OnLoginFinished, SmartPtr<AuthContext>(this)));
        // Set before the login runs, because LoginFinished ignores an op that is not the current
        // login.
        mCurrentLogin = login;
        mLastStatus = login->RunAsync(timeoutMs);
    }
}

void AuthContext::OnLoginFinished(AsyncOpPtr op, SmartPtr<AuthContext> context) {
    context->LoginFinished(op);
}

void AuthContext::LoginFinished(AsyncOp* op) {
    std::map<AsyncOp*, AsyncOpPtr> waiters;
    SmartPtr<GetCertOp> login;
    {
        AutoCrit lock(mLock);
        if (!mCurrentLogin || mCurrentLogin.get() != op) {
            return; // not the login in flight
        }
        // This reference keeps the login readable for its status and result after the member is
        // cleared.
        login = mCurrentLogin;
        mCurrentLogin = nullptr;
        // Done in the same locked step as clearing the login: a RefreshCertificate call that comes
        // later starts a new login with its own waiters.
        waiters.swap(mWaiters);
        mLastStatus = login->GetStatus();
    }
    // The waiters are finished outside the lock: finishing posts them to the core.
    const StatusCode status = login->GetStatus();
    for (auto& [key, waiter] : waiters) {
        if (LightGetCertOp* light = dynamic_cast<LightGetCertOp*>(waiter.get())) {
            // The result has to be in place before Finish, since finishing lets the waiter's owner
            // look at it.
            light->SetPeerData(login->GetResult());
        }
        waiter->Finish(status);
    }
}

// Runs its own login beside any that RefreshCertificate has in flight: it neither joins that one
// nor finishes its waiters, and only records the last status. The lock is not held during the run,
// so other threads can go on using the context.
StatusCode AuthContext::GetCertificateBlocking(uint32_t timeoutMs) {
    SmartPtr<GetCertOp> login = MakeRef<GetCertOp>(this);
    login->RunBlock(timeoutMs);
    const StatusCode status = login->GetStatus();
    AutoCrit lock(mLock);
    mLastStatus = status;
    return status;
}

StatusCode AuthContext::GetLastStatus() {
    AutoCrit lock(mLock);
    return mLastStatus;
}

void AuthContext::LoadLoginKeys() {
    AutoCrit lock(mLock);
    mLoginKeys.clear();
    std::FILE* file = std::fopen(mKeyStorePath.c_str(), "rb");
    if (!file) {
        return;
    }
    // An empty file gives EOF, which is negative, so the loop does not run and the list stays
    // empty.
    int count = std::fgetc(file);
    for (int i = 0; i < count; ++i) {
        uint8_t entry[kEntryBytes];
        if (std::fread(entry, 1, kEntryBytes, file) != kEntryBytes) {
            break; // a cut-off store: the whole entries before the cut still count
        }
        LoginKey key;
        key.time = LoadLE32(entry);
        std::memcpy(key.key.data(), entry + 4, key.key.size());
        mLoginKeys.push_back(key);
    }
    std::fclose(file);
}

// Writes just the list in memory, whatever the file held before. LoadLoginKeys therefore has to
// run before the first change if the stored keys are to be kept.
void AuthContext::SaveLoginKeys() {
    AutoCrit lock(mLock);
    std::vector<uint8_t> bytes;
    bytes.reserve(1 + mLoginKeys.size() * kEntryBytes);
    // The count fits one byte because AddLoginKey and LoadLoginKeys keep the list at 255 entries
    // or fewer.
    bytes.push_back(static_cast<uint8_t>(mLoginKeys.size()));
    for (const LoginKey& key : mLoginKeys) {
        uint8_t time[4];
        StoreLE32(time, key.time);
        bytes.insert(bytes.end(), time, time + 4);
        bytes.insert(bytes.end(), key.key.begin(), key.key.end());
    }
    // A store that cannot be written stays as it was.
    PrivateFile::Replace(mKeyStorePath, bytes.data(), bytes.size());
}

void AuthContext::AddLoginKey(const uint8_t key[8]) {
    AutoCrit lock(mLock);
    // A full list gives up its oldest entry, so that the key of the challenge in hand,
    // the one the server is asking about now, is always kept.
    while (mLoginKeys.size() >= kMaxLoginKeys) {
        mLoginKeys.pop_back();
    }
    LoginKey entry;
    std::memcpy(entry.key.data(), key, entry.key.size());
    // The new entry has time 0, meaning unconfirmed, until UpdateLoginKeys stamps it. It goes to
    // the front, which leaves the oldest entry at the back for the trimming above.
    mLoginKeys.insert(mLoginKeys.begin(), entry);
    SaveLoginKeys();
}

void AuthContext::RemoveLoginKey(const uint8_t key[8]) {
    AutoCrit lock(mLock);
    auto found = std::find_if(mLoginKeys.begin(), mLoginKeys.end(), [&](const LoginKey& entry) {
        // Only an unconfirmed entry matches, so a key that a login has already confirmed stays in
        // the store even when its bytes are equal.
        return entry.time == 0 && std::memcmp(entry.key.data(), key, entry.key.size()) == 0;
    });
    if (found != mLoginKeys.end()) {
        mLoginKeys.erase(found);
        SaveLoginKeys();
    }
}

void AuthContext::UpdateLoginKeys(uint32_t issueTime, uint32_t lifetime) {
    AutoCrit lock(mLock);
    if (mLoginKeys.empty()) {
        return;
    }
    // A certificate issued at 1000 with a lifetime of 600 stamps the unconfirmed keys with 1720.
    // An entry with that stamp is dropped by the first update whose issue time is 1720 or later.
    const uint32_t stamp = issueTime + lifetime + kLoginKeyGraceSeconds;
    std::vector<LoginKey> kept;
    kept.reserve(mLoginKeys.size());
    for (LoginKey entry : mLoginKeys) {
        if (entry.time == 0) {
            entry.time = stamp;
        } else if (entry.time <= issueTime) {
            continue; // the server has forgotten it
        }
        kept.push_back(entry);
    }
    if (kept.size() > kMaxLoginKeys) {
        kept.resize(kMaxLoginKeys);
    }
    mLoginKeys.swap(kept);
    SaveLoginKeys();
}

void AuthContext::WriteLoginKeys(WriteBuffer& message) {
    AutoCrit lock(mLock);
    const size_t count = std::min(mLoginKeys.size(), kMaxLoginKeys);
    message.AppendByte(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        message.AppendBytes(mLoginKeys[i].key.data(),
                            static_cast<uint32_t>(mLoginKeys[i].key.size()));
    }
}

std::vector<AuthContext::LoginKey> AuthContext::GetLoginKeys() {
    AutoCrit lock(mLock);
    return mLoginKeys;
}

void AuthContext::SetKeyStorePath(const std::string& path) {
    AutoCrit lock(mLock);
    mKeyStorePath = path;
}

std::string AuthContext::GetKeyStorePath() {
    AutoCrit lock(mLock);
    return mKeyStorePath;
}

// On false the message already holds part of the section, so the caller must not send it.
bool AuthContext::WriteLoginData(WriteBuffer& message) {
    AutoCrit lock(mLock);
    message.AppendByte(0);
    message.AppendByte(static_cast<uint8_t>(std::min<size_t>(mCommunities.size(), 255)));
    size_t written = 0;
    for (const std::u16string& community : mCommunities) {
        // Stops after 255 names, to agree with the count byte written above.
        if (written++ == 255) {
            break;
        }
        if (!message.AppendWString(community, 2)) {
            return false;
        }
    }
    if (mLoginKeys.empty()) {
        // The number of records: none without login keys, otherwise the single key record.
        message.AppendShort(0);
        return true;
    }
    message.AppendShort(1);
    WriteBuffer keys;
    WriteLoginKeys(keys);
    message.AppendByte(kLoginKeysRecord);
    // The record length covers the count byte and the keys: 3 keys give 1 + 3 * 8 = 25, and a full
    // list of 255 gives 2041, well within 16 bits.
    message.AppendShort(static_cast<uint16_t>(keys.GetLength()));
    message.AppendBytes(keys.GetData(), keys.GetLength());
    return true;
}

} // namespace VYKAPI
