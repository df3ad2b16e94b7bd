/*
 * Answers the login protocol: it hands out the public key block, checks login requests against the
 * account database and issues certificates with a fresh private key. A connection reads each
 * message on the loop thread and refuses malformed or out-of-order ones there. The costly part,
 * HandleLogin or CompleteChallenge, runs on the worker pool, and its LoginOutcome comes back
 * through the connection's channel to Apply, which sends the reply and updates the connection. The
 * workers share one table of login keys for each account, guarded by a mutex. A login that
 * presents a live key from that table gets its certificates at once; one that does not must first
 * answer a challenge.
 */
#include "servers/AuthService.h"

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
#include "servers/CertificateIssuer.h"
#include "servers/DaemonMetrics.h"
#include "servers/PasswordHasher.h"

namespace vykd {

using VYKAPI::MsgHeader;
using VYKAPI::WriteBuffer;

namespace {

// Only the first 8 of these 16 bytes become the login key in CompleteChallenge, so the length must
// not drop below 8.
constexpr size_t kChallengeBytes = 16;
// Login keys stay known for the certificate's life plus this, as the client keeps
// them (issue + lifetime + 120).
constexpr uint32_t kLoginKeyGraceSeconds = 120;

// Wall-clock seconds cut to 32 bits. Certificate validity and login key expiry both use it, so
// they stay comparable with each other.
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

// Builds the log text only; why is a short fixed phrase and the client never receives it. A wrong
// password reads "login refused: <status> (password)".
std::string Refused(int16_t status, const char* why) {
    return std::string("login refused: ") + StatusText(status) + " (" + why + ")";
}

// One client connection: at most one login in flight, a challenge answer only after
// a challenge.
class AuthConnection : public ServiceSession {
public:
    explicit AuthConnection(AuthService& service) : mService(service) {}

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
            // A body too short for the type byte and the two shorts makes the reader throw, so
            // short messages end in the handler below.
            messageType = reader.ReadShort();
        } catch (const VYKAPI::ReadBufferException&) {
            logLine = "refused: truncated header";
            return SessionAction::Close;
        }
        // Reached only when all header fields were read without an exception, so a body that is
        // too short never gets to the subtraction, which would wrap around.
        const uint8_t* rest = body.data() + MsgHeader::kSmallHeaderSize;
        const size_t restSize = body.size() - MsgHeader::kSmallHeaderSize;
        switch (messageType) {
        case AuthService::kKeyBlockRequest:
            // Answered on the loop thread without a worker. It neither checks nor changes the
            // challenge state, so a client may ask for the block even while an answer is due.
            replies.push_back(mService.KeyBlockReply());
            NoteOutcome({RequestKind::Auth, VYKAPI::WS_Success});
            logLine = "key block";
            return SessionAction::Continue;
        case AuthService::kLoginRequest:
            return OnLoginRequest(rest, restSize, replies, logLine);
        case AuthService::kChallengeAnswer:
            return OnChallengeAnswer(rest, restSize, replies, logLine);
        default:
            // Unknown types close without a reply, as a bad header does. Refuse, in contrast,
            // sends a status first and is kept for messages that belong to a login.
            logLine = "refused: message type " + std::to_string(messageType);
            return SessionAction::Close;
        }
    }

    // Applies a worker's result on the loop thread.
    SessionAction Apply(const AuthService::LoginOutcome& outcome, std::vector<Frame>& replies,
                        std::string& logLine) {
        logLine = outcome.detail;
        replies.push_back(outcome.reply);
        // A challenge is only the middle of a login, so it carries no LoginFinished event. The
        // event comes with the final reply, and a challenged login is therefore counted as
        // finished once, not twice.
        NoteOutcome({RequestKind::Auth, outcome.status,
                     outcome.challenge.empty() ? RequestOutcome::Event::LoginFinished
                                               : RequestOutcome::Event::None});
        // A non-empty challenge is the sign that the login goes on. What CompleteChallenge will
        // need is stored here because the worker's outcome is gone after this call.
        if (!outcome.challenge.empty()) {
            mAwaitingAnswer = true;
            mSessionKey = outcome.sessionKey;
            mAccount = outcome.account;
            mChallenge = outcome.challenge;
            return SessionAction::Continue;
        }
        mAwaitingAnswer = false;
        // The key is overwritten before clear(), which only sets the size to zero and would leave
        // the bytes in memory. After a login that needed no challenge the vector is already empty
        // and this does nothing.
        sodium_memzero(mSessionKey.data(), mSessionKey.size());
        mSessionKey.clear();
        return outcome.closeAfterReply ? SessionAction::ReplyAndClose : SessionAction::Continue;
    }

private:
    // For refusals decided on the loop thread, before any worker is involved. It does the same
    // bookkeeping as Apply does for a refused outcome: reply, finished-login event, log line,
    // close.
    SessionAction Refuse(int16_t status, const char* why, std::vector<Frame>& replies,
                         std::string& logLine) {
        replies.push_back(AuthService::Refusal(status));
        NoteOutcome({RequestKind::Auth, status, RequestOutcome::Event::LoginFinished});
        logLine = Refused(status, why);
        return SessionAction::ReplyAndClose;
    }

    // Runs work on the pool and hands its outcome back to this connection.
    template <typename Work>
    SessionAction Defer(Work work, std::vector<Frame>& replies, std::string& logLine) {
        // The job holds the channel and not this connection, so the worker thread never touches
        // the connection's members. They change only in the callback, which Apply expects to run
        // on the loop thread.
        std::shared_ptr<ConnectionChannel> channel = Channel();
        bool queued = mService.Workers().Submit([work = std::move(work), channel] {
            AuthService::LoginOutcome outcome = work();
            channel->Complete([outcome = std::move(outcome)](ServiceSession& session,
                                                             std::vector<Frame>& out,
                                                             std::string& line) {
                // The cast relies on the channel passing back the session it was taken from, which
                // is an AuthConnection because Defer is a member of that class.
                return static_cast<AuthConnection&>(session).Apply(outcome, out, line);
            });
        });
        if (!queued) {
            // Overloaded: the client may find another server less busy.
            return Refuse(VYKAPI::WS_CommServ_Failure, "too many logins in progress", replies,
                          logLine);
        }
        // No reply has been added yet; Apply adds it when the worker is done.
        return SessionAction::Pending;
    }

    SessionAction OnLoginRequest(const uint8_t* rest, size_t size, std::vector<Frame>& replies,
                                 std::string& logLine) {
        if (mAwaitingAnswer) {
            return Refuse(VYKAPI::WS_CommServ_InvalidMessage, "login request instead of an answer",
                          replies, logLine);
        }
        LoginRequest request;
        // ParseOuter returns 0 for success, so any other value is the status sent to the client.
        if (int16_t status = request.ParseOuter(rest, size)) {
            return Refuse(status, "malformed login request", replies, logLine);
        }
        // The session key was encrypted for the key in the named block, so a request for another
        // block could not be decrypted. Comparing the ids here settles that without taking a place
        // in the worker queue.
        if (request.blockId != mService.GetKeys().BlockId()) {
            return Refuse(VYKAPI::WS_AuthServ_BadPubKeyBlock, "another key block", replies,
                          logLine);
        }
        // A local reference lets the lambda capture the service without capturing this. The
        // service must outlive every job queued on the pool.
        AuthService& service = mService;
        return Defer(
            [&service, request = std::move(request)] { return service.HandleLogin(request); },
            replies, logLine);
    }

    SessionAction OnChallengeAnswer(const uint8_t* rest, size_t size, std::vector<Frame>& replies,
                                    std::string& logLine) {
        if (!mAwaitingAnswer) {
            return Refuse(VYKAPI::WS_CommServ_InvalidMessage, "answer without a challenge", replies,
                          logLine);
        }
        // Cleared before the answer is examined, so each challenge admits one answer whether that
        // answer turns out good or bad.
        mAwaitingAnswer = false;
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> plain;
        try {
            VYKAPI::ReadBuffer reader(rest, static_cast<uint32_t>(size));
            uint16_t length = reader.ReadShort();
            const uint8_t* cipher = reader.ReadBytes(length);
            // The message is a 16-bit length and that many cipher bytes, nothing else. With a
            // length of 8, the rest of the message must be exactly 10 bytes.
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
        // The expected plaintext is a single zero byte under the session key. A null result,
        // meaning the decryption failed, is tested first so that the size and data are not read
        // through it.
        if (!plain || plain->GetSize() != 1 || plain->GetData()[0] != 0) {
            return Refuse(VYKAPI::WS_CommServ_DecryptionFailed, "challenge answer", replies,
                          logLine);
        }
        AuthService& service = mService;
        return Defer(
            [&service, account = mAccount, key = mSessionKey, challenge = mChallenge] {
                return service.CompleteChallenge(account, key, challenge);
            },
            replies, logLine);
    }

    AuthService& mService;
    // True from the sending of a challenge until the next answer arrives. The three fields below
    // are set together with it in Apply and mean nothing before that.
    bool mAwaitingAnswer = false;
    Bytes mSessionKey;
    Account mAccount;
    Bytes mChallenge;
};

} // namespace

AuthService::AuthService(Storage& storage, const KeyFolder& keys, WorkerPool& workers)
    : mStorage(storage), mKeys(keys), mWorkers(workers) {}

// The settings are reset first, so nothing survives from an earlier load. On failure error is set
// and settings may be partly filled, so the caller should use them only when this returns true.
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
            // Each listen line adds an address, while a repeated certificate_lifetime_s replaces
            // the earlier value.
            settings.listen.push_back(entry.value);
        } else if (entry.key == "certificate_lifetime_s") {
            // The bounds are one minute and 365 days, 31536000 seconds, which fits the 32-bit
            // field the value is cast to.
            if (!ParseNumber(entry, 60, 365u * 24 * 3600, value, error)) {
                return false;
            }
            settings.certificateLifetime = static_cast<uint32_t>(value);
        } else if (entry.key != "workers" && entry.key != "max_queued_logins" &&
                   entry.key != "password_operations" && entry.key != "password_memory_bytes") {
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

std::unique_ptr<ServiceSession> AuthService::NewSession(const std::string&) {
    return std::make_unique<AuthConnection>(*this);
}

// After the header come a zero status, the block's 16-bit length and the block. The length cast
// needs a block of at most 65535 bytes.
std::vector<uint8_t> AuthService::KeyBlockReply() const {
    WriteBuffer frame(kLengthFieldSize, true);
    MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kKeyBlockReply);
    frame.AppendShort(0);
    const Bytes& block = mKeys.KeyBlock();
    frame.AppendShort(static_cast<uint16_t>(block.size()));
    frame.AppendBytes(block.data(), static_cast<uint32_t>(block.size()));
    return Finish(frame);
}

// Has the layout of a successful login reply up to the counts, so a client can read the status
// first and then find nothing more to parse.
std::vector<uint8_t> AuthService::Refusal(int16_t status) {
    WriteBuffer frame(kLengthFieldSize, true);
    MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kLoginReply);
    frame.AppendShort(static_cast<uint16_t>(status));
    frame.AppendByte(0); // no messages
    frame.AppendByte(0); // no records
    return Finish(frame);
}

// Runs on a worker thread and touches no connection state; everything it decides travels back in
// the outcome. The checks go from the cheap to the expensive: decryption and field checks first,
// then the account lookup, the password hash, the communities and last the login keys.
AuthService::LoginOutcome AuthService::HandleLogin(const LoginRequest& outer) const {
    LoginOutcome outcome;
    // Fills the outcome for any failure and returns a copy of it. Clearing the challenge matters
    // because Apply takes a non-empty one as a login that goes on.
    auto refuse = [&outcome](int16_t status, const char* why) -> LoginOutcome {
        outcome.status = status;
        outcome.detail = Refused(status, why);
        outcome.reply = Refusal(status);
        outcome.closeAfterReply = true;
        outcome.challenge.clear();
        return outcome;
    };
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
    // The plaintext holds the password, so it is wiped before the parse result is looked at; that
    // way the refusal path is covered too.
    sodium_memzero(const_cast<uint8_t*>(plain->GetData()), plain->GetSize());
    if (parsed != 0) {
        return refuse(parsed, "malformed inner block");
    }
    // The inner block repeats the first two bytes of the session key and the block id. If they
    // differ, the inner block does not belong to this outer request, or it did not decrypt to what
    // the client wrote.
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
        return refuse(VYKAPI::WS_AuthServ_UserNotFound, "no such account");
    }
    if (found != Storage::Result::Ok) {
        DaemonMetrics::Process().DatabaseError();
        // The database failed: another server may do better.
        return refuse(VYKAPI::WS_CommServ_Failure, "database");
    }
    std::string password = VYKAPI::Utf16ToUtf8(request.password);
    bool passwordOk = PasswordHasher::Verify(account.passwordHash, password);
    // Wiped before the result is tested, so both the accepted and the refused path leave no
    // password in this string.
    sodium_memzero(password.data(), password.size());
    if (!passwordOk) {
        LoginOutcome refused = refuse(VYKAPI::WS_AuthServ_BadPassword, "password");
        // From here on the account is known, and the log names it by its id and not by the user
        // name.
        refused.detail = "user_id=" + std::to_string(account.userId) + " " + refused.detail;
        return refused;
    }
    // An empty list asks for no particular community and passes. Otherwise one match with the
    // account's own community is enough, even beside unknown names. For an account in A, the
    // request {A, X} passes; {B} with B in the database gives NotInCommunity; {B, X} with X
    // unknown gives BadCommunity.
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
    // Needed when a challenge follows: Apply keeps both for CompleteChallenge.
    outcome.account = account;
    outcome.sessionKey = sessionKey;
    const uint32_t now = Now();
    bool known = std::any_of(
        request.loginKeys.begin(), request.loginKeys.end(),
        [&](const LoginRequest::LoginKey& key) { return KnowsLoginKey(account.userId, key, now); });
    // The password was right, but none of the presented keys is live for this account. The client
    // gets random bytes under the session key; once it has answered, their first 8 bytes serve as
    // a login key that lets later logins skip this step.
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
        outcome.detail =
            "user_id=" + std::to_string(account.userId) + " login challenged: no known login key";
        return outcome;
    }
    outcome.reply = LoginReply(account, sessionKey);
    outcome.detail =
        "user_id=" + std::to_string(account.userId) + " login " + StatusText(VYKAPI::WS_Success);
    return outcome;
}

// The second half of a challenged login. The password and communities are not checked again;
// account is the record HandleLogin found, as the connection kept it.
AuthService::LoginOutcome AuthService::CompleteChallenge(const Account& account,
                                                         const Bytes& sessionKey,
                                                         const Bytes& challenge) const {
    LoginOutcome outcome;
    LoginRequest::LoginKey key;
    std::copy(challenge.begin(), challenge.begin() + 8, key.begin());
    // The key is stored before the reply is built, so it is known by the time the client can use
    // it. With a lifetime of 3600 seconds and a login at time 1000 it expires at 1000 + 3600 + 120
    // = 4720.
    RememberLoginKey(account.userId, key,
                     Now() + mSettings.certificateLifetime + kLoginKeyGraceSeconds);
    outcome.account = account;
    outcome.reply = LoginReply(account, sessionKey);
    outcome.detail = "user_id=" + std::to_string(account.userId) + " login " +
                     StatusText(VYKAPI::WS_Success) + " after a challenge";
    return outcome;
}

// Makes a new key pair for each login and certifies its public half in two forms with the same
// validity. The private half goes only into the part encrypted under the session key, so just the
// client that chose that key can read it.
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
    // The number of records in the encrypted part: the private key and the secret confirmation. It
    // must change when a record is added or dropped.
    secret.AppendByte(2);
    secret.AppendByte(kPrivateKeyRecord);
    secret.AppendShort(static_cast<uint16_t>(privateKey.size()));
    secret.AppendBytes(privateKey.data(), static_cast<uint32_t>(privateKey.size()));
    // Secret confirmation: two bytes the client does not examine (the key's length
    // here), then the session key itself.
    secret.AppendByte(kSecretConfirmRecord);
    // The record length counts the two extra bytes as well. For an 8-byte session key it is 10,
    // followed by the value 8 and the 8 key bytes.
    secret.AppendShort(static_cast<uint16_t>(sessionKey.size() + 2));
    secret.AppendShort(static_cast<uint16_t>(sessionKey.size()));
    secret.AppendBytes(sessionKey.data(), static_cast<uint32_t>(sessionKey.size()));
    VYKAPI::Blowfish blowfish;
    blowfish.setKey(sessionKey);
    VYKAPI::SmartPtr<VYKAPI::ByteBuffer> encrypted =
        blowfish.encrypt(secret.GetData(), secret.GetLength());
    // Both plain copies of the private key are wiped as soon as the encrypted one exists.
    sodium_memzero(secret.GetData(), secret.GetLength());
    sodium_memzero(privateKey.data(), privateKey.size());

    WriteBuffer frame(kLengthFieldSize, true);
    MsgHeader::AppendSmall(frame, MsgHeader::kAuthService, kLoginReply);
    frame.AppendShort(0);
    frame.AppendByte(0); // no messages
    // Counts the two certificate records that follow in the clear. The encrypted part is not
    // included, since it carries its own count inside.
    frame.AppendByte(2);
    frame.AppendByte(kCertificateRecord);
    frame.AppendShort(static_cast<uint16_t>(certificate.size()));
    frame.AppendBytes(certificate.data(), static_cast<uint32_t>(certificate.size()));
    frame.AppendByte(kCertificate2Record);
    frame.AppendShort(static_cast<uint16_t>(certificate2.size()));
    frame.AppendBytes(certificate2.data(), static_cast<uint32_t>(certificate2.size()));
    // Appended without a length field, so it has to stay last: it runs to the end of the frame.
    frame.AppendBytes(encrypted->GetData(), encrypted->GetSize());
    return Finish(frame);
}

bool AuthService::KnowsLoginKey(uint32_t userId, const LoginRequest::LoginKey& key,
                                uint32_t now) const {
    // Logins run on several workers at once, so each look at the table and each change to it takes
    // this lock.
    std::lock_guard<std::mutex> lock(mLoginKeysMutex);
    auto account = mLoginKeys.find(userId);
    if (account == mLoginKeys.end()) {
        return false;
    }
    auto found = account->second.find(key);
    // A key is dead in the second it expires: one that expires at 4720 is known at 4719 and
    // unknown at 4720. RememberLoginKey prunes by the same boundary.
    return found != account->second.end() && found->second > now;
}

void AuthService::RememberLoginKey(uint32_t userId, const LoginRequest::LoginKey& key,
                                   uint32_t expires) const {
    std::lock_guard<std::mutex> lock(mLoginKeysMutex);
    auto& keys = mLoginKeys[userId];
    const uint32_t now = Now();
    // Expired keys go first, so that a live key is evicted below only when live keys alone fill
    // the limit. erase returns the next position, which keeps the iterator valid.
    for (auto it = keys.begin(); it != keys.end();) {
        it = it->second <= now ? keys.erase(it) : std::next(it);
    }
    // Makes room before the insertion, so an account never holds more than the limit. The key with
    // the earliest expiry goes first; a client that still presents it is challenged again.
    while (keys.size() >= kMaxLoginKeysPerAccount) {
        auto oldest = std::min_element(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        });
        keys.erase(oldest);
    }
    keys[key] = expires;
}

} // namespace vykd
