// The library's database-proxy client (DBProxyOp with its peer authentication and
// encrypted sessions) against the daemon's database proxy, both in-process: the
// daemon's event loop and workers on threads of their own, real loopback sockets,
// a real SQLite file. Certificates come from the independent GMP signer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/Auth2Certificate.h"
#include "VYKAPI/auth/AuthCertificate.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/AuthPeerData.h"
#include "VYKAPI/core/SignalCompletion.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "servers/loop/Log.h"
#include "servers/loop/WorkerPool.h"
#include "servers/platform/EventLoop.h"
#include "servers/proxy/DBProxyService.h"
#include "servers/storage/SqliteStorage.h"
#include "tests/servers/TestPki.h"
#include "tests/support/SanitizerBuild.h"

using namespace VYKAPI;
using testpki::Bytes;

namespace {

// The parameter chooses how Run executes an operation: false blocks, true runs it asynchronously.
// Each test gets its own database, log and daemon.
class LibraryProxyLoopback : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The name of a parameterized test contains a slash, as in "Name/Async", which would not
        // work inside a file name. Its hash gives plain digits, and the process id keeps test
        // processes running side by side apart.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string base = ::testing::TempDir() + "proxy-loopback-" + std::to_string(getpid()) +
                           "-" + std::to_string(std::hash<std::string>{}(name));
        mDbPath = base + ".db";
        mLogPath = base + ".log";
        // A database left behind under the same name would already contain the account that is
        // added below.
        std::remove(mDbPath.c_str());
        std::string error;
        ASSERT_TRUE(mStorage.Open(mDbPath, error)) << error;
        vykd::Account added;
        // The password hash is only a filler: no test here logs in by password, because LoggedIn
        // builds the result of a login directly.
        ASSERT_EQ(mStorage.AddAccount("alice", "players", "$argon2id$unused", added, error),
                  vykd::Storage::Result::Ok);
        mUserId = added.userId;
        ASSERT_EQ(mStorage.SetKadrel4Record(mUserId, mKadrel4, error), vykd::Storage::Result::Ok);
        mIdentity = mPki.Identity();
        ASSERT_TRUE(mLog.Open(mLogPath, error)) << error;
        // The daemon's clock counts milliseconds and starts at the real time, since the
        // certificates are dated by the real time too. Tests move it forward by adding to it.
        mClockMs.store(static_cast<uint64_t>(testpki::Now()) * 1000);
        StartDaemon();
        mCore = std::make_unique<VYKAPICore>(true, true, true, &CreateSocketThread);
        mCore->Startup();
        mServers = new ServerContext(false);
        ASSERT_TRUE(mServers->AddAddress(NetAddress(mAddress)));
    }

    // The pool comes first because the service is built on it, and the service comes before the
    // loop that listens for it. The clock is set before the thread starts, so no request is served
    // with another one.
    void StartDaemon() {
        mWorkers = std::make_unique<vykd::WorkerPool>(4, 1024);
        mService = std::make_unique<vykd::DBProxyService>(mStorage, mIdentity, *mWorkers,
                                                          vykd::DBProxyService::Settings{});
        mService->SetClock([this] { return mClockMs.load(); });
        mLoop = std::make_unique<vykd::EventLoop>(mLog, vykd::ConnectionLimits{});
        std::string error;
        ASSERT_TRUE(mLoop->Listen("127.0.0.1:0", mService.get(), mAddress, error)) << error;
        mThread = std::thread([this] {
            std::string loopError;
            mLoop->Run(loopError);
        });
    }

    // The client goes first, then the loop is stopped and its thread joined, so no new request can
    // arrive. The pool is dropped before the loop and the service its work belongs to, and storage
    // is closed once nothing above it is left.
    void TearDown() override {
        mCore.reset();
        mLoop->Stop();
        mThread.join();
        mWorkers.reset();
        mLoop.reset();
        mService.reset();
        mStorage.Close();
        std::remove(mDbPath.c_str());
        std::remove(mLogPath.c_str());
    }

    // A context holding what a login of alice would have delivered.
    SmartPtr<AuthContext> LoggedIn() {
        // The two certificates name the same user and key and differ in form: the first is read by
        // AuthCertificate, the second by Auth2Certificate. Both last 3600 s, well beyond the
        // roughly 500 s by which a test here moves the daemon's clock.
        Bytes first =
            mPki.Certificate(false, mUserId, mPki.user, testpki::Now() + 3600, mPki.authServer);
        Bytes second =
            mPki.Certificate(true, mUserId, mPki.user, testpki::Now() + 3600, mPki.authServer);
        SmartPtr<AuthCertificate> certificate =
            MakeRef<AuthCertificate>(first.data(), static_cast<uint32_t>(first.size()));
        SmartPtr<Auth2Certificate> certificate2 =
            MakeRef<Auth2Certificate>(second.data(), static_cast<uint32_t>(second.size()));
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a pointer.
        EXPECT_TRUE(certificate->Unpack());
        EXPECT_TRUE(certificate2->Unpack());
        SmartPtr<AuthPubKeyBlock> block = MakeRef<AuthPubKeyBlock>(
            mPki.keyBlock.data(), static_cast<uint32_t>(mPki.keyBlock.size()));
        EXPECT_TRUE(block->Unpack());
        // The private key crosses from the test signer to the library in encoded form, so the two
        // need not share a key type.
        Bytes privateDer = oracle::EncodeKey(mPki.user, true);
        ElGamal privateKey(privateDer.data(), privateDer.size(), true);
        SmartPtr<AuthContext> context = MakeRef<AuthContext>();
        context->SetPeerData(new AuthPeerData(certificate, block, privateKey, 0, certificate2));
        return context;
    }

    // Both modes end in the operation's own status, so the test bodies need not know which one is
    // running.
    StatusCode Run(DBProxyOp* op) {
        if (!GetParam()) {
            op->RunBlock(30000);
            return op->GetStatus();
        }
        auto done = MakeRef<SignalCompletion>();
        op->SetCompletion(done);
        op->RunAsync(30000);
        // A failure limit only.
        EXPECT_TRUE(done->Wait(60000));
        op->SetCompletion(nullptr);
        return op->GetStatus();
    }

    // The sub type selects the action: the tests use 5 to fetch the stored record and 7 to
    // transfer one. Request data is set only when there is some, so a fetch goes out without a
    // buffer.
    SmartPtr<DBProxyOp> Op(AuthContext* context, int authType, uint16_t subType,
                           const Bytes& data = {}) {
        SmartPtr<DBProxyOp> op = MakeRef<DBProxyOp>(mServers);
        op->SetAuthContext(context);
        op->SetAuthType(authType);
        op->SetMessageType(1005);
        op->SetSubType(subType);
        if (!data.empty()) {
            op->SetRequestData(new ByteBuffer(data.data(), static_cast<uint32_t>(data.size())));
        }
        return op;
    }

    // A reply without data becomes an empty vector, so a comparison fails in the normal way and no
    // null pointer is followed.
    static Bytes DataOf(const DBProxyOp* op) {
        SmartPtr<ByteBuffer> data = op->GetReplyData();
        return data ? Bytes(data->GetData(), data->GetData() + data->GetSize()) : Bytes{};
    }

    // The file is read afresh on each call, while the daemon still has it open.
    std::string LogText() {
        std::ifstream in(mLogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testpki::TestPki& mPki = testpki::Shared();
    vykd::ProxyIdentity mIdentity;
    std::string mDbPath;
    std::string mLogPath;
    vykd::SqliteStorage mStorage;
    uint32_t mUserId = 0;
    // The zero in the middle would expose code that treats the record as a C string and cuts it
    // short.
    Bytes mKadrel4 = {'K', 'A', 'D', 0, 4, 200, 1, 2, 3};
    // Atomic because the test thread advances it while the daemon's threads may be reading it.
    std::atomic<uint64_t> mClockMs{0};
    vykd::Log mLog;
    std::unique_ptr<vykd::WorkerPool> mWorkers;
    std::unique_ptr<vykd::DBProxyService> mService;
    std::unique_ptr<vykd::EventLoop> mLoop;
    std::string mAddress;
    std::thread mThread;
    std::unique_ptr<VYKAPICore> mCore;
    ServerContextPtr mServers;
};

} // namespace

TEST_P(LibraryProxyLoopback, TransferOnceThenRefusedInBothAuthTypes) {
    for (int authType : {2, 1}) {
        SCOPED_TRACE("auth type " + std::to_string(authType));
        std::string error;
        // Without the reset, the second pass of the loop would be refused, since the first one has
        // already transferred this account.
        ASSERT_EQ(mStorage.ResetTransfer(mUserId, error), vykd::Storage::Result::Ok);
        SmartPtr<AuthContext> context = LoggedIn();
        SmartPtr<DBProxyOp> fetch = Op(context, authType, 5);
        ASSERT_EQ(Run(fetch), WS_Success) << StatusToString(fetch->GetStatus());
        EXPECT_EQ(DataOf(fetch), mKadrel4);
        EXPECT_EQ(fetch->GetReplySubType(), 5);

        SmartPtr<DBProxyOp> copy = Op(context, authType, 7, DataOf(fetch));
        ASSERT_EQ(Run(copy), WS_Success) << StatusToString(copy->GetStatus());
        // The data differs from the first transfer on purpose, so that the check of the ratings
        // below can tell whether the refused request changed anything.
        SmartPtr<DBProxyOp> again = Op(context, authType, 7, {1, 2, 3});
        EXPECT_EQ(Run(again), WS_DBProxyServ_DataAlreadyExists);
        EXPECT_NE(again->GetReplyText().find("already transferred"), std::string::npos)
            << again->GetReplyText();

        vykd::RatingsState ratings;
        ASSERT_EQ(mStorage.GetRatings(mUserId, ratings, error), vykd::Storage::Result::Ok);
        // The record of the first transfer must still be there, not {1, 2, 3}.
        EXPECT_EQ(ratings.qt7700, mKadrel4);
    }
}

TEST_P(LibraryProxyLoopback, ForgottenCachedSessionIsRetriedOnceWithAFreshExchange) {
    SmartPtr<AuthContext> context = LoggedIn();
    SmartPtr<DBProxyOp> first = Op(context, 1, 5);
    ASSERT_EQ(Run(first), WS_Success);
    // Reused within the idle limit: no new exchange.
    mClockMs += 200000;
    SmartPtr<DBProxyOp> second = Op(context, 1, 5);
    ASSERT_EQ(Run(second), WS_Success);
    EXPECT_EQ(DataOf(second), mKadrel4);
    // The server's limit passes (the client's cache holds sessions for 300 s by its own
    // clock): the server sends the session-expired notice, the client authenticates
    // afresh on the same server and the request succeeds.
    mClockMs += 300001;
    // The daemon's clock now stands 300.001 s after the second request, while the client's own has
    // hardly moved. The client therefore still offers its cached session and learns only from the
    // daemon that it is gone.
    SmartPtr<DBProxyOp> third = Op(context, 1, 5);
    ASSERT_EQ(Run(third), WS_Success) << StatusToString(third->GetStatus());
    EXPECT_EQ(DataOf(third), mKadrel4);

    const std::string log = LogText();
    size_t exchanges = 0;
    for (size_t at = log.find("authenticated, auth type 1"); at != std::string::npos;
         at = log.find("authenticated, auth type 1", at + 1)) {
        ++exchanges;
    }
    // The first and third requests each make an exchange and the second reuses the session. Three
    // would mean that the cache was not used, one that the expired session was accepted.
    EXPECT_EQ(exchanges, 2u) << log;
    EXPECT_NE(log.find("unknown: expired notice"), std::string::npos) << log;
}

TEST_P(LibraryProxyLoopback, SixteenConcurrentTransfersOfOneAccountGiveOneSuccess) {
    // One process, one pump thread: every client's exchange runs there in turn, which a
    // sanitizer build makes too slow for sixteen within the ops' timeout.
    constexpr int kClients = VYKAPI::test::ScaledForSanitizers(16, 4);
    std::vector<SmartPtr<DBProxyOp>> ops;
    std::vector<SmartPtr<AuthContext>> contexts;
    for (int i = 0; i < kClients; ++i) {
        contexts.push_back(LoggedIn());
        // Client i sends twenty bytes of value i + 1, so the stored record later tells whose
        // transfer won.
        ops.push_back(Op(contexts.back(), 2, 7, Bytes(20, static_cast<uint8_t>(i + 1))));
    }
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed as long as the vector does not grow.
    std::vector<StatusCode> results(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop changes it. The rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] { results[i] = Run(ops[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int successes = 0;
    int winner = -1;
    for (int i = 0; i < kClients; ++i) {
        if (results[i] == WS_Success) {
            ++successes;
            winner = i;
        } else {
            EXPECT_EQ(results[i], WS_DBProxyServ_DataAlreadyExists) << StatusToString(results[i]);
        }
    }
    // Asserted, because winner is still -1 when no client succeeded.
    ASSERT_EQ(successes, 1);
    vykd::RatingsState ratings;
    std::string error;
    ASSERT_EQ(mStorage.GetRatings(mUserId, ratings, error), vykd::Storage::Result::Ok);
    // If client 3 won, the record must be twenty bytes of value 4. A mixture or another value
    // would mean that a refused transfer had also written.
    EXPECT_EQ(ratings.qt7700, Bytes(20, static_cast<uint8_t>(winner + 1)));
}

INSTANTIATE_TEST_SUITE_P(Modes, LibraryProxyLoopback, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? std::string("Async") : std::string("Blocking");
                         });
