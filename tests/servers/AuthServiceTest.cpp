// The daemon's authentication service over loopback, driven by a small client made of
// the library's own message buffers, ciphers, keys and certificate readers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthPubKeyBlock.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/crypto/Blowfish.h"
#include "VYKAPI/crypto/ElGamal.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/auth/AuthService.h"
#include "servers/auth/PasswordHasher.h"
#include "servers/platform/EventLoop.h"
#include "servers/platform/SecureFile.h"
#include "servers/storage/SqliteStorage.h"

using namespace VYKAPI;
using vykd::Bytes;

namespace {

constexpr uint32_t kLifetime = 600;

// One blocking TCP connection speaking frames with a 4-byte length field.
class Connection {
public:
    // source: the local address to connect from (any when empty).
    explicit Connection(const std::string& address, const std::string& source = {}) {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        if (!source.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, source.c_str(), &local.sin_addr);
            EXPECT_EQ(bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        }
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        size_t colon = address.find(':');
        peer.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr);
        timeval timeout{20, 0};
        setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        EXPECT_EQ(connect(mFd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    }
    ~Connection() { close(mFd); }
    void Send(const WriteBuffer& body) {
        Bytes frame(4);
        uint32_t length = body.GetLength() + 4;
        for (int i = 0; i < 4; ++i) {
            frame[i] = static_cast<uint8_t>(length >> (8 * i));
        }
        frame.insert(frame.end(), body.GetData(), body.GetData() + body.GetLength());
        ASSERT_EQ(send(mFd, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    }
    // The next body; false when the server closed the connection.
    bool Receive(Bytes& body) {
        uint8_t prefix[4];
        if (!ReadAll(prefix, 4)) {
            return false;
        }
        uint32_t length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | uint32_t(prefix[3]) << 24;
        body.resize(length - 4);
        return ReadAll(body.data(), body.size());
    }
    bool IsClosedByServer() {
        uint8_t byte;
        return recv(mFd, &byte, 1, 0) == 0;
    }

private:
    bool ReadAll(uint8_t* out, size_t size) {
        while (size > 0) {
            ssize_t got = recv(mFd, out, size, 0);
            if (got <= 0) {
                return false;
            }
            out += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    }
    int mFd = -1;
};

WriteBuffer& Header(WriteBuffer& body, uint16_t type) {
    MsgHeader::AppendSmall(body, MsgHeader::kAuthService, type);
    return body;
}

struct LoginResult {
    int16_t status = 1;
    bool challenged = false;
    Bytes challenge;
    bool closed = false;
    SmartPtr<AuthCertificate> certificate;
    SmartPtr<Auth2Certificate> certificate2;
    Bytes privateKey;
    Bytes secretConfirm;
    Bytes sessionKey;
};

struct LoginInput {
    std::u16string user = u"alice";
    std::u16string password = u"correct horse";
    std::vector<std::u16string> communities = {u"VYK"};
    std::vector<Bytes> loginKeys;
};

// A real database whose community lookups can be made to fail, as a broken or busy
// database would fail them, while accounts are still found.
class CommunityFailingStorage : public vykd::SqliteStorage {
public:
    bool failCommunityLookups = false;
    Result FindCommunity(const std::string& name, uint32_t& communityId,
                         std::string& error) override {
        if (failCommunityLookups) {
            error = "database is locked";
            return Result::Error;
        }
        return SqliteStorage::FindCommunity(name, communityId, error);
    }
};

class AuthServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = std::filesystem::temp_directory_path() /
                  ("vykd-auth-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        std::string error;
        std::vector<std::string> written;
        std::string keys = (mFolder / "keys").string();
        ASSERT_TRUE(vykd::KeyFolder::Init(keys, false, written, error)) << error;
        ASSERT_TRUE(mKeys.LoadAuth(keys, error)) << error;
        ASSERT_TRUE(mStorage.Open((mFolder / "vykd.db").string(), error)) << error;
        AddAccount("alice", "VYK", "correct horse");
        AddAccount("bob", "OTHER", "bobs password");
        Bytes verifier;
        ASSERT_TRUE(vykd::SecureFile::Read(keys + "/_vykkver.pub", verifier, error));
        ASSERT_TRUE(mVerifier.setPublicKey(verifier.data(), verifier.size()));

        mLogPath = (mFolder / "vykd.log").string();
        ASSERT_TRUE(mLog.Open(mLogPath, error)) << error;
        mWorkers = std::make_unique<vykd::WorkerPool>(2, 64);
        mService = std::make_unique<vykd::AuthService>(mStorage, mKeys, *mWorkers);
        vykd::AuthService::Settings settings;
        settings.certificateLifetime = kLifetime;
        mService->SetSettings(settings);
        mLoop = std::make_unique<vykd::EventLoop>(mLog, vykd::ConnectionLimits{});
        ASSERT_TRUE(mLoop->Listen("127.0.0.1:0", mService.get(), mAddress, error)) << error;
        mThread = std::thread([this] {
            std::string loopError;
            mLoop->Run(loopError);
        });
    }
    void TearDown() override {
        mLoop->Stop();
        mThread.join();
        mWorkers.reset();
        mLoop.reset();
        std::filesystem::remove_all(mFolder);
    }
    void AddAccount(const std::string& name, const std::string& community,
                    const std::string& password) {
        std::string hash, error;
        ASSERT_TRUE(vykd::PasswordHasher(vykd::PasswordHasher::Minimum()).Hash(password, hash));
        vykd::Account account;
        ASSERT_EQ(mStorage.AddAccount(name, community, hash, account, error),
                  vykd::Storage::Result::Ok);
    }
    std::string LogText() {
        std::ifstream file(mLogPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    SmartPtr<AuthPubKeyBlock> FetchKeyBlock(Connection& connection) {
        WriteBuffer request;
        connection.Send(Header(request, vykd::AuthService::kKeyBlockRequest));
        Bytes reply;
        EXPECT_TRUE(connection.Receive(reply));
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        EXPECT_TRUE(MsgHeader::ReadSmall(reader, MsgHeader::kAuthService,
                                         vykd::AuthService::kKeyBlockReply));
        EXPECT_EQ(static_cast<int16_t>(reader.ReadShort()), 0);
        uint16_t length = reader.ReadShort();
        SmartPtr<AuthPubKeyBlock> block =
            MakeRef<AuthPubKeyBlock>(reader.ReadBytes(length), length);
        EXPECT_TRUE(block->Unpack());
        EXPECT_TRUE(block->VerifyWithKey(mVerifier));
        return block;
    }

    // The inner block as the client lays it out.
    static Bytes Inner(const Bytes& sessionKey, uint16_t blockId, const LoginInput& input) {
        WriteBuffer inner;
        inner.AppendBytes(sessionKey.data(), 2);
        inner.AppendShort(blockId);
        inner.AppendLong(14);
        inner.AppendWString(input.user, 2);
        inner.AppendWString(input.password, 2);
        inner.AppendWString(u"", 2);
        inner.AppendByte(0);
        inner.AppendByte(static_cast<uint8_t>(input.communities.size()));
        for (const std::u16string& community : input.communities) {
            inner.AppendWString(community, 2);
        }
        inner.AppendShort(input.loginKeys.empty() ? 0 : 1);
        if (!input.loginKeys.empty()) {
            inner.AppendByte(6);
            inner.AppendShort(static_cast<uint16_t>(1 + 8 * input.loginKeys.size()));
            inner.AppendByte(static_cast<uint8_t>(input.loginKeys.size()));
            for (const Bytes& key : input.loginKeys) {
                inner.AppendBytes(key.data(), 8);
            }
        }
        return Bytes(inner.GetData(), inner.GetData() + inner.GetLength());
    }

    // A complete login request body into request; sessionKey receives its key.
    void LoginRequest(const AuthPubKeyBlock& block, const LoginInput& input, Bytes& sessionKey,
                      WriteBuffer& request) {
        Blowfish blowfish;
        blowfish.createRandomKey(8);
        sessionKey = blowfish.getKey();
        ElGamal serverKey = block.GetKeys()[0];
        auto encryptedKey = serverKey.encrypt(sessionKey.data(), sessionKey.size());
        Bytes inner = Inner(sessionKey, block.GetBlockId(), input);
        auto encryptedInner = blowfish.encrypt(inner.data(), inner.size());
        Header(request, vykd::AuthService::kLoginRequest);
        request.AppendShort(block.GetBlockId());
        request.AppendShort(static_cast<uint16_t>(encryptedKey->GetSize()));
        request.AppendBytes(encryptedKey->GetData(), encryptedKey->GetSize());
        request.AppendShort(static_cast<uint16_t>(encryptedInner->GetSize()));
        request.AppendBytes(encryptedInner->GetData(), encryptedInner->GetSize());
    }

    LoginResult Login(const LoginInput& input) {
        Connection connection(mAddress);
        SmartPtr<AuthPubKeyBlock> block = FetchKeyBlock(connection);
        LoginResult result;
        Blowfish blowfish;
        blowfish.createRandomKey(8);
        result.sessionKey = blowfish.getKey();
        ElGamal serverKey = block->GetKeys()[0];
        auto encryptedKey = serverKey.encrypt(result.sessionKey.data(), result.sessionKey.size());
        Bytes inner = Inner(result.sessionKey, block->GetBlockId(), input);
        auto encryptedInner = blowfish.encrypt(inner.data(), inner.size());
        WriteBuffer request;
        Header(request, vykd::AuthService::kLoginRequest);
        request.AppendShort(block->GetBlockId());
        request.AppendShort(static_cast<uint16_t>(encryptedKey->GetSize()));
        request.AppendBytes(encryptedKey->GetData(), encryptedKey->GetSize());
        request.AppendShort(static_cast<uint16_t>(encryptedInner->GetSize()));
        request.AppendBytes(encryptedInner->GetData(), encryptedInner->GetSize());
        connection.Send(request);

        Bytes reply;
        EXPECT_TRUE(connection.Receive(reply));
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        reader.ReadByte();
        reader.ReadShort();
        uint16_t type = reader.ReadShort();
        if (type == vykd::AuthService::kLoginChallenge) {
            result.challenged = true;
            uint16_t length = reader.ReadShort();
            auto plain = blowfish.decrypt(reader.ReadBytes(length), length);
            EXPECT_TRUE(plain && plain->GetSize() == 16);
            result.challenge.assign(plain->GetData(), plain->GetData() + plain->GetSize());
            uint8_t zero = 0;
            auto answer = blowfish.encrypt(&zero, 1);
            WriteBuffer message;
            Header(message, vykd::AuthService::kChallengeAnswer);
            message.AppendShort(static_cast<uint16_t>(answer->GetSize()));
            message.AppendBytes(answer->GetData(), answer->GetSize());
            connection.Send(message);
            EXPECT_TRUE(connection.Receive(reply));
            reader.Init(reply.data(), static_cast<uint32_t>(reply.size()));
            reader.ReadByte();
            reader.ReadShort();
            type = reader.ReadShort();
        }
        EXPECT_EQ(type, vykd::AuthService::kLoginReply);
        result.status = static_cast<int16_t>(reader.ReadShort());
        if (result.status != 0) {
            result.closed = connection.IsClosedByServer();
            return result;
        }
        for (uint8_t messages = reader.ReadByte(); messages > 0; --messages) {
            reader.ReadBytes(reader.ReadShort());
        }
        for (uint8_t records = reader.ReadByte(); records > 0; --records) {
            uint8_t kind = reader.ReadByte();
            uint16_t length = reader.ReadShort();
            const uint8_t* bytes = reader.ReadBytes(length);
            if (kind == 1) {
                result.certificate = new AuthCertificate(bytes, length);
                EXPECT_TRUE(result.certificate->Unpack());
                EXPECT_TRUE(block->VerifyCertificate(result.certificate.get()));
            } else if (kind == 6) {
                result.certificate2 = new Auth2Certificate(bytes, length);
                EXPECT_TRUE(result.certificate2->Unpack());
                EXPECT_TRUE(block->VerifyCertificate(result.certificate2.get()));
            }
        }
        auto secret = blowfish.decrypt(reader.GetCurrent(), reader.BytesLeft());
        EXPECT_TRUE(secret);
        if (secret) {
            ReadBuffer records(*secret);
            for (uint8_t count = records.ReadByte(); count > 0; --count) {
                uint8_t kind = records.ReadByte();
                uint16_t length = records.ReadShort();
                const uint8_t* bytes = records.ReadBytes(length);
                (kind == 2 ? result.privateKey : result.secretConfirm)
                    .assign(bytes, bytes + length);
            }
        }
        return result;
    }

    std::filesystem::path mFolder;
    std::string mLogPath;
    vykd::Log mLog;
    vykd::KeyFolder mKeys;
    CommunityFailingStorage mStorage;
    ElGamal mVerifier;
    std::unique_ptr<vykd::WorkerPool> mWorkers;
    std::unique_ptr<vykd::AuthService> mService;
    std::unique_ptr<vykd::EventLoop> mLoop;
    std::string mAddress;
    std::thread mThread;
};

TEST_F(AuthServiceTest, FirstLoginIsChallengedAndItsKeySparesTheNext) {
    LoginResult first = Login({});
    ASSERT_EQ(first.status, 0);
    EXPECT_TRUE(first.challenged);
    ASSERT_TRUE(first.certificate && first.certificate2);
    vykd::Account alice;
    std::string error;
    ASSERT_EQ(mStorage.FindAccount("alice", alice, error), vykd::Storage::Result::Ok);
    EXPECT_EQ(first.certificate->GetUserId(), alice.userId);
    EXPECT_EQ(first.certificate->GetCommunityId(), alice.communityId);
    EXPECT_EQ(first.certificate->GetExpireTime() - first.certificate->GetIssueTime(), kLifetime);
    EXPECT_EQ(first.certificate2->GetUserName(), u"alice");
    EXPECT_EQ(first.certificate2->GetCommunities().count(alice.communityId), 1u);
    EXPECT_TRUE(first.certificate->CheckAccess(alice.userId, alice.communityId, 1));

    // The delivered private key belongs to the certified public key.
    ElGamal privateKey;
    ASSERT_TRUE(privateKey.setPrivateKey(first.privateKey.data(), first.privateKey.size()));
    ElGamal certified = first.certificate->GetPublicKey();
    const uint8_t probe[] = {1, 2, 3, 4, 5};
    auto cipher = certified.encrypt(probe, sizeof probe);
    auto plain = privateKey.decrypt(cipher->GetData(), cipher->GetSize());
    ASSERT_TRUE(plain);
    EXPECT_EQ(Bytes(plain->GetData(), plain->GetData() + plain->GetSize()),
              Bytes(probe, probe + sizeof probe));
    // Secret confirmation: two bytes, then the session key.
    ASSERT_EQ(first.secretConfirm.size(), first.sessionKey.size() + 2);
    EXPECT_EQ(Bytes(first.secretConfirm.begin() + 2, first.secretConfirm.end()), first.sessionKey);

    LoginInput again;
    again.loginKeys = {Bytes(first.challenge.begin(), first.challenge.begin() + 8)};
    LoginResult second = Login(again);
    EXPECT_EQ(second.status, 0);
    EXPECT_FALSE(second.challenged);
    // A key the service never handed out does not spare the challenge.
    LoginInput foreign;
    foreign.loginKeys = {Bytes(8, 0x42)};
    EXPECT_TRUE(Login(foreign).challenged);
    // Keys are the account's own: bob cannot use alice's.
    LoginInput bob;
    bob.user = u"bob";
    bob.password = u"bobs password";
    bob.communities = {u"OTHER"};
    bob.loginKeys = again.loginKeys;
    EXPECT_TRUE(Login(bob).challenged);
}

TEST_F(AuthServiceTest, VerdictsOfTheAuthenticationBandCloseTheConnection) {
    struct Case {
        const char* what;
        LoginInput input;
        int16_t status;
    } cases[] = {
        {"wrong password", {u"alice", u"wrong", {u"VYK"}, {}}, WS_AuthServ_BadPassword},
        {"unknown user", {u"nobody", u"x", {u"VYK"}, {}}, WS_AuthServ_UserNotFound},
        {"unknown community",
         {u"alice", u"correct horse", {u"NOPE"}, {}},
         WS_AuthServ_BadCommunity},
        {"another community",
         {u"alice", u"correct horse", {u"OTHER"}, {}},
         WS_AuthServ_NotInCommunity},
        {"empty user name", {u"", u"x", {u"VYK"}, {}}, WS_AuthServ_InvalidUserName},
        {"user name of 30000 units",
         {std::u16string(30000, u'n'), u"x", {u"VYK"}, {}},
         WS_AuthServ_InvalidUserName},
        // 65535 units do not fit the inner block's 16-bit length: the request that
        // arrives is malformed.
        {"user name of 65535 units",
         {std::u16string(65535, u'n'), u"x", {u"VYK"}, {}},
         WS_CommServ_InvalidMessage},
    };
    for (const Case& c : cases) {
        LoginResult result = Login(c.input);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(result.closed) << c.what;
        EXPECT_FALSE(result.challenged) << c.what;
    }
    // Names asked for and passwords tried are never logged.
    std::string log = LogText();
    for (const char* secret : {"alice", "nobody", "wrong", "correct horse", "nnnnnnnn"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    }
    EXPECT_NE(log.find("WS_AuthServ_BadPassword"), std::string::npos) << log;
}

TEST_F(AuthServiceTest, AFailedCommunityLookupIsADatabaseFailureNotAVerdict) {
    mStorage.failCommunityLookups = true;
    LoginResult failed = Login({u"alice", u"correct horse", {u"NOPE"}, {}});
    EXPECT_EQ(failed.status, WS_CommServ_Failure);
    EXPECT_FALSE(failed.challenged);
    // The account's own community needs no lookup: that login still goes on.
    EXPECT_TRUE(Login({u"alice", u"correct horse", {u"VYK"}, {}}).challenged);
    mStorage.failCommunityLookups = false;
    EXPECT_EQ(Login({u"alice", u"correct horse", {u"NOPE"}, {}}).status, WS_AuthServ_BadCommunity);
}

TEST_F(AuthServiceTest, MalformedRequestsAreRefusedAndCloseOnlyTheirConnection) {
    Connection bystander(mAddress);
    SmartPtr<AuthPubKeyBlock> block = FetchKeyBlock(bystander);
    Blowfish blowfish;
    blowfish.createRandomKey(8);
    Bytes sessionKey = blowfish.getKey();
    ElGamal serverKey = block->GetKeys()[0];
    auto encryptedKey = serverKey.encrypt(sessionKey.data(), sessionKey.size());
    Bytes inner = Inner(sessionKey, block->GetBlockId(), LoginInput{});
    auto encryptedInner = blowfish.encrypt(inner.data(), inner.size());

    auto request = [&](uint16_t blockId, size_t keyBytes, size_t innerBytes,
                       const uint8_t* innerData) {
        auto body = std::make_unique<WriteBuffer>();
        Header(*body, vykd::AuthService::kLoginRequest);
        body->AppendShort(blockId);
        body->AppendShort(static_cast<uint16_t>(keyBytes));
        body->AppendBytes(encryptedKey->GetData(), static_cast<uint32_t>(keyBytes));
        body->AppendShort(static_cast<uint16_t>(innerBytes));
        body->AppendBytes(innerData, static_cast<uint32_t>(innerBytes));
        return body;
    };
    const size_t keySize = encryptedKey->GetSize();
    const size_t innerSize = encryptedInner->GetSize();
    Bytes garbage(innerSize, 0x77);
    struct Case {
        const char* what;
        std::unique_ptr<WriteBuffer> body;
        int16_t status;
    };
    std::vector<Case> cases;
    {
        auto truncated = std::make_unique<WriteBuffer>();
        Header(*truncated, vykd::AuthService::kLoginRequest);
        truncated->AppendByte(block->GetBlockId() & 0xFF);
        cases.push_back({"truncated", std::move(truncated), WS_CommServ_InvalidMessage});
    }
    cases.push_back(
        {"session key ciphertext one byte short",
         request(block->GetBlockId(), keySize - 1, innerSize, encryptedInner->GetData()),
         WS_CommServ_DecryptionFailed});
    cases.push_back(
        {"inner ciphertext not a multiple of 8",
         request(block->GetBlockId(), keySize, innerSize - 3, encryptedInner->GetData()),
         WS_CommServ_DecryptionFailed});
    cases.push_back({"inner block under another key",
                     request(block->GetBlockId(), keySize, innerSize, garbage.data()),
                     WS_CommServ_DecryptionFailed});
    cases.push_back(
        {"another block id",
         request(block->GetBlockId() + 1, keySize, innerSize, encryptedInner->GetData()),
         WS_AuthServ_BadPubKeyBlock});
    for (Case& c : cases) {
        Connection connection(mAddress);
        connection.Send(*c.body);
        Bytes reply;
        ASSERT_TRUE(connection.Receive(reply)) << c.what;
        ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
        EXPECT_TRUE(
            MsgHeader::ReadSmall(reader, MsgHeader::kAuthService, vykd::AuthService::kLoginReply))
            << c.what;
        EXPECT_EQ(static_cast<int16_t>(reader.ReadShort()), c.status) << c.what;
        EXPECT_TRUE(connection.IsClosedByServer()) << c.what;
    }
    // An answer without a challenge, and a header of another service.
    {
        Connection connection(mAddress);
        WriteBuffer answer;
        Header(answer, vykd::AuthService::kChallengeAnswer);
        answer.AppendShort(0);
        connection.Send(answer);
        Bytes reply;
        ASSERT_TRUE(connection.Receive(reply));
        EXPECT_TRUE(connection.IsClosedByServer());
        Connection other(mAddress);
        WriteBuffer directory;
        MsgHeader::AppendSmall(directory, MsgHeader::kDirectoryService, 113);
        other.Send(directory);
        EXPECT_FALSE(other.Receive(reply));
    }
    // The connection opened first is still served.
    SmartPtr<AuthPubKeyBlock> again = FetchKeyBlock(bystander);
    EXPECT_EQ(again->GetBlockId(), block->GetBlockId());
}

// Both workers held by jobs that wait for the test: what the loop still does alone.
class BusyWorkers {
public:
    explicit BusyWorkers(vykd::WorkerPool& pool) : mRelease(mPromise.get_future().share()) {
        for (size_t i = 0; i < pool.ThreadCount(); ++i) {
            std::shared_future<void> release = mRelease;
            EXPECT_TRUE(pool.Submit([this, release] {
                ++mStarted;
                release.wait();
            }));
        }
        // Held only once every worker runs one: the queue is then empty.
        while (mStarted.load() < static_cast<int>(pool.ThreadCount())) {
            std::this_thread::yield();
        }
    }
    ~BusyWorkers() { Release(); }
    void Release() {
        if (!mReleased) {
            mReleased = true;
            mPromise.set_value();
        }
    }

private:
    std::promise<void> mPromise;
    std::shared_future<void> mRelease;
    std::atomic<int> mStarted{0};
    bool mReleased = false;
};

TEST_F(AuthServiceTest, TheLoopServesOthersWhileALoginWaitsForAWorker) {
    BusyWorkers busy(*mWorkers);
    // A login whose work cannot start yet...
    LoginResult result;
    std::thread login([&] { result = Login({}); });
    // ...does not hold up other clients: the loop answers them at once.
    for (int i = 0; i < 3; ++i) {
        Connection other(mAddress);
        SmartPtr<AuthPubKeyBlock> block = FetchKeyBlock(other);
        EXPECT_TRUE(block->IsValid());
    }
    busy.Release();
    login.join();
    EXPECT_EQ(result.status, 0);
}

TEST_F(AuthServiceTest, ALoginBeyondTheWorkersQueueIsToldToTryAnotherServer) {
    BusyWorkers busy(*mWorkers);
    // Fill the queue behind the busy workers.
    while (mWorkers->Submit([] {})) {
    }
    LoginResult refused = Login({});
    EXPECT_EQ(refused.status, WS_CommServ_Failure);
    EXPECT_TRUE(refused.closed);
    busy.Release();
}

} // namespace

TEST_F(AuthServiceTest, OneAddressGetsAFewLoginsInProgressAndTheNextIsAnsweredAtOnce) {
    vykd::AuthService::Settings settings = mService->GetSettings();
    settings.maxLoginsPerAddress = 3;
    mService->SetSettings(settings);
    Connection keys(mAddress);
    SmartPtr<AuthPubKeyBlock> block = FetchKeyBlock(keys);
    BusyWorkers busy(*mWorkers);
    Bytes sessionKey;
    WriteBuffer request;
    LoginRequest(*block, {}, sessionKey, request);
    // Three logins of 127.0.0.2 wait for a worker; its fourth is told to try another
    // server at once, while 127.0.0.1 still gets its place in the queue.
    std::vector<std::unique_ptr<Connection>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<Connection>(mAddress, "127.0.0.2"));
        waiting.back()->Send(request);
    }
    Connection refused(mAddress, "127.0.0.2");
    refused.Send(request);
    Bytes reply;
    ASSERT_TRUE(refused.Receive(reply));
    ReadBuffer reader(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_TRUE(
        MsgHeader::ReadSmall(reader, MsgHeader::kAuthService, vykd::AuthService::kLoginReply));
    EXPECT_EQ(static_cast<int16_t>(reader.ReadShort()), WS_CommServ_Failure);
    Connection other(mAddress, "127.0.0.1");
    other.Send(request);
    // A waiting client that leaves holds up nobody; once answered, the address has its
    // places back.
    waiting.pop_back();
    busy.Release();
    for (auto& connection : waiting) {
        ASSERT_TRUE(connection->Receive(reply));
        EXPECT_EQ(reply[3], vykd::AuthService::kLoginChallenge);
    }
    ASSERT_TRUE(other.Receive(reply));
    EXPECT_EQ(reply[3], vykd::AuthService::kLoginChallenge);
    Connection again(mAddress, "127.0.0.2");
    again.Send(request);
    ASSERT_TRUE(again.Receive(reply));
    EXPECT_EQ(reply[3], vykd::AuthService::kLoginChallenge);
    EXPECT_NE(LogText().find("too many logins in progress"), std::string::npos) << LogText();
}
