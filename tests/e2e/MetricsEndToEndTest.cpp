// The daemon's metrics endpoint, scraped with curl from a real daemon process after
// real traffic of vyk, and read back with the Prometheus client's own parser.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/PgTestCluster.h"
#include "tests/support/Commands.h"

namespace {

using VYKAPI::test::CommandResult;
using VYKAPI::test::FreePort;
using Samples = std::map<std::string, double>;

// Through bash: the commands use its redirections of numbered descriptors.
CommandResult Shell(const std::string& command) {
    return VYKAPI::test::RunCommand("bash -c '" + command + "'");
}

const std::vector<uint8_t> kOldRecord = {'K', '4', 0x00, 0x01, 0xFE, 0xFF, 0x10, 0x20};
constexpr const char* kPassword = "grid start";
// Short, so that the tests of the endpoint's limits wait little.
constexpr int kMetricsTimeoutMs = 300;
constexpr int kMetricsMaxConnections = 3;
// Often, so that the readiness follows the storage within a test's patience.
constexpr int kStorageCheckMs = 100;

std::string Local(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

int ConnectTo(const std::string& address) {
    const size_t colon = address.rfind(':');
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes; "closed" says whether it did within the
// limit (a failure limit only).
std::string ReadToEnd(int fd, bool& closed, int limitMs = 5000) {
    std::string received;
    closed = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char chunk[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            closed = true;
            break;
        }
        received.append(chunk, static_cast<size_t>(got));
    }
    return received;
}

// A daemon with every service and the metrics endpoint, in a folder of its own.
class MetricsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = std::filesystem::temp_directory_path() /
               ("vyk-metrics-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
        WriteConfig();
        CommandResult init = Vykd("init");
        ASSERT_EQ(init.exitCode, 0) << init.output;
        std::ofstream(mDir / "password") << kPassword << "\n";
        std::ofstream(mDir / "wrong") << "not it\n";
        CommandResult added =
            Vykd("account add racer --community VYK --password-fd 3", "3<" + Path("password"));
        ASSERT_EQ(added.exitCode, 0) << added.output;
        std::ofstream(mDir / "kadrel4.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(kOldRecord.data()),
                   static_cast<std::streamsize>(kOldRecord.size()));
        CommandResult set = Vykd("ratings set racer --kadrel4 " + Path("kadrel4.bin"));
        ASSERT_EQ(set.exitCode, 0) << set.output;
        std::filesystem::copy_file(mDir / "keys" / "_vykkver.pub", mDir / "_vykkver.pub");
        mOldCwd = std::filesystem::current_path();
        std::filesystem::current_path(mDir);
        StartDaemon();
    }

    void TearDown() override {
        if (mDaemon > 0) {
            kill(mDaemon, SIGTERM);
            int status = 0;
            waitpid(mDaemon, &status, 0);
        }
        if (mOldCwd.empty()) {
            return; // skipped before anything was made
        }
        std::filesystem::current_path(mOldCwd);
        if (!HasFailure()) {
            std::filesystem::remove_all(mDir);
        }
    }

    std::string Path(const char* name) const { return (mDir / name).string(); }

    CommandResult Vykd(const std::string& arguments, const std::string& redirect = "") {
        return Shell(std::string(VYKD_PATH) + " " + arguments + " -c " + Path("vykd.conf") + " " +
                     redirect);
    }
    CommandResult Vyk(const std::string& arguments) {
        return Shell(std::string(VYK_PATH) + " " + arguments);
    }
    CommandResult Dir(const std::string& path) {
        return Vyk("dir --server " + Local(mDirectoryPort) + " " + path);
    }
    CommandResult Login(const char* passwordFile) {
        return Vyk("login --server " + Local(mAuthPort) + " --user racer --password-fd 3 3<" +
                   Path(passwordFile));
    }
    CommandResult Transfer() {
        return Vyk("transfer --server " + Local(mDirectoryPort) +
                   " --user racer --password-fd 3 3<" + Path("password"));
    }

    void WriteConfig() {
        mDirectoryPort = FreePort();
        mAuthPort = FreePort();
        mProxyPort = FreePort();
        std::ofstream config(mDir / "vykd.conf", std::ios::trunc);
        config << "[daemon]\nlog_file = vykd.log\nports_file = vykd.ports\npid_file = vykd.pid\n"
               << "[storage]\n"
               << mStorageSettings << "\n[keys]\nfolder = keys\n"
               << "[auth]\nlisten = " << Local(mAuthPort)
               << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
               << "[dbproxy]\nlisten = " << Local(mProxyPort) << "\n"
               << "[metrics]\nlisten = 127.0.0.1:0\ntimeout_ms = " << mMetricsTimeoutMs
               << "\nmax_connections = " << mMetricsMaxConnections
               << "\nstorage_check_ms = " << kStorageCheckMs << "\n"
               << mMetricsExtra << "[directory]\nlisten = " << Local(mDirectoryPort) << "\n"
               << "[service /QT7700/UserID Server]\naddress = " << Local(mProxyPort)
               << "\ndisplay = UserID Server\n"
               << "[service /QT7700/Rankings Server]\naddress = " << Local(mProxyPort)
               << "\ndisplay = Rankings Server\n"
               << "[service /HelixServers/Auth/AuthServer]\naddress = " << Local(mAuthPort)
               << "\ndisplay = AuthServer\n";
    }

    // Ports are picked before the daemon binds them; when one was taken meanwhile the
    // daemon ends at once and new ones are tried.
    void StartDaemon() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) {
                WriteConfig();
            }
            std::filesystem::remove(mDir / "vykd.ports");
            mDaemon = fork();
            if (mDaemon == 0) {
                freopen("/dev/null", "w", stdout);
                execl(VYKD_PATH, VYKD_PATH, "run", "-c", Path("vykd.conf").c_str(), nullptr);
                _exit(127);
            }
            bool ended = false;
            for (int i = 0; i < 1000 && !std::filesystem::exists(mDir / "vykd.ports"); ++i) {
                int status = 0;
                if (waitpid(mDaemon, &status, WNOHANG) == mDaemon) {
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (ended) {
                mDaemon = -1;
                continue;
            }
            std::ifstream ports(mDir / "vykd.ports");
            std::string service;
            std::string address;
            while (ports >> service >> address) {
                if (service == "metrics") {
                    mMetrics = address;
                }
            }
            ASSERT_FALSE(mMetrics.empty()) << "the ports file names no metrics listener";
            return;
        }
        FAIL() << "the daemon did not start";
    }

    // One scrape with curl: its status and content type are checked, its text read back
    // with the Prometheus client's parser.
    Samples Scrape() {
        ++mScrapes;
        CommandResult fetched = Shell("curl -sS --max-time 10 -D " + Path("headers") + " -o " +
                                      Path("scrape") + " http://" + mMetrics + "/metrics");
        EXPECT_EQ(fetched.exitCode, 0) << fetched.output;
        std::ifstream headerFile(mDir / "headers");
        std::stringstream headers;
        headers << headerFile.rdbuf();
        EXPECT_EQ(headers.str().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers.str();
        EXPECT_NE(headers.str().find("\r\nContent-Type: text/plain; version=0.0.4"),
                  std::string::npos)
            << headers.str();
        CommandResult parsed =
            Shell(std::string(METRICS_PYTHON) + " " + METRICS_CHECK + " " + Path("scrape"));
        EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
        Samples samples;
        std::istringstream lines(parsed.output);
        std::string line;
        while (std::getline(lines, line)) {
            size_t last = line.rfind('\t');
            if (last != std::string::npos) {
                samples[line.substr(0, last)] = std::stod(line.substr(last + 1));
            }
        }
        return samples;
    }

    // Scrapes until every connection but the scrape's own has closed (the daemon sees a
    // client's close a moment after the client has gone).
    Samples ScrapeWhenQuiet() {
        Samples samples;
        for (int i = 0; i < 100; ++i) {
            samples = Scrape();
            if (samples["vykd_connections_open\tservice=directory"] == 0 &&
                samples["vykd_connections_open\tservice=auth"] == 0 &&
                samples["vykd_connections_open\tservice=dbproxy"] == 0 &&
                samples["vykd_connections_open\tservice=metrics"] == 1) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return samples;
    }

    // The transfer record's table out of the way: every read of the ratings fails, is
    // answered with WS_DBProxyServ_DBError and counted; once it is back, the transfer works.
    void ExpectDatabaseErrorsCounted() {
        Samples before = ScrapeWhenQuiet();
        AlterDatabase("ALTER TABLE transfers RENAME TO transfers_away");
        CommandResult failed = Transfer();
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_NE(failed.output.find("WS_DBProxyServ_DBError"), std::string::npos) << failed.output;
        Samples during = ScrapeWhenQuiet();
        const double errors = Delta(before, during, "vykd_database_errors_total\t");
        EXPECT_GE(errors, 1);
        EXPECT_EQ(Delta(before, during,
                        "vykd_requests_total\tservice=dbproxy,status=WS_DBProxyServ_DBError"),
                  errors);
        EXPECT_EQ(Delta(before, during, "vykd_transfers_total\tresult=WS_Success"), 0);

        AlterDatabase("ALTER TABLE transfers_away RENAME TO transfers");
        CommandResult done = Transfer();
        EXPECT_EQ(done.exitCode, 0) << done.output;
        Samples after = ScrapeWhenQuiet();
        EXPECT_EQ(Delta(during, after, "vykd_database_errors_total\t"), 0);
        EXPECT_EQ(Delta(during, after, "vykd_transfers_total\tresult=WS_Success"), 1);
    }

    // One request with curl: the HTTP status code, the body in "body".
    int Fetch(const std::string& path, std::string& body) {
        CommandResult fetched = Shell("curl -sS --max-time 10 -o " + Path("body") +
                                      " -w %{http_code} http://" + mMetrics + path);
        std::ifstream file(mDir / "body");
        std::stringstream text;
        text << file.rdbuf();
        body = text.str();
        return fetched.exitCode == 0 ? std::atoi(fetched.output.c_str()) : -1;
    }
    // Asks /readyz until it answers the code (the storage is checked every 100 ms).
    int AwaitReadiness(int code, std::string& body) {
        int got = -1;
        for (int i = 0; i < 100 && got != code; ++i) {
            got = Fetch("/readyz", body);
            if (got != code) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return got;
    }

    // Alive and ready; with the daemon's table away the storage check fails, /readyz
    // says so with 503 and the gauges follow, while /healthz stays 200; then back.
    void ExpectReadinessFollowsTheStorage() {
        std::string body;
        EXPECT_EQ(Fetch("/healthz", body), 200);
        EXPECT_EQ(body, "ok\n");
        ASSERT_EQ(AwaitReadiness(200, body), 200) << body;
        EXPECT_EQ(body.rfind("ready\n", 0), 0u) << body;
        for (const char* check :
             {"\nlistening: ok, 4 listeners", "\nkeys: ok, loaded from ", "\nstorage: ok, "}) {
            EXPECT_NE(body.find(check), std::string::npos) << check << " in " << body;
        }
        Samples up = Scrape();
        EXPECT_EQ(up["vykd_ready\t"], 1);
        EXPECT_EQ(up["vykd_storage_up\tbackend=" + mBackend], 1);

        AlterDatabase("ALTER TABLE schema_version RENAME TO schema_version_away");
        EXPECT_EQ(AwaitReadiness(503, body), 503) << body;
        EXPECT_EQ(body.rfind("not ready\n", 0), 0u) << body;
        EXPECT_NE(body.find("\nstorage: failed, "), std::string::npos) << body;
        EXPECT_NE(body.find("\nlistening: ok"), std::string::npos) << body;
        EXPECT_EQ(Fetch("/healthz", body), 200);
        Samples down = Scrape();
        EXPECT_EQ(down["vykd_ready\t"], 0);
        EXPECT_EQ(down["vykd_storage_up\tbackend=" + mBackend], 0);

        AlterDatabase("ALTER TABLE schema_version_away RENAME TO schema_version");
        EXPECT_EQ(AwaitReadiness(200, body), 200) << body;
        EXPECT_EQ(Scrape()["vykd_storage_up\tbackend=" + mBackend], 1);
    }

    static double Delta(Samples& before, Samples& after, const std::string& key) {
        return after[key] - before[key];
    }
    // The sum over every status of one service's requests.
    static double Requests(Samples& samples, const std::string& service) {
        double total = 0;
        const std::string prefix = "vykd_requests_total\tservice=" + service + ",";
        for (const auto& [key, value] : samples) {
            if (key.rfind(prefix, 0) == 0) {
                total += value;
            }
        }
        return total;
    }

    // Runs SQL on the daemon's database, beside the daemon.
    virtual void AlterDatabase(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Path("vykd.db").c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    std::string mStorageSettings = "database = vykd.db";
    std::string mBackend = "sqlite";
    int mMetricsTimeoutMs = kMetricsTimeoutMs;
    int mMetricsMaxConnections = kMetricsMaxConnections;
    std::string mMetricsExtra; // more lines of [metrics]
    std::filesystem::path mDir;
    std::filesystem::path mOldCwd;
    uint16_t mDirectoryPort = 0;
    uint16_t mAuthPort = 0;
    uint16_t mProxyPort = 0;
    std::string mMetrics;
    int mScrapes = 0;
    pid_t mDaemon = -1;
};

TEST_F(MetricsEndToEnd, TrafficMovesEachFigureByWhatWasDone) {
    Samples before = ScrapeWhenQuiet();
    const int scrapesBefore = mScrapes;

    EXPECT_EQ(Dir("/QT7700").exitCode, 0);
    EXPECT_EQ(Dir("/NoSuchFolder").exitCode, 1);
    CommandResult login = Login("password");
    EXPECT_EQ(login.exitCode, 0) << login.output;
    CommandResult wrong = Login("wrong");
    EXPECT_NE(wrong.output.find("WS_AuthServ_BadPassword"), std::string::npos) << wrong.output;
    CommandResult first = Transfer();
    EXPECT_EQ(first.exitCode, 0) << first.output;
    CommandResult second = Transfer();
    EXPECT_NE(second.output.find("WS_DBProxyServ_DataAlreadyExists"), std::string::npos)
        << second.output;

    Samples after = ScrapeWhenQuiet();
    // Two lookups of vyk dir and one in each transfer.
    EXPECT_EQ(Delta(before, after, "vykd_requests_total\tservice=directory,status=WS_Success"), 3);
    EXPECT_EQ(Delta(before, after,
                    "vykd_requests_total\tservice=directory,status=WS_DirServ_DirNotFound"),
              1);
    EXPECT_EQ(Delta(before, after, "vykd_connections_accepted_total\tservice=directory"), 4);
    // vyk login once, once in each transfer; the wrong password once. A challenged login
    // counts once, when it is answered.
    EXPECT_EQ(Delta(before, after, "vykd_logins_total\tresult=WS_Success"), 3);
    EXPECT_EQ(Delta(before, after, "vykd_logins_total\tresult=WS_AuthServ_BadPassword"), 1);
    EXPECT_EQ(
        Delta(before, after, "vykd_requests_total\tservice=auth,status=WS_AuthServ_BadPassword"),
        1);
    EXPECT_EQ(Delta(before, after, "vykd_transfers_total\tresult=WS_Success"), 1);
    EXPECT_EQ(Delta(before, after, "vykd_transfers_total\tresult=WS_DBProxyServ_DataAlreadyExists"),
              1);
    // Each transfer fetches the KADREL4 record; the first copies it, the second is refused.
    EXPECT_EQ(Delta(before, after, "vykd_requests_total\tservice=dbproxy,status=WS_Success"), 3);
    EXPECT_EQ(Delta(before, after,
                    "vykd_requests_total\tservice=dbproxy,status=WS_DBProxyServ_DataAlreadyExists"),
              1);
    EXPECT_EQ(Requests(after, "dbproxy") - Requests(before, "dbproxy"), 4);
    // Every proxy connection authenticates first: two messages each, none refused.
    const double peerAuth = Requests(after, "peerauth") - Requests(before, "peerauth");
    EXPECT_GE(peerAuth, 2);
    EXPECT_EQ(Delta(before, after, "vykd_requests_total\tservice=peerauth,status=WS_Success"),
              peerAuth);
    EXPECT_EQ(Delta(before, after, "vykd_database_errors_total\t"), 0);
    // The scrapes in between, each counted once answered.
    EXPECT_EQ(Delta(before, after, "vykd_requests_total\tservice=metrics,status=200"),
              mScrapes - scrapesBefore);
    // Every request answered was timed, under its own service.
    for (const char* service : {"directory", "auth", "peerauth", "dbproxy", "metrics"}) {
        const std::string count =
            std::string("vykd_request_duration_seconds_count\tservice=") + service;
        EXPECT_EQ(after[count], Requests(after, service)) << service;
        // Each service answered something in between, which took time.
        const std::string sum =
            std::string("vykd_request_duration_seconds_sum\tservice=") + service;
        EXPECT_GT(after[sum], before[sum]) << service;
    }
    EXPECT_EQ(after["vykd_connections_open\tservice=directory"], 0);
    EXPECT_EQ(after["vykd_connections_open\tservice=metrics"], 1);
}

TEST_F(MetricsEndToEnd, DatabaseErrorsAreCountedAndTheTransferWorksOnceTheDatabaseDoes) {
    ExpectDatabaseErrorsCounted();
}

TEST_F(MetricsEndToEnd, RequestsOtherThanAScrapeGetTheirStatus) {
    struct Case {
        const char* name;
        std::string request;
        const char* statusLine;
        bool closes; // the endpoint ends the connection after its answer
        int code;
    };
    const std::string host = "Host: m\r\n";
    const Case cases[] = {
        {"get", "GET /metrics HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", false, 200},
        {"query", "GET /metrics?x=1 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", false, 200},
        {"other_path", "GET /metricsx HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found",
         false, 404},
        {"root", "GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404 Not Found", false, 404},
        {"post", "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", false, 405},
        {"post_body", "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 4\r\n\r\nabcd",
         "HTTP/1.1 405 Method Not Allowed", true, 405},
        {"delete", "DELETE /other HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed",
         false, 405},
        {"http10", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", true, 200},
        {"http10_keep_alive", "GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.1 200 OK", false, 200},
        {"close", "GET /metrics HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
         "HTTP/1.1 200 OK", true, 200},
        {"garbage", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request", true, 400},
        {"no_host", "GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", true, 400},
        {"http2", "GET /metrics HTTP/2.0\r\n" + host + "\r\n",
         "HTTP/1.1 505 HTTP Version Not Supported", true, 505},
        {"long_head",
         "GET /metrics HTTP/1.1\r\n" + host + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", true, 431},
        {"endless_line", std::string(20000, 'G'), "HTTP/1.1 431 Request Header Fields Too Large",
         true, 431},
    };
    Samples before = ScrapeWhenQuiet();
    const int scrapesBefore = mScrapes;
    std::map<int, int> answered;
    const std::string last = "GET /metrics HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
    for (const Case& c : cases) {
        int fd = ConnectTo(mMetrics);
        ASSERT_GE(fd, 0);
        // Where the connection stays, a second request in the same write follows the
        // first and is answered after it.
        const std::string sent = c.closes ? c.request : c.request + last;
        ASSERT_EQ(send(fd, sent.data(), sent.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(sent.size()))
            << c.name;
        bool closed = false;
        const std::string received = ReadToEnd(fd, closed);
        close(fd);
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(received.rfind(std::string(c.statusLine) + "\r\n", 0), 0u)
            << c.name << ": " << received.substr(0, 200);
        const size_t second = received.find("HTTP/1.1 200 OK\r\n", 1);
        EXPECT_EQ(second != std::string::npos, !c.closes) << c.name;
        EXPECT_EQ(received.find("Connection: close\r\n") != std::string::npos, true) << c.name;
        ++answered[c.code];
        if (!c.closes) {
            ++answered[200];
        }
        // An HTTP/1.0 client that asked to keep the connection is told it stays.
        EXPECT_EQ(received.find("\r\nConnection: keep-alive\r\n") != std::string::npos,
                  std::string(c.name) == "http10_keep_alive")
            << c.name;
        if (c.code == 405) {
            EXPECT_NE(received.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << c.name;
        }
    }

    // HEAD: the scrape's fields without its body, then the next answer at once.
    int fd = ConnectTo(mMetrics);
    ASSERT_GE(fd, 0);
    const std::string head = "HEAD /metrics HTTP/1.1\r\n" + host + "\r\n" + last;
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    bool closed = false;
    const std::string received = ReadToEnd(fd, closed);
    close(fd);
    const size_t headEnd = received.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << received;
    EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("Content-Length: "), std::string::npos);
    EXPECT_EQ(received.compare(headEnd + 4, 17, "HTTP/1.1 200 OK\r\n"), 0) << received;
    answered[200] += 2;

    // Pipelined requests are answered in order, up to a bound per read; a client that
    // sends more without waiting gets that many answers and then loses the connection.
    fd = ConnectTo(mMetrics);
    ASSERT_GE(fd, 0);
    std::string many;
    for (int i = 0; i < 40; ++i) {
        many += "GET /metrics HTTP/1.1\r\n" + host + "\r\n";
    }
    send(fd, many.data(), many.size(), MSG_NOSIGNAL);
    const std::string flood = ReadToEnd(fd, closed);
    close(fd);
    EXPECT_TRUE(closed);
    int answers = 0;
    for (size_t at = flood.find("HTTP/1.1 200 OK\r\n"); at != std::string::npos;
         at = flood.find("HTTP/1.1 200 OK\r\n", at + 1)) {
        ++answers;
    }
    EXPECT_EQ(answers, 16);
    answered[200] += answers;

    Samples after = ScrapeWhenQuiet();
    answered[200] += mScrapes - scrapesBefore;
    for (const auto& [code, count] : answered) {
        EXPECT_EQ(Delta(before, after,
                        "vykd_requests_total\tservice=metrics,status=" + std::to_string(code)),
                  count)
            << code;
    }
}

TEST_F(MetricsEndToEnd, AStalledScraperIsCutOffAndTheConnectionLimitHolds) {
    Samples before = ScrapeWhenQuiet();
    // Half a request, then nothing: the connection ends after the endpoint's timeout.
    int stalled = ConnectTo(mMetrics);
    ASSERT_GE(stalled, 0);
    send(stalled, "GET /metr", 9, MSG_NOSIGNAL);
    bool closed = false;
    const std::string nothing = ReadToEnd(stalled, closed, 5000);
    close(stalled);
    EXPECT_TRUE(closed);
    EXPECT_EQ(nothing, "");

    // A request dripped a byte at a time never completes: the timeout runs from the
    // last answer, not from the last byte.
    int dripping = ConnectTo(mMetrics);
    ASSERT_GE(dripping, 0);
    const std::string slow = "GET /metrics HTTP/1.1\r\nHost: m\r\nX-Slow: ";
    bool cutOff = false;
    for (size_t i = 0; i < 40 && !cutOff; ++i) {
        const char byte = i < slow.size() ? slow[i] : 'a';
        if (send(dripping, &byte, 1, MSG_NOSIGNAL) != 1) {
            cutOff = true;
            break;
        }
        ReadToEnd(dripping, cutOff, kMetricsTimeoutMs / 4);
    }
    close(dripping);
    EXPECT_TRUE(cutOff) << "dripping for 10 timeouts kept the connection";

    // As many idle connections as the endpoint takes; one more takes the place of the one
    // idle longest instead of being refused (MetricsSlots below looks closer).
    std::vector<int> idle;
    for (int i = 0; i < kMetricsMaxConnections; ++i) {
        idle.push_back(ConnectTo(mMetrics));
        ASSERT_GE(idle.back(), 0);
    }
    // The daemon accepts in its own time: a request on each shows that it holds them.
    for (int fd : idle) {
        const std::string keep = "GET /none HTTP/1.1\r\nHost: m\r\n\r\n";
        send(fd, keep.data(), keep.size(), MSG_NOSIGNAL);
        char reply[16];
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 5000), 0);
        ASSERT_GT(recv(fd, reply, sizeof reply, 0), 0);
    }
    int extra = ConnectTo(mMetrics);
    ASSERT_GE(extra, 0);
    const std::string scrape = "GET /healthz HTTP/1.1\r\nHost: m\r\nConnection: close\r\n\r\n";
    send(extra, scrape.data(), scrape.size(), MSG_NOSIGNAL);
    const std::string answer = ReadToEnd(extra, closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    close(extra);
    // Each idle one ends by the timeout in turn (or made room for the extra one).
    for (int fd : idle) {
        ReadToEnd(fd, closed);
        EXPECT_TRUE(closed);
        close(fd);
    }
    Samples after = ScrapeWhenQuiet();
    EXPECT_EQ(Delta(before, after, "vykd_connections_refused_total\tservice=metrics"), 0);
    EXPECT_EQ(Delta(before, after, "vykd_connections_refused_total\tservice=directory"), 0);
    EXPECT_EQ(Delta(before, after, "vykd_requests_total\tservice=metrics,status=404"),
              kMetricsMaxConnections);
}

TEST_F(MetricsEndToEnd, ReadinessFollowsTheStorageWhileTheDaemonStaysAlive) {
    ExpectReadinessFollowsTheStorage();
}

// The process's own figures against what the system's tools say of the daemon.
TEST_F(MetricsEndToEnd, TheProcessFiguresMatchWhatPsAndProcSay) {
    Samples samples = Scrape();
    const std::string pid = std::to_string(mDaemon);
    CommandResult ps = Shell("ps -o rss=,etimes= -p " + pid);
    ASSERT_EQ(ps.exitCode, 0) << ps.output;
    double rssKiB = 0;
    double elapsed = 0;
    std::istringstream(ps.output) >> rssKiB >> elapsed;
    const double resident = samples["process_resident_memory_bytes\t"];
    EXPECT_GT(resident, rssKiB * 1024 * 0.5);
    EXPECT_LT(resident, rssKiB * 1024 * 2);
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(samples["process_start_time_seconds\t"], now - elapsed, 3);
    CommandResult fds = Shell("ls /proc/" + pid + "/fd | wc -l");
    // The scrape's own connection came and went around the count.
    EXPECT_NEAR(samples["process_open_fds\t"], std::atof(fds.output.c_str()), 2);
    EXPECT_GE(samples["process_max_fds\t"], samples["process_open_fds\t"]);
    EXPECT_GE(samples["process_cpu_seconds_total\t"], 0);
    EXPECT_GE(samples["vykd_worker_threads\t"], 1);
    EXPECT_EQ(samples.count("vykd_worker_queue_depth\t"), 1u);
    int versions = 0;
    for (const auto& [key, value] : samples) {
        if (key.rfind("vykd_build_info\tversion=", 0) == 0 && key.size() > 24) {
            ++versions;
            EXPECT_EQ(value, 1);
        }
    }
    EXPECT_EQ(versions, 1);
}

// What the endpoint writes to the log, by log_scrapes: a request for another path and a
// connection closed for idleness are logged only with yes; a refused request always.
class MetricsLog : public MetricsEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    MetricsLog() { mMetricsExtra = GetParam() ? "log_scrapes = yes\n" : "log_scrapes = no\n"; }
};

TEST_P(MetricsLog, RoutineLinesOnlyWhenAskedForRefusalsAlways) {
    std::string body;
    EXPECT_EQ(Fetch("/none", body), 404);
    int idle = ConnectTo(mMetrics);
    ASSERT_GE(idle, 0);
    bool closed = false;
    ReadToEnd(idle, closed, 5000);
    EXPECT_TRUE(closed);
    close(idle);
    int garbage = ConnectTo(mMetrics);
    ASSERT_GE(garbage, 0);
    send(garbage, "\x16\x03\x01\r\n\r\n", 7, MSG_NOSIGNAL);
    ReadToEnd(garbage, closed);
    close(garbage);
    EXPECT_EQ(Fetch("/metrics", body), 200);
    std::ifstream file(mDir / "vykd.log");
    std::stringstream log;
    log << file.rdbuf();
    const bool routine = GetParam();
    EXPECT_EQ(log.str().find("GET /none 404") != std::string::npos, routine) << log.str();
    EXPECT_EQ(log.str().find("dropped: idle for") != std::string::npos, routine) << log.str();
    EXPECT_NE(log.str().find("refused with 400"), std::string::npos) << log.str();
}

INSTANTIATE_TEST_SUITE_P(Setting, MetricsLog, ::testing::Bool(),
                         [](const auto& testInfo) { return testInfo.param ? "yes" : "no"; });

// The endpoint with its default slots (16) and a timeout longer than the test: idle
// connections that nobody closes must not lock a scraper out.
class MetricsSlots : public MetricsEndToEnd {
protected:
    MetricsSlots() {
        mMetricsTimeoutMs = 60000;
        mMetricsMaxConnections = 16;
    }
};

TEST_F(MetricsSlots, IdleConnectionsGiveWayToNewOnesOldestFirst) {
    // Sixteen connections that say nothing, opened one after another.
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(ConnectTo(mMetrics));
        ASSERT_GE(idle.back(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Three scrapers that keep their connections, each answered at once, then curl.
    std::vector<int> scrapers;
    for (int i = 0; i < 3; ++i) {
        scrapers.push_back(ConnectTo(mMetrics));
        ASSERT_GE(scrapers.back(), 0);
        const std::string request = "GET /healthz HTTP/1.1\r\nHost: m\r\n\r\n";
        send(scrapers.back(), request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char chunk[512];
        pollfd p{scrapers.back(), POLLIN, 0};
        while (answer.find("\r\n\r\nok\n") == std::string::npos && poll(&p, 1, 5000) > 0) {
            const ssize_t got = recv(p.fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                break;
            }
            answer.append(chunk, static_cast<size_t>(got));
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "scraper " << i << ": " << answer;
    }
    CommandResult fetched =
        Shell("curl -sS --max-time 5 -o /dev/null -w %{http_code} http://" + mMetrics + "/readyz");
    EXPECT_EQ(fetched.output, "200") << "curl was locked out";
    // The four oldest made room, in order; the twelve younger ones and the scrapers,
    // answered after them, are still open.
    for (int i = 0; i < 16; ++i) {
        pollfd p{idle[static_cast<size_t>(i)], POLLIN, 0};
        const bool readable = poll(&p, 1, i < 4 ? 2000 : 0) > 0;
        char byte;
        const bool ended = readable && recv(p.fd, &byte, 1, MSG_DONTWAIT) == 0;
        EXPECT_EQ(ended, i < 4) << "idle connection " << i;
    }
    for (int fd : scrapers) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "a scraper's connection was closed";
        close(fd);
    }
    for (int fd : idle) {
        close(fd);
    }
    Samples after = ScrapeWhenQuiet();
    EXPECT_EQ(after["vykd_connections_refused_total\tservice=metrics"], 0);
}

// The same daemon on a database of its own on the test run's PostgreSQL server.
class MetricsOnPostgresql : public MetricsEndToEnd {
protected:
    void SetUp() override {
        std::string reason;
        mCluster = vykdtest::PgTestCluster::Shared(reason);
        if (!mCluster) {
            VYKD_SKIP_WITHOUT_POSTGRESQL(reason);
        }
        mDatabase = vykdtest::PgTestCluster::TestDatabaseName();
        std::string error;
        ASSERT_TRUE(mCluster->CreateDatabase(mDatabase, mConnection, error)) << error;
        mStorageSettings = "backend = postgresql\nconnection = " + mConnection;
        mBackend = "postgresql";
        MetricsEndToEnd::SetUp();
    }
    void TearDown() override {
        MetricsEndToEnd::TearDown();
        if (mCluster && !HasFailure()) {
            mCluster->DropDatabase(mDatabase);
        }
    }
    void AlterDatabase(const std::string& sql) override {
        std::string error;
        EXPECT_TRUE(vykdtest::PgTestCluster::Exec(mConnection, sql, error)) << error;
    }

    vykdtest::PgTestCluster* mCluster = nullptr;
    std::string mDatabase;
    std::string mConnection;
};

TEST_F(MetricsOnPostgresql, DatabaseErrorsAreCountedAndTheTransferWorksOnceTheDatabaseDoes) {
    ExpectDatabaseErrorsCounted();
}

TEST_F(MetricsOnPostgresql, ReadinessFollowsTheStorageWhileTheDaemonStaysAlive) {
    ExpectReadinessFollowsTheStorage();
}

// "vykd check" on a [metrics] section; no daemon runs.
TEST(MetricsConfiguration, CheckRefusesWhatRunWouldRefuseNamingTheLine) {
    struct Case {
        const char* name;
        const char* section; // appended to a configuration with a directory only
        int exitCode;
        const char* output;
    };
    const Case cases[] = {
        {"loopback", "[metrics]\nlisten = 127.0.0.1:9464\n", 0,
         "metrics on 127.0.0.1:9464: GET /metrics, 16 connections at most, idle for 10000 ms"},
        {"other_loopback", "[metrics]\nlisten = 127.3.4.5:0\ntimeout_ms = 50\n", 0,
         "metrics on 127.3.4.5:0: GET /metrics, 16 connections at most, idle for 50 ms"},
        {"any_address", "[metrics]\nlisten = 0.0.0.0:9464\n", 1,
         "line 5: listen: 0.0.0.0:9464 is not a loopback address"},
        {"second_address", "[metrics]\nlisten = 127.0.0.1:1\nlisten = 10.1.2.3:9464\n", 1,
         "line 6: listen: 10.1.2.3:9464 is not a loopback address"},
        {"remote_allowed", "[metrics]\nlisten = 0.0.0.0:9464\nallow_remote = yes\n", 0,
         "metrics on 0.0.0.0:9464: GET /metrics, 16 connections at most, idle for 10000 ms, "
         "remote addresses allowed"},
        {"remote_refused_explicitly", "[metrics]\nallow_remote = no\nlisten = 10.0.0.1:80\n", 1,
         "line 6: listen: 10.0.0.1:80 is not a loopback address"},
        {"no_listen", "[metrics]\ntimeout_ms = 100\n", 1,
         "line 4: [metrics] needs a listen address"},
        {"bad_port", "[metrics]\nlisten = 127.0.0.1:70000\n", 1, "line 5: listen: "},
        {"bad_bool", "[metrics]\nlisten = 127.0.0.1:0\nallow_remote = maybe\n", 1,
         "line 6: allow_remote: expected yes or no"},
        {"zero_timeout", "[metrics]\nlisten = 127.0.0.1:0\ntimeout_ms = 0\n", 1,
         "line 6: timeout_ms: expected a number from 1 to"},
        {"unknown", "[metrics]\nlisten = 127.0.0.1:0\npath = /x\n", 1,
         "line 6: path: unknown setting of [metrics]"},
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vyk-metrics-check-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string base = "[directory]\nlisten = 127.0.0.1:0\n[dir /QT7700]\n";
    for (const Case& c : cases) {
        std::ofstream(dir / "vykd.conf", std::ios::trunc) << base << c.section;
        CommandResult checked = VYKAPI::test::RunCommand(std::string(VYKD_PATH) + " check -c " +
                                                         (dir / "vykd.conf").string());
        EXPECT_EQ(checked.exitCode, c.exitCode) << c.name << ": " << checked.output;
        EXPECT_NE(checked.output.find(c.output), std::string::npos)
            << c.name << ": " << checked.output;
    }
    // Without the section there is no endpoint.
    std::ofstream(dir / "vykd.conf", std::ios::trunc)
        << "[daemon]\nports_file = vykd.ports\nlog_file = vykd.log\n"
        << base;
    CommandResult checked = VYKAPI::test::RunCommand(std::string(VYKD_PATH) + " check -c " +
                                                     (dir / "vykd.conf").string());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_EQ(checked.output.find("metrics on"), std::string::npos) << checked.output;
    const std::string config = (dir / "vykd.conf").string();
    pid_t daemon = fork();
    if (daemon == 0) {
        freopen("/dev/null", "w", stdout);
        execl(VYKD_PATH, VYKD_PATH, "run", "-c", config.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 1000 && !std::filesystem::exists(dir / "vykd.ports"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream portsFile(dir / "vykd.ports");
    std::stringstream ports;
    ports << portsFile.rdbuf();
    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    EXPECT_NE(ports.str().find("directory 127.0.0.1:"), std::string::npos) << ports.str();
    EXPECT_EQ(ports.str().find("metrics "), std::string::npos) << ports.str();
    if (!::testing::Test::HasFailure()) {
        std::filesystem::remove_all(dir);
    }
}

} // namespace
