#include "servers/auth/AuthService.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/config/AddressText.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/counters/DaemonMetrics.h"
#include "servers/keys/CertificateIssuer.h"

namespace vykd {

using VYKAPI::MsgHeader;
using VYKAPI::WriteBuffer;

namespace {

constexpr size_t kChallengeBytes = 16;
// Login keys stay known for the certificate's life plus this, as the client keeps
// them (issue + lifetime + 120).
constexpr uint32_t kLoginKeyGraceSeconds = 120;

uint32_t Now() {
    return static_cast<uint32_t>(std::time(nullptr));
}

std::vector<uint8_t> Finish(WriteBuffer& frame) {
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> bytes = frame.ToByteBuffer(true);
    return std::vector<uint8_t>(bytes->GetData(), bytes->GetData() + bytes->GetSize());
}

std::string StatusText(int32_t status) {
    return VYKAPI::StatusToString(status);
}

std::string Refused(int16_t status, const char* why) {
    return std::string("login refused: ") + StatusText(status) + " (" + why + ")";
}

// One client connection: at most one login in flight, a challenge answer only after
// a challenge.
class AuthConnection : public ServiceSession {
public:
    AuthConnection(AuthService& service, std::string address)
        : mService(service), mAddress(std::move(address)) {}

    SessionAction OnMessage(const std::vector<uint8_t>& body, std::vector<Frame>& replies,
                            std::string& logLine) override {
        uint16_t messageType = 0;
        try {
            VYKAPI::ReadBuffer reader(body.data(), static_cast<uint32_t>(body.size()));
            if (reader.ReadByte() != MsgHeader::kSmallHeaderType ||
                reader.ReadShort() != MsgHeader::kAuthService) {
                logLine = "refused: not an authentication message";
                return SessionAction::Close;
            }
            messageType = reader.ReadShort();
        } catch (const VYKAPI::ReadBufferException&) {
            logLine = "refused: truncated header";
            return SessionAction::Close;
        }
        const uint8_t* rest = body.data() + MsgHeader::kSmallHeaderSize;
        const size_t restSize = body.size() - MsgHeader::kSmallHeaderSize;
        switch (messageType) {
        case AuthService::kKeyBlockRequest:
            replies.push_back(mService.KeyBlockReply());
            NoteOutcome({RequestKind::Auth, VYKAPI::WS_Success});
            logLine = "key block";
            return SessionAction::Continue;
        case AuthService::kLoginRequest:
            return OnLoginRequest(rest, restSize, replies, logLine);
        case AuthService::kChallengeAnswer:
            return OnChallengeAnswer(rest, restSize, replies, logLine);
        default:
            logLine = "refused: message type " + std::to_string(messageType);
            return SessionAction::Close;
        }
    }

    // Applies a worker's result on the loop thread.
    SessionAction Apply(const AuthService::LoginOutcome& outcome, std::vector<Frame>& replies,
                        std::string& logLine) {
        logLine = outcome.detail;
        replies.push_back(outcome.reply);
        NoteOutcome({RequestKind::Auth, outcome.status,
                     outcome.challenge.empty() ? RequestOutcome::Event::LoginFinished
                                               : RequestOutcome::Event::None});
        if (!outcome.challenge.empty()) {
            mAwaitingAnswer = true;
            mSessionKey = outcome.sessionKey;
            mAccount = outcome.account;
            mChallenge = outcome.challenge;
            return SessionAction::Continue;
        }
        mAwaitingAnswer = false;
        sodium_memzero(mSessionKey.data(), mSessionKey.size());
        mSessionKey.clear();
        return outcome.closeAfterReply ? SessionAction::ReplyAndClose : SessionAction::Continue;
    }

private:
    SessionAction Refuse(int16_t status, const char* why, std::vector<Frame>& replies,
                         std::string& logLine) {
        replies.push_back(AuthService::Refusal(status));
        NoteOutcome({RequestKind::Auth, status, RequestOutcome::Event::LoginFinished});
        logLine = Refused(status, why);
        return SessionAction::ReplyAndClose;
    }

    // Runs work on the pool and hands its outcome back to this connection. Work for a
    // connection that has closed meanwhile is skipped.
    template <typename Work>
    SessionAction Defer(Work work, std::vector<Frame>& replies, std::string& logLine) {
        std::shared_ptr<LoginAdmission::Ticket> ticket = mService.Admission().TryAdmit(mAddress);
        if (!ticket) {
            // One address (or everyone) has as many logins in progress as allowed: an
            // answer at once, so that a flood never queues in front of other clients.
            return Refuse(VYKAPI::WS_CommServ_Failure, "too many logins in progress", replies,
                          logLine);
        }
        std::shared_ptr<ConnectionChannel> channel = Channel();
        bool queued = mService.Workers().Submit([work = std::move(work), channel, ticket] {
            if (channel->IsClosed()) {
                return;
            }
            AuthService::LoginOutcome outcome = work(channel.get());
            if (outcome.abandoned) {
                return;
            }
            channel->Complete([outcome = std::move(outcome)](ServiceSession& session,
                                                             std::vector<Frame>& out,
                                                             std::string& line) {
                return static_cast<AuthConnection&>(session).Apply(outcome, out, line);
            });
        });
        if (!queued) {
            // Overloaded: the client may find another server less busy.
            return Refuse(VYKAPI::WS_CommServ_Failure, "too many logins in progress", replies,
                          logLine);
        }
        return SessionAction::Pending;
    }

    SessionAction OnLoginRequest(const uint8_t* rest, size_t size, std::vector<Frame>& replies,
                                 std::string& logLine) {
        if (mAwaitingAnswer) {
            return Refuse(VYKAPI::WS_CommServ_InvalidMessage, "login request instead of an answer",
                          replies, logLine);
        }
        LoginRequest request;
        if (int16_t status = request.ParseOuter(rest, size)) {
            return Refuse(status, "malformed login request", replies, logLine);
        }
        if (request.blockId != mService.GetKeys().BlockId()) {
            return Refuse(VYKAPI::WS_AuthServ_BadPubKeyBlock, "another key block", replies,
                          logLine);
        }
        AuthService& service = mService;
        return Defer(
            [&service, request = std::move(request),
             address = mAddress](const ConnectionChannel* channel) {
                return service.HandleLogin(request, address, channel);
            },
            replies, logLine);
    }

    SessionAction OnChallengeAnswer(const uint8_t* rest, size_t size, std::vector<Frame>& replies,
                                    std::string& logLine) {
        if (!mAwaitingAnswer) {
            return Refuse(VYKAPI::WS_CommServ_InvalidMessage, "answer without a challenge", replies,
                          logLine);
        }
        mAwaitingAnswer = false;
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> plain;
        try {
            VYKAPI::ReadBuffer reader(rest, static_cast<uint32_t>(size));
            uint16_t length = reader.ReadShort();
            const uint8_t* cipher = reader.ReadBytes(length);
            if (reader.BytesLeft() != 0) {
                return Refuse(VYKAPI::WS_CommServ_InvalidMessage, "malformed challenge answer",
                              replies, logLine);
            }
            VYKAPI::Blowfish blowfish;
            blowfish.setKey(mSessionKey);
            plain = blowfish.decrypt(cipher, length);
        } catch (const VYKAPI::ReadBufferException&) {
            return Refuse(VYKAPI::WS_CommServ_InvalidMessage, "truncated challenge answer", replies,
                          logLine);
        }
        if (!plain || plain->GetSize() != 1 || plain->GetData()[0] != 0) {
            return Refuse(VYKAPI::WS_CommServ_DecryptionFailed, "challenge answer", replies,
                          logLine);
        }
        AuthService& service = mService;
        return Defer(
            [&service, account = mAccount, key = mSessionKey,
             challenge = mChallenge](const ConnectionChannel*) {
                return service.CompleteChallenge(account, key, challenge);
            },
            replies, logLine);
    }

    AuthService& mService;
    const std::string mAddress; // the client's, without the port
    bool mAwaitingAnswer = false;
    Bytes mSessionKey;
    Account mAccount;
    Bytes mChallenge;
};

} // namespace

AuthService::AuthService(Storage& storage, const KeyFolder& keys, WorkerPool& workers)
    : mStorage(storage), mKeys(keys), mWorkers(workers) {}

bool AuthService::LoadSettings(const Config& config, Settings& settings, std::string& error) {
    settings = Settings{};
    const ConfigSection* section = config.FindSection("auth");
    if (!section) {
        error = "no [auth] section";
        return false;
    }
    for (const ConfigEntry& entry : section->entries) {
        uint64_t value = 0;
        if (entry.key == "listen") {
            if (!CheckListenLine(entry, error)) {
                return false;
            }
            settings.listen.push_back(entry.value);
        } else if (entry.key == "certificate_lifetime_s") {
            if (!ParseNumber(entry, 60, 365u * 24 * 3600, value, error)) {
                return false;
            }
            settings.certificateLifetime = static_cast<uint32_t>(value);
        } else if (entry.key == "max_queued_logins" ||
                   entry.key == "max_queued_logins_per_address") {
            if (!ParsePositive(entry, 1000000, value, error)) {
                return false;
            }
            (entry.key == "max_queued_logins" ? settings.maxLogins : settings.maxLoginsPerAddress) =
                static_cast<uint32_t>(value);
        } else if (entry.key == "throttle_account_failures" ||
                   entry.key == "throttle_address_failures") {
            if (!ParseUnsigned(entry, 1000000, value, error)) {
                return false;
            }
            (entry.key == "throttle_account_failures" ? settings.throttleAccountFailures
                                                      : settings.throttleAddressFailures) =
                static_cast<uint32_t>(value);
        } else if (entry.key == "throttle_window_s") {
            if (!ParsePositive(entry, 24u * 3600, value, error)) {
                return false;
            }
            settings.throttleWindowSeconds = static_cast<uint32_t>(value);
        } else if (entry.key != "workers" && entry.key != "password_operations" &&
                   entry.key != "password_memory_bytes") {
            // (the pool and the password cost are read by the daemon)
            error = "line " + std::to_string(entry.line) + ": " + entry.key +
                    ": unknown setting of [auth]";
            return false;
        }
    }
    if (settings.listen.empty()) {
        error = "[auth] needs at least one 'listen = host:port'";
        return false;
    }
    return true;
}

void AuthService::SetSettings(const Settings& settings) {
    mSettings = settings;
    mAdmission.SetLimits(settings.maxLoginsPerAddress, settings.maxLogins);
}

std::unique_ptr<ServiceSession> AuthService::NewSession(const std::string& peer) {
    return std::make_unique<AuthConnection>(*this, peer.substr(0, peer.rfind(':')));
}

std::vector<uint8_t> AuthService::KeyBlockReply() const {
    WriteBuffer frame(kLengthFieldSize, true);
    MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kKeyBlockReply);
    frame.AppendShort(0);
    const Bytes& block = mKeys.KeyBlock();
    frame.AppendShort(static_cast<uint16_t>(block.size()));
    frame.AppendBytes(block.data(), static_cast<uint32_t>(block.size()));
    return Finish(frame);
}

std::vector<uint8_t> AuthService::Refusal(int16_t status) {
    WriteBuffer frame(kLengthFieldSize, true);
    MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kLoginReply);
    frame.AppendShort(static_cast<uint16_t>(status));
    frame.AppendByte(0); // no messages
    frame.AppendByte(0); // no records
    return Finish(frame);
}

AuthService::Throttle AuthService::CheckThrottle(const std::string& subject, uint32_t limit,
                                                 int64_t now, uint32_t& failures) const {
    failures = 0;
    if (limit == 0) {
        return Throttle::Open;
    }
    LoginFailures counted;
    std::string error;
    if (mStorage.GetLoginFailures(subject, counted, error) != Storage::Result::Ok) {
        DaemonMetrics::Process().DatabaseError();
        return Throttle::DatabaseFailed;
    }
    if (now - counted.windowStart >= mSettings.throttleWindowSeconds) {
        return Throttle::Open; // that window has passed
    }
    failures = counted.failures;
    return failures >= limit ? Throttle::Closed : Throttle::Open;
}

void AuthService::CountFailure(const std::string& subject, uint32_t limit, int64_t now) const {
    if (limit == 0) {
        return;
    }
    LoginFailures counted;
    std::string error;
    if (mStorage.AddLoginFailure(subject, now, mSettings.throttleWindowSeconds, counted, error) !=
        Storage::Result::Ok) {
        DaemonMetrics::Process().DatabaseError();
        return;
    }
    // Windows that have passed are forgotten now and then, by whichever daemon counts.
    constexpr int64_t kPurgeIntervalSeconds = 60;
    int64_t last = mLastThrottlePurge.load();
    if (now - last >= kPurgeIntervalSeconds &&
        mLastThrottlePurge.compare_exchange_strong(last, now)) {
        mStorage.PurgeLoginFailures(now - mSettings.throttleWindowSeconds, error);
    }
}

AuthService::LoginOutcome AuthService::HandleLogin(const LoginRequest& outer,
                                                   const std::string& clientAddress,
                                                   const ConnectionChannel* channel) const {
    LoginOutcome outcome;
    auto refuse = [&outcome](int16_t status, const char* why) -> LoginOutcome {
        outcome.status = status;
        outcome.detail = Refused(status, why);
        outcome.reply = Refusal(status);
        outcome.closeAfterReply = true;
        outcome.challenge.clear();
        return outcome;
    };
    const int64_t now = static_cast<int64_t>(Now());
    const std::string addressSubject = clientAddress.empty() ? "" : "address:" + clientAddress;
    const uint32_t addressLimit = addressSubject.empty() ? 0 : mSettings.throttleAddressFailures;
    uint32_t failures = 0;
    switch (CheckThrottle(addressSubject, addressLimit, now, failures)) {
    case Throttle::Closed:
        DaemonMetrics::Process().LoginThrottled();
        return refuse(kThrottledStatus, "too many failed logins from this address");
    case Throttle::DatabaseFailed:
        return refuse(VYKAPI::WS_CommServ_Failure, "database");
    case Throttle::Open:
        break;
    }
    Bytes sessionKey;
    if (!mKeys.AuthKey().Decrypt(outer.encryptedSessionKey.data(), outer.encryptedSessionKey.size(),
                                 sessionKey)) {
        return refuse(VYKAPI::WS_CommServ_DecryptionFailed, "session key");
    }
    VYKAPI::Blowfish blowfish;
    if (!blowfish.setKey(sessionKey)) {
        return refuse(VYKAPI::WS_CommServ_DecryptionFailed, "session key length");
    }
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> plain =
        blowfish.decrypt(outer.encryptedInner.data(), outer.encryptedInner.size());
    if (!plain) {
        return refuse(VYKAPI::WS_CommServ_DecryptionFailed, "inner block");
    }
    LoginRequest request = outer;
    int16_t parsed = request.ParseInner(plain->GetData(), plain->GetSize());
    sodium_memzero(const_cast<uint8_t*>(plain->GetData()), plain->GetSize());
    if (parsed != 0) {
        return refuse(parsed, "malformed inner block");
    }
    if (request.keyPrefix[0] != sessionKey[0] || request.keyPrefix[1] != sessionKey[1] ||
        request.innerBlockId != outer.blockId) {
        return refuse(VYKAPI::WS_CommServ_InvalidMessage, "inner block does not match");
    }
    if (request.loginKind != LoginRequest::kLoginKind) {
        return refuse(VYKAPI::WS_CommServ_NotSupported, "login kind");
    }
    if (!request.newPassword.empty()) {
        return refuse(VYKAPI::WS_CommServ_NotSupported, "password change");
    }
    std::string userName = VYKAPI::Utf16ToUtf8(request.userName);
    if (userName.empty() || userName.size() > Storage::kMaxUserNameBytes) {
        return refuse(VYKAPI::WS_AuthServ_InvalidUserName, "user name length");
    }
    std::string error;
    Account account;
    Storage::Result found = mStorage.FindAccount(userName, account, error);
    if (found == Storage::Result::NotFound) {
        // Names being guessed count against the address.
        CountFailure(addressSubject, addressLimit, now);
        return refuse(VYKAPI::WS_AuthServ_UserNotFound, "no such account");
    }
    if (found != Storage::Result::Ok) {
        DaemonMetrics::Process().DatabaseError();
        // The database failed: another server may do better.
        return refuse(VYKAPI::WS_CommServ_Failure, "database");
    }
    // A client holding a login key of this account has logged in to it before (the key
    // is 8 random bytes handed out in an answered challenge): the account's throttle
    // does not hold it, so that a guesser cannot keep the owner out. Its address's
    // throttle still does. The client lists its keys most recent first: the first few
    // are the ones that can still be known, and each is a database lookup.
    const size_t keysLooked = std::min(request.loginKeys.size(), kLoginKeysLookedUp);
    const bool known = std::any_of(
        request.loginKeys.begin(), request.loginKeys.begin() + static_cast<long>(keysLooked),
        [&](const LoginRequest::LoginKey& key) {
            return KnowsLoginKey(account.userId, key, static_cast<uint32_t>(now));
        });
    const std::string accountSubject = "account:" + std::to_string(account.userId);
    uint32_t accountFailures = 0;
    switch (CheckThrottle(accountSubject, known ? 0 : mSettings.throttleAccountFailures, now,
                          accountFailures)) {
    case Throttle::Closed: {
        DaemonMetrics::Process().LoginThrottled();
        // A client that keeps at a closed account is guessing: its address comes to be
        // refused too, before the session key's decryption.
        CountFailure(addressSubject, addressLimit, now);
        LoginOutcome refused = refuse(kThrottledStatus, "too many failed logins for the account");
        refused.detail = "user_id=" + std::to_string(account.userId) + " " + refused.detail;
        return refused;
    }
    case Throttle::DatabaseFailed:
        return refuse(VYKAPI::WS_CommServ_Failure, "database");
    case Throttle::Open:
        break;
    }
    if (channel && channel->IsClosed()) {
        // Nobody waits for the answer: the costly check is not made.
        outcome.abandoned = true;
        return outcome;
    }
    std::string password = VYKAPI::Utf16ToUtf8(request.password);
    bool passwordOk = PasswordHasher::Verify(account.passwordHash, password);
    std::string rehashed;
    if (passwordOk && PasswordHasher::NeedsRehash(account.passwordHash, mSettings.passwordCost)) {
        // The configured cost changed since this hash was made: the password is at hand
        // now, and only now, to store it with the new cost.
        std::string hash;
        rehashed =
            PasswordHasher(mSettings.passwordCost).Hash(password, hash) &&
                    mStorage.SetPasswordHash(account.userName, hash, error) == Storage::Result::Ok
                ? "; password rehashed with the configured cost"
                : "; rehashing the password failed: " + error;
    }
    sodium_memzero(password.data(), password.size());
    if (!passwordOk) {
        CountFailure(accountSubject, mSettings.throttleAccountFailures, now);
        CountFailure(addressSubject, addressLimit, now);
        LoginOutcome refused = refuse(VYKAPI::WS_AuthServ_BadPassword, "password");
        refused.detail = "user_id=" + std::to_string(account.userId) + " " + refused.detail;
        return refused;
    }
    if (accountFailures > 0) {
        // The account's owner is back: earlier mistakes no longer count against it (the
        // address's count stays, or one account would reset a guesser's address).
        mStorage.ClearLoginFailures(accountSubject, error);
    }
    if (!request.communities.empty()) {
        bool member = false;
        bool allKnown = true;
        for (const std::u16string& community : request.communities) {
            std::string name = VYKAPI::Utf16ToUtf8(community);
            uint32_t id = 0;
            if (name == account.community) {
                member = true;
            } else {
                Storage::Result lookup = mStorage.FindCommunity(name, id, error);
                if (lookup == Storage::Result::Error) {
                    DaemonMetrics::Process().DatabaseError();
                    // Not a verdict on the community: another server may do better.
                    return refuse(VYKAPI::WS_CommServ_Failure, "database");
                }
                if (lookup != Storage::Result::Ok) {
                    allKnown = false;
                }
            }
        }
        if (!member) {
            return refuse(allKnown ? VYKAPI::WS_AuthServ_NotInCommunity
                                   : VYKAPI::WS_AuthServ_BadCommunity,
                          "community");
        }
    }
    outcome.account = account;
    outcome.sessionKey = sessionKey;
    if (!known) {
        outcome.challenge.resize(kChallengeBytes);
        randombytes_buf(outcome.challenge.data(), outcome.challenge.size());
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> cipher =
            blowfish.encrypt(outcome.challenge.data(), outcome.challenge.size());
        WriteBuffer frame(kLengthFieldSize, true);
        MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kLoginChallenge);
        frame.AppendShort(static_cast<uint16_t>(cipher->GetSize()));
        frame.AppendBytes(cipher->GetData(), cipher->GetSize());
        outcome.reply = Finish(frame);
        outcome.detail = "user_id=" + std::to_string(account.userId) +
                         " login challenged: no known login key" + rehashed;
        return outcome;
    }
    outcome.reply = LoginReply(account, sessionKey);
    outcome.detail = "user_id=" + std::to_string(account.userId) + " login " +
                     StatusText(VYKAPI::WS_Success) + rehashed;
    return outcome;
}

AuthService::LoginOutcome AuthService::CompleteChallenge(const Account& account,
                                                         const Bytes& sessionKey,
                                                         const Bytes& challenge) const {
    LoginOutcome outcome;
    LoginRequest::LoginKey key;
    std::copy(challenge.begin(), challenge.begin() + 8, key.begin());
    RememberLoginKey(account.userId, key,
                     Now() + mSettings.certificateLifetime + kLoginKeyGraceSeconds);
    outcome.account = account;
    outcome.reply = LoginReply(account, sessionKey);
    outcome.detail = "user_id=" + std::to_string(account.userId) + " login " +
                     StatusText(VYKAPI::WS_Success) + " after a challenge";
    return outcome;
}

std::vector<uint8_t> AuthService::LoginReply(const Account& account,
                                             const Bytes& sessionKey) const {
    ServerKey userKey = ServerKey::Generate();
    Bytes publicKey = userKey.PublicDer();
    Bytes privateKey = userKey.PrivateDer();
    const uint32_t now = Now();
    CertificateIssuer::Validity validity{now, now + mSettings.certificateLifetime};
    std::u16string userName;
    VYKAPI::Utf8ToUtf16(account.userName, userName);
    Bytes certificate = CertificateIssuer::Certificate(
        mKeys.AuthKey(), account.userId, account.communityId, kUserTrustLevel, publicKey, validity);
    Bytes certificate2 =
        CertificateIssuer::Certificate2(mKeys.AuthKey(), account.userId, publicKey, userName,
                                        {{account.communityId, kUserTrustLevel}}, validity);

    WriteBuffer secret;
    secret.AppendByte(2);
    secret.AppendByte(kPrivateKeyRecord);
    secret.AppendShort(static_cast<uint16_t>(privateKey.size()));
    secret.AppendBytes(privateKey.data(), static_cast<uint32_t>(privateKey.size()));
    // Secret confirmation: two bytes the client does not examine (the key's length
    // here), then the session key itself.
    secret.AppendByte(kSecretConfirmRecord);
    secret.AppendShort(static_cast<uint16_t>(sessionKey.size() + 2));
    secret.AppendShort(static_cast<uint16_t>(sessionKey.size()));
    secret.AppendBytes(sessionKey.data(), static_cast<uint32_t>(sessionKey.size()));
    VYKAPI::Blowfish blowfish;
    blowfish.setKey(sessionKey);
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> encrypted =
        blowfish.encrypt(secret.GetData(), secret.GetLength());
    sodium_memzero(secret.GetData(), secret.GetLength());
    sodium_memzero(privateKey.data(), privateKey.size());

    WriteBuffer frame(kLengthFieldSize, true);
    MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kLoginReply);
    frame.AppendShort(0);
    frame.AppendByte(0); // no messages
    frame.AppendByte(2);
    frame.AppendByte(kCertificateRecord);
    frame.AppendShort(static_cast<uint16_t>(certificate.size()));
    frame.AppendBytes(certificate.data(), static_cast<uint32_t>(certificate.size()));
    frame.AppendByte(kCertificate2Record);
    frame.AppendShort(static_cast<uint16_t>(certificate2.size()));
    frame.AppendBytes(certificate2.data(), static_cast<uint32_t>(certificate2.size()));
    frame.AppendBytes(encrypted->GetData(), encrypted->GetSize());
    return Finish(frame);
}

bool AuthService::KnowsLoginKey(uint32_t userId, const LoginRequest::LoginKey& key,
                                uint32_t now) const {
    std::string error;
    Storage::Result found =
        mStorage.FindLoginKey(userId, Bytes(key.begin(), key.end()), now, error);
    if (found == Storage::Result::Error) {
        // Not known for now: the client is challenged, which costs it one message.
        DaemonMetrics::Process().DatabaseError();
    }
    return found == Storage::Result::Ok;
}

void AuthService::RememberLoginKey(uint32_t userId, const LoginRequest::LoginKey& key,
                                   uint32_t expires) const {
    std::string error;
    if (mStorage.StoreLoginKey(userId, Bytes(key.begin(), key.end()), expires, Now(),
                               kMaxLoginKeysPerAccount, error) == Storage::Result::Error) {
        // The login goes on; the account's next login is challenged once more.
        DaemonMetrics::Process().DatabaseError();
    }
}

} // namespace vykd
