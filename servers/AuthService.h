#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VYKAPI/protocol/LoginProtocol.h"
#include "servers/Config.h"
#include "servers/KeyFolder.h"
#include "servers/LoginRequest.h"
#include "servers/Service.h"
#include "servers/Storage.h"
#include "servers/WorkerPool.h"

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

    struct Settings {
        std::vector<std::string> listen;
        uint32_t certificateLifetime = kDefaultCertificateLifetime;
    };

    AuthService(Storage& storage, const KeyFolder& keys, WorkerPool& workers);

    // Reads "[auth]"; false with a message naming the line.
    static bool LoadSettings(const Config& config, Settings& settings, std::string& error);
    void SetSettings(const Settings& settings) { mSettings = settings; }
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
    };
    LoginOutcome HandleLogin(const LoginRequest& outer) const;
    // After a correct challenge answer: records the key and builds the login reply.
    LoginOutcome CompleteChallenge(const Account& account, const Bytes& sessionKey,
                                   const Bytes& challenge) const;

    // Frames of this service.
    std::vector<uint8_t> KeyBlockReply() const;
    static std::vector<uint8_t> Refusal(int16_t status);

    bool KnowsLoginKey(uint32_t userId, const LoginRequest::LoginKey& key, uint32_t now) const;
    const KeyFolder& GetKeys() const { return mKeys; }
    WorkerPool& Workers() const { return mWorkers; }

private:
    std::vector<uint8_t> LoginReply(const Account& account, const Bytes& sessionKey) const;
    void RememberLoginKey(uint32_t userId, const LoginRequest::LoginKey& key,
                          uint32_t expires) const;

    Storage& mStorage;
    const KeyFolder& mKeys;
    WorkerPool& mWorkers;
    Settings mSettings;
    // Keys handed out in challenges that the account then answered, with the time
    // until which they spare the account a challenge. Kept in memory: after a restart
    // a client is challenged once more, which costs it one message.
    mutable std::mutex mLoginKeysMutex;
    mutable std::map<uint32_t, std::map<LoginRequest::LoginKey, uint32_t>> mLoginKeys;
};

} // namespace vykd
