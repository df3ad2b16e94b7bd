// What only the PostgreSQL backend has: connections that the server drops, a server
// that goes down and comes back, and a connection string that may hold a password.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "servers/storage/PgConnection.h"
#include "servers/storage/PostgresStorage.h"
#include "tests/servers/PgTestCluster.h"

namespace {

using vykd::Account;
using vykd::PostgresStorage;
using vykd::RatingsState;
using Result = vykd::Storage::Result;
using vykdtest::PgTestCluster;

// A relay from loopback TCP to the server's unix socket that, once armed, cuts the
// connection at the client's COMMIT: after forwarding it (the server commits, its
// answer is lost) or before (nothing is committed).
class CommitCutter {
public:
    enum class Cut { AfterForwarding, BeforeForwarding };

    explicit CommitCutter(std::string socketPath) : mSocketPath(std::move(socketPath)) {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(mListener, 8);
        socklen_t length = sizeof address;
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        mAcceptor = std::thread([this] { Accept(); });
    }
    ~CommitCutter() {
        mStop = true;
        mAcceptor.join();
        for (std::thread& pump : mPumps) {
            pump.join();
        }
        close(mListener);
    }
    uint16_t Port() const { return mPort; }
    void Arm(Cut cut) {
        mCut = cut;
        mArmed = true;
    }
    bool HasCut() const { return !mArmed; }

private:
    void Accept() {
        while (!mStop) {
            pollfd ready{mListener, POLLIN, 0};
            if (poll(&ready, 1, 20) == 1) {
                int client = accept(mListener, nullptr, nullptr);
                mPumps.emplace_back([this, client] { Pump(client); });
            }
        }
    }
    void Pump(int client) {
        int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, mSocketPath.c_str(), sizeof address.sun_path - 1);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            close(server);
            return;
        }
        char buffer[65536];
        bool open = true;
        while (open && !mStop) {
            pollfd ready[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(ready, 2, 20) <= 0) {
                continue;
            }
            for (int side = 0; side < 2 && open; ++side) {
                if (!(ready[side].revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                ssize_t got = read(ready[side].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    open = false;
                    break;
                }
                const bool commit = side == 0 && mArmed &&
                                    std::string(buffer, static_cast<size_t>(got)).find("COMMIT") !=
                                        std::string::npos;
                if (commit && mCut == Cut::BeforeForwarding) {
                    open = false;
                } else {
                    (void)!write(ready[1 - side].fd, buffer, static_cast<size_t>(got));
                }
                if (commit) {
                    // Time for the server to commit before the connection goes.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    open = false;
                    mArmed = false;
                }
            }
        }
        close(client);
        close(server);
    }

    std::string mSocketPath;
    int mListener = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mArmed{false};
    std::atomic<Cut> mCut{Cut::AfterForwarding};
    std::thread mAcceptor;
    std::vector<std::thread> mPumps; // touched by the acceptor thread only until it ends
};

TEST(PostgresStorageTest, PasswordsNeverAppearInMessages) {
    const char* kSecret = "s3cret-pw";
    const char* cases[] = {
        "host=/nonexistent port=1 dbname=vykd user=vykd password=s3cret-pw",
        "postgresql://vykd:s3cret-pw@localhost:1/vykd?host=/nonexistent",
        "password='s3cret-pw' host=/nonexistent port=1",
    };
    for (const char* connection : cases) {
        PostgresStorage storage(connection, 1);
        EXPECT_EQ(storage.Describe().find(kSecret), std::string::npos) << storage.Describe();
        EXPECT_NE(storage.Describe().find("password=(hidden)"), std::string::npos)
            << storage.Describe();
        std::string error;
        ASSERT_FALSE(storage.Open(true, error)) << connection;
        EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
        EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
        // The daemon's own connection defaults are options libpq knows.
        EXPECT_EQ(error.find("invalid connection option"), std::string::npos) << error;
    }
}

class PostgresServerTest : public ::testing::Test {
protected:
    void OpenOn(const std::string& connection) {
        mStorage = std::make_unique<PostgresStorage>(connection, 3);
        ASSERT_TRUE(mStorage->Open(true, mError)) << mError;
        ASSERT_EQ(mStorage->AddAccount("racer", "VYK", "h", mAccount, mError), Result::Ok)
            << mError;
        ASSERT_EQ(mStorage->SetKadrel4Record(mAccount.userId, {4, 2}, mError), Result::Ok);
    }

    // A database of its own on the run's shared server; skips (fails under CI) without one.
    void CreateSharedDatabase() {
        std::string reason;
        mCluster = PgTestCluster::Shared(reason);
        if (!mCluster) {
            VYKD_SKIP_WITHOUT_POSTGRESQL(reason);
        }
        mDatabase = PgTestCluster::TestDatabaseName();
        ASSERT_TRUE(mCluster->CreateDatabase(mDatabase, mConnection, mError)) << mError;
    }
    // The storage's connections go before the database does.
    void DropSharedDatabase() {
        mStorage.reset();
        mCluster->DropDatabase(mDatabase);
    }

    std::string mError;
    std::unique_ptr<PostgresStorage> mStorage;
    Account mAccount;
    PgTestCluster* mCluster = nullptr;
    std::string mDatabase;
    std::string mConnection;
};

TEST_F(PostgresServerTest, ConnectionsDroppedByTheServerAreReplaced) {
    ASSERT_NO_FATAL_FAILURE(CreateSharedDatabase());
    if (IsSkipped()) {
        return;
    }
    OpenOn(mConnection);
    for (int round = 0; round < 3; ++round) {
        // What an administrator's pg_terminate_backend or a failover proxy does.
        ASSERT_TRUE(PgTestCluster::Exec(mCluster->Connection(),
                                        "SELECT pg_terminate_backend(pid) FROM "
                                        "pg_stat_activity WHERE datname = '" +
                                            mDatabase + "'",
                                        mError))
            << mError;
        // Idle connections that the server dropped cost no call its answer.
        Account found;
        EXPECT_EQ(mStorage->FindAccount("RACER", found, mError), Result::Ok) << mError;
        RatingsState state;
        EXPECT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
        EXPECT_EQ(state.kadrel4, (std::vector<uint8_t>{4, 2}));
    }
    DropSharedDatabase();
}

TEST_F(PostgresServerTest, ACommitWhoseAnswerIsLostIsReportedAsItHappened) {
    ASSERT_NO_FATAL_FAILURE(CreateSharedDatabase());
    if (IsSkipped()) {
        return;
    }
    std::ifstream portFile(mCluster->Folder() + "/port");
    std::string port;
    std::getline(portFile, port);
    CommitCutter cutter(mCluster->Folder() + "/.s.PGSQL." + port);
    OpenOn("host=127.0.0.1 port=" + std::to_string(cutter.Port()) + " dbname=" + mDatabase +
           " user=vykd sslmode=disable");
    struct Case {
        CommitCutter::Cut cut;
        Result expected;
        bool stored;
    } cases[] = {
        {CommitCutter::Cut::AfterForwarding, Result::Ok, true},
        {CommitCutter::Cut::BeforeForwarding, Result::Error, false},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_EQ(mStorage->ResetTransfer(mAccount.userId, error), Result::Ok) << error;
        cutter.Arm(c.cut);
        EXPECT_EQ(mStorage->StoreTransfer(mAccount.userId, {4, 2}, 100, error), c.expected)
            << error;
        EXPECT_TRUE(cutter.HasCut());
        RatingsState state;
        ASSERT_EQ(mStorage->GetRatings(mAccount.userId, state, error), Result::Ok) << error;
        EXPECT_EQ(state.transferred, c.stored);
        EXPECT_EQ(state.hasQt7700, c.stored);
    }
    DropSharedDatabase();
}

TEST_F(PostgresServerTest, ServerDownFailsCallsAndLeavesNothingHalfWritten) {
    std::string reason;
    std::unique_ptr<PgTestCluster> cluster = PgTestCluster::StartPrivate(reason);
    if (!cluster) {
        VYKD_SKIP_WITHOUT_POSTGRESQL(reason);
    }
    OpenOn(cluster->Connection());
    ASSERT_TRUE(cluster->Halt(mError)) << mError;

    Account found;
    EXPECT_EQ(mStorage->FindAccount("racer", found, mError), Result::Error);
    EXPECT_FALSE(mError.empty());
    mError.clear();
    EXPECT_EQ(mStorage->StoreTransfer(mAccount.userId, {4, 2}, 100, mError), Result::Error);
    EXPECT_NE(mError.find("connect"), std::string::npos) << mError;

    // Back again: the same storage serves without being opened again, and the copy
    // that failed left no trace.
    ASSERT_TRUE(cluster->Resume(mError)) << mError;
    RatingsState state;
    ASSERT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
    EXPECT_FALSE(state.transferred);
    EXPECT_FALSE(state.hasQt7700);
    EXPECT_EQ(mStorage->StoreTransfer(mAccount.userId, {4, 2}, 200, mError), Result::Ok) << mError;
    ASSERT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
    EXPECT_TRUE(state.transferred);
    EXPECT_EQ(state.qt7700, (std::vector<uint8_t>{4, 2}));
    mStorage.reset();
}

TEST_F(PostgresServerTest, ACopyLeftOpenByAStoppedDaemonIsEndedByTheServer) {
    ASSERT_NO_FATAL_FAILURE(CreateSharedDatabase());
    if (IsSkipped()) {
        return;
    }
    OpenOn(mConnection);
    vykd::PgConnection plain;
    ASSERT_TRUE(plain.Connect(mConnection, mError)) << mError;
    vykd::PgConnection::Result shown =
        plain.Exec("SHOW idle_in_transaction_session_timeout", {}, mError);
    ASSERT_TRUE(shown.Ok()) << mError;
    EXPECT_EQ(shown.Text(0, 0), "30s") << "the daemon's connections carry the limit";

    // A daemon stopped between the statements of its copy, with a shorter limit set in
    // its connection string (which replaces the default, as an operator's would).
    vykd::PgConnection stalled;
    ASSERT_TRUE(stalled.Connect(
        mConnection + " options='-c idle_in_transaction_session_timeout=300'", mError))
        << mError;
    shown = stalled.Exec("SHOW idle_in_transaction_session_timeout", {}, mError);
    ASSERT_TRUE(shown.Ok()) << mError;
    EXPECT_EQ(shown.Text(0, 0), "300ms") << "the connection string's options come last";
    ASSERT_TRUE(stalled.Exec("BEGIN", {}, mError).Ok()) << mError;
    ASSERT_TRUE(stalled
                    .Exec("INSERT INTO transfers (user_id, transferred_at) VALUES ($1, 1)",
                          {vykd::PgConnection::Int(mAccount.userId)}, mError)
                    .Ok())
        << mError;
    // Another daemon's copy of the same account waits for that transaction, and goes
    // through once the server has ended it.
    EXPECT_EQ(mStorage->StoreTransfer(mAccount.userId, {7}, 2, mError), Result::Ok) << mError;
    EXPECT_FALSE(stalled.Exec("COMMIT", {}, mError).Ok());
    RatingsState state;
    ASSERT_EQ(mStorage->GetRatings(mAccount.userId, state, mError), Result::Ok) << mError;
    EXPECT_TRUE(state.transferred);
    EXPECT_EQ(state.transferredAt, 2);
    EXPECT_EQ(state.qt7700, (std::vector<uint8_t>{7}));
    DropSharedDatabase();
}

} // namespace
