// The authentication service's reading of login requests. The first input byte picks
// the part: 0 feeds the rest as the plain outer request; anything else feeds it as
// the inner block, which the harness encrypts under a fixed session key so that the
// whole server path runs: decryption, field checks, the account lookup in a real
// (in-memory) database, the password check and, for a request that gets that far,
// the challenge or the signed reply. Every reply must be a frame the client can read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/auth/AuthService.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/storage/SqliteStorage.h"

namespace {

struct Fixture {
    vykd::KeyFolder keys;
    vykd::SqliteStorage storage;
    vykd::WorkerPool workers{1, 1};
    std::unique_ptr<vykd::AuthService> service;
    vykd::Bytes sessionKey;
    vykd::Bytes encryptedKey;

    Fixture() {
        std::string folder = (std::filesystem::temp_directory_path() /
                              ("vykd-fuzz-login-" + std::to_string(getpid())))
                                 .string();
        std::filesystem::remove_all(folder);
        std::vector<std::string> written;
        std::string error;
        std::string hash;
        vykd::Account account;
        if (!vykd::KeyFolder::Init(folder, false, written, error) ||
            !keys.LoadAuth(folder, error) || !storage.Open(":memory:", error) ||
            !vykd::PasswordHasher(vykd::PasswordHasher::Minimum()).Hash("pw", hash) ||
            storage.AddAccount("alice", "VYK", hash, account, error) != vykd::Storage::Result::Ok) {
            std::abort();
        }
        std::filesystem::remove_all(folder);
        service = std::make_unique<vykd::AuthService>(storage, keys, workers);
        // The account's own cost: a login that finds the password keeps its hash cheap.
        vykd::AuthService::Settings settings;
        settings.passwordCost = vykd::PasswordHasher::Minimum();
        service->SetSettings(settings);
        sessionKey = {1, 2, 3, 4, 5, 6, 7, 8};
        vykd::Bytes publicKey = keys.AuthKey().PublicDer();
        VYKAPI::ElGamal key(publicKey.data(), publicKey.size(), false);
        auto cipher = key.encrypt(sessionKey.data(), sessionKey.size());
        encryptedKey.assign(cipher->GetData(), cipher->GetData() + cipher->GetSize());
    }
};

Fixture& Get() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

void CheckReply(const std::vector<uint8_t>& frame) {
    if (frame.size() < 4 + VYKAPI::MsgHeader::kSmallHeaderSize) {
        std::abort();
    }
    try {
        VYKAPI::ReadBuffer reader(frame.data() + 4, static_cast<uint32_t>(frame.size() - 4));
        if (reader.ReadByte() != VYKAPI::MsgHeader::kSmallHeaderType ||
            reader.ReadShort() != VYKAPI::MsgHeader::kAuthService) {
            std::abort();
        }
        uint16_t type = reader.ReadShort();
        if (type == vykd::AuthService::kLoginReply) {
            reader.ReadShort();
        } else if (type == vykd::AuthService::kLoginChallenge) {
            reader.ReadBytes(reader.ReadShort());
        } else {
            std::abort();
        }
    } catch (const VYKAPI::ReadBufferException&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Fixture& fixture = Get();
    vykd::LoginRequest request;
    if (data[0] == 0) {
        request.ParseOuter(data + 1, size - 1);
        return 0;
    }
    VYKAPI::Blowfish blowfish;
    blowfish.setKey(fixture.sessionKey);
    auto inner = blowfish.encrypt(data + 1, size - 1);
    request.blockId = fixture.keys.BlockId();
    request.encryptedSessionKey = fixture.encryptedKey;
    request.encryptedInner.assign(inner->GetData(), inner->GetData() + inner->GetSize());
    vykd::AuthService::LoginOutcome outcome = fixture.service->HandleLogin(request);
    CheckReply(outcome.reply);
    if (outcome.detail.find("alice") != std::string::npos) {
        std::abort(); // a user name in the log
    }
    return 0;
}
