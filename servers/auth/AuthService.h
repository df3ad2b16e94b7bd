#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/LoginProtocol.h"
#include "servers/auth/LoginAdmission.h"
#include "servers/auth/LoginRequest.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/config/Config.h"
#include "servers/keys/KeyFolder.h"
#include "servers/loop/Service.h"
#include "servers/loop/WorkerPool.h"
#include "servers/storage/Storage.h"

namespace vykd {

// The authentication service (service type 12): hands out the servers' public-key
// block and logs accounts in. A login decrypts the session key with the block's
// private key, checks the request field by field and the password against the
// account's argon2id hash, challenges a client that presents no login key this
// service gave the account, and answers with both certificate forms of a freshly
// generated user key, signed with the block key, the private key and the secret
// confirmation encrypted under the session key. The expensive steps run on the
// worker pool; the event loop only moves bytes.
class AuthService : public Service {
public:
    static constexpr uint8_t kLengthFieldSize = 4;
    // Certificates live this long unless the configuration says otherwise.
    static constexpr uint32_t kDefaultCertificateLifetime = 4 * 3600;
    // Every account has this trust level in its community.
    static constexpr uint16_t kUserTrustLevel = 1;
    // Login keys a single account may have registered; the oldest goes first.
    static constexpr size_t kMaxLoginKeysPerAccount = 255;
    // Keys of a login request looked up (the client sends its newest first).
    static constexpr size_t kLoginKeysLookedUp = 16;

    // The login protocol's message types and reply records are the library's, shared with
    // the client, so the two ends cannot drift apart.
    static constexpr uint16_t kKeyBlockRequest = VYKAPI::LoginProtocol::kKeyBlockRequest;
    static constexpr uint16_t kKeyBlockReply = VYKAPI::LoginProtocol::kKeyBlockReply;
    static constexpr uint16_t kLoginRequest = VYKAPI::LoginProtocol::kLoginRequest;
    static constexpr uint16_t kLoginChallenge = VYKAPI::LoginProtocol::kLoginChallenge;
    static constexpr uint16_t kChallengeAnswer = VYKAPI::LoginProtocol::kChallengeAnswer;
    static constexpr uint16_t kLoginReply = VYKAPI::LoginProtocol::kLoginReply;
    static constexpr uint8_t kCertificateRecord = VYKAPI::LoginProtocol::kCertificateRecord;
    static constexpr uint8_t kPrivateKeyRecord = VYKAPI::LoginProtocol::kPrivateKeyRecord;
    static constexpr uint8_t kSecretConfirmRecord = VYKAPI::LoginProtocol::kSecretConfirmRecord;
    static constexpr uint8_t kCertificate2Record = VYKAPI::LoginProtocol::kCertificate2Record;

    // The answer to a login refused by the failed-login throttle: the authentication
    // band's own failure code, a verdict that ends the client's login (another server
    // shares the counts, so trying one would not help).
    static constexpr int16_t kThrottledStatus = VYKAPI::WS_AuthServ_FailureStart;

    struct Settings {
        std::vector<std::string> listen;
        uint32_t certificateLifetime = kDefaultCertificateLifetime;
        // Logins in progress (waiting for a worker or worked on) from one client
        // address, and from all together; more are told to try another server.
        uint32_t maxLoginsPerAddress = 8;
        uint32_t maxLogins = 1024;
        // The failed-login throttle: an account (an address) with this many failed
        // logins in one window is refused without a password check until the window,
        // which begins with its first failure, has passed. 0 turns a count off.
        uint32_t throttleAccountFailures = 5;
        uint32_t throttleAddressFailures = 20;
        uint32_t throttleWindowSeconds = 300;
        // The cost of new hashes; a login whose stored hash has another cost stores a
        // new one (set by the daemon from password_operations and password_memory_bytes).
        PasswordHasher::Cost passwordCost = PasswordHasher::Interactive();
    };

    AuthService(Storage& storage, const KeyFolder& keys, WorkerPool& workers);

    // Reads "[auth]"; false with a message naming the line.
    static bool LoadSettings(const Config& config, Settings& settings, std::string& error);
    void SetSettings(const Settings& settings);
    const Settings& GetSettings() const { return mSettings; }

    const char* Name() const override { return "auth"; }
    uint8_t LengthFieldSize() const override { return kLengthFieldSize; }
    std::unique_ptr<ServiceSession> NewSession(const std::string& peer) override;

    // The worker side of a login: everything after the plain outer part was read.
    struct LoginOutcome {
        int16_t status = 0;
        std::string detail;         // for the log: never a user name or a password
        Bytes sessionKey;           // set once the session key decrypted
        Account account;            // set once the account is known
        Bytes challenge;            // 16 bytes when a challenge is to be sent
        std::vector<uint8_t> reply; // the frame to send (challenge or login reply)
        bool closeAfterReply = false;
        bool abandoned = false; // the client left before the password check: no answer
    };
    // clientAddress ("a.b.c.d", empty for none) is what the address throttle counts;
    // channel (optional) says whether the client is still there.
    LoginOutcome HandleLogin(const LoginRequest& outer, const std::string& clientAddress = {},
                             const ConnectionChannel* channel = nullptr) const;
    // After a correct challenge answer: records the key and builds the login reply.
    LoginOutcome CompleteChallenge(const Account& account, const Bytes& sessionKey,
                                   const Bytes& challenge) const;

    // Frames of this service.
    std::vector<uint8_t> KeyBlockReply() const;
    static std::vector<uint8_t> Refusal(int16_t status);

    bool KnowsLoginKey(uint32_t userId, const LoginRequest::LoginKey& key, uint32_t now) const;
    const KeyFolder& GetKeys() const { return mKeys; }
    WorkerPool& Workers() const { return mWorkers; }
    LoginAdmission& Admission() const { return mAdmission; }

private:
    std::vector<uint8_t> LoginReply(const Account& account, const Bytes& sessionKey) const;
    void RememberLoginKey(uint32_t userId, const LoginRequest::LoginKey& key,
                          uint32_t expires) const;
    enum class Throttle { Open, Closed, DatabaseFailed };
    // Whether the subject has as many failures in its window as the limit allows;
    // failures receives its count.
    Throttle CheckThrottle(const std::string& subject, uint32_t limit, int64_t now,
                           uint32_t& failures) const;
    void CountFailure(const std::string& subject, uint32_t limit, int64_t now) const;

    Storage& mStorage;
    const KeyFolder& mKeys;
    WorkerPool& mWorkers;
    Settings mSettings;
    mutable LoginAdmission mAdmission{8, 1024};
    mutable std::atomic<int64_t> mLastThrottlePurge{0};
};

} // namespace vykd
