// vykd run as a service manager runs it: readiness, reload and stop told to a notify
// socket the test binds, a stop bounded by the grace time, log levels and the
// journal's priority prefixes; and vykd start refusing a log that would go nowhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Commands.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loopback connection to "127.0.0.1:port"; -1 when refused.
int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The socket a service manager listens on for its services' notifications, with the
// sender's credentials passed along as the manager checks them.
class NotifySocket {
public:
    // name: a path, or "@name" for an abstract socket.
    explicit NotifySocket(std::string name) : mName(std::move(name)) {
        mFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(mFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, mName.data(), mName.size());
        socklen_t length = offsetof(sockaddr_un, sun_path) + mName.size();
        if (mName[0] == '@') {
            address.sun_path[0] = '\0';
        } else {
            unlink(mName.c_str());
            ++length;
        }
        mBound = bind(mFd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    ~NotifySocket() {
        close(mFd);
        if (mName[0] != '@') {
            unlink(mName.c_str());
        }
    }
    bool Bound() const { return mBound; }
    const std::string& Name() const { return mName; }

    // The next datagram within timeoutMs ("" when none came), and its sender's pid.
    std::string Receive(int timeoutMs, pid_t& sender) {
        pollfd wait{mFd, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) != 1) {
            return {};
        }
        char data[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec part{data, sizeof data};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(mFd, &message, 0);
        if (got < 0) {
            return {};
        }
        sender = 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
                sender = credentials.pid;
            }
        }
        return std::string(data, static_cast<size_t>(got));
    }

private:
    std::string mName;
    int mFd = -1;
    bool mBound = false;
};

class ServiceLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        mDir = std::filesystem::temp_directory_path() /
               ("vykd-life-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override {
        if (mDaemon > 0) {
            kill(mDaemon, SIGKILL);
            waitpid(mDaemon, nullptr, 0);
        }
        if (!HasFailure()) {
            std::filesystem::remove_all(mDir);
        }
    }

    // A directory-only daemon; daemonSettings go into its [daemon] section.
    void WriteConfig(const std::string& daemonSettings) {
        std::ofstream(mDir / "vykd.conf")
            << "[daemon]\nports_file = vykd.ports\npid_file = vykd.pid\n"
            << daemonSettings << "\n[directory]\nlisten = 127.0.0.1:0\n"
            << "[service /QT7700/UserID Server]\naddress = 127.0.0.1:15301\n"
            << "display = UserID Server\n";
    }

    // vykd run in a child with the environment given, standard error into a file;
    // false when it did not come to listen.
    bool StartDaemon(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        std::filesystem::remove(mDir / "vykd.ports");
        const std::string config = (mDir / "vykd.conf").string();
        const std::string stderrPath = (mDir / "stderr").string();
        mDaemon = fork();
        if (mDaemon == 0) {
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            freopen("/dev/null", "w", stdout);
            freopen(stderrPath.c_str(), "w", stderr);
            execl(VYKD_PATH, VYKD_PATH, "run", "-c", config.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 1000 && !std::filesystem::exists(mDir / "vykd.ports"); ++i) {
            if (waitpid(mDaemon, nullptr, WNOHANG) == mDaemon) {
                mDaemon = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::istringstream ports(ReadText(mDir / "vykd.ports"));
        std::string service, address;
        ports >> service >> address;
        mPort = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
        return mPort != 0;
    }

    // Waits up to limitMs for the daemon to end; its exit code, or -1 when it did not.
    int WaitForExit(int limitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(mDaemon, &status, WNOHANG) == mDaemon) {
                mDaemon = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    std::filesystem::path mDir;
    pid_t mDaemon = -1;
    uint16_t mPort = 0;
};

// READY=1 once listening, RELOADING=1 and READY=1 around SIGHUP, STOPPING=1 on
// SIGTERM; each sent by the daemon's own process, as a manager that accepts its main
// process only requires. Both forms of socket address a manager may give.
TEST_F(ServiceLifecycleTest, TellsTheServiceManagerReadyReloadingAndStopping) {
    // A short path: a socket's name has room for 107 bytes.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vykd-n-" + std::to_string(getpid()))).string();
    for (const std::string& name : {path, "@vykd-notify-" + std::to_string(getpid())}) {
        SCOPED_TRACE(name);
        NotifySocket manager(name);
        ASSERT_TRUE(manager.Bound()) << std::strerror(errno);
        WriteConfig("log_file = vykd.log");
        ASSERT_TRUE(StartDaemon({{"NOTIFY_SOCKET", name}})) << ReadText(mDir / "stderr");
        pid_t sender = 0;
        std::string ready = manager.Receive(10000, sender);
        ASSERT_NE(ready.find("READY=1"), std::string::npos) << ready;
        EXPECT_EQ(sender, mDaemon);
        // Ready means serving: a client connects at once.
        const int client = Connect(mPort);
        EXPECT_GE(client, 0);
        close(client);

        kill(mDaemon, SIGHUP);
        std::string reloading = manager.Receive(10000, sender);
        EXPECT_NE(reloading.find("RELOADING=1"), std::string::npos) << reloading;
        EXPECT_NE(reloading.find("MONOTONIC_USEC="), std::string::npos) << reloading;
        EXPECT_NE(manager.Receive(10000, sender).find("READY=1"), std::string::npos);

        kill(mDaemon, SIGTERM);
        std::string stopping = manager.Receive(10000, sender);
        EXPECT_NE(stopping.find("STOPPING=1"), std::string::npos) << stopping;
        // The default grace time of 5 s and a margin: the manager waits for the drain.
        EXPECT_NE(stopping.find("EXTEND_TIMEOUT_USEC=7000000"), std::string::npos) << stopping;
        EXPECT_EQ(WaitForExit(10000), 0);
        const std::string log = ReadText(mDir / "vykd.log");
        EXPECT_NE(log.find("log reopened (SIGHUP)"), std::string::npos) << log;
        std::filesystem::remove(mDir / "vykd.log");
    }
}

// A stop waits for a request that is still arriving, but only for the grace time, and
// a second signal cuts the wait short; new clients are refused meanwhile.
TEST_F(ServiceLifecycleTest, StopWaitsForRequestsWithinTheGraceTime) {
    struct Case {
        const char* name;
        int graceMs;
        int signals;
        int atLeastMs; // the wait a stop must make
        int withinMs;  // when the daemon must have ended
        const char* logged;
    };
    const Case cases[] = {
        {"grace over", 1200, 1, 1000, 1200 + 3000, "shutdown grace of 1200 ms over"},
        {"stopped again", 60000, 2, 0, 3000, "shutdown grace of 60000 ms over (stopped again)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig("log_file = vykd.log\nshutdown_grace_ms = " + std::to_string(c.graceMs));
        ASSERT_TRUE(StartDaemon()) << ReadText(mDir / "stderr");
        // Two bytes of a frame's length: a request on its way that never completes.
        const int client = Connect(mPort);
        ASSERT_GE(client, 0);
        ASSERT_EQ(send(client, "\x10\x00", 2, MSG_NOSIGNAL), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the daemon reads them
        const auto stopped = Clock::now();
        kill(mDaemon, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (c.signals == 1) {
            // Draining: the listener is gone, the connection kept.
            EXPECT_EQ(Connect(mPort), -1);
            EXPECT_EQ(WaitForExit(0), -1) << "ended without waiting for the request";
        } else {
            kill(mDaemon, SIGTERM);
        }
        const int exitCode = WaitForExit(c.withinMs);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count();
        EXPECT_EQ(exitCode, 0) << "still running " << c.withinMs << " ms after the stop";
        EXPECT_GE(elapsed, c.atLeastMs);
        const std::string log = ReadText(mDir / "vykd.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        close(client);
        std::filesystem::remove(mDir / "vykd.log");
    }
}

// Each level writes its own lines and those above it: a refused connection is a
// warning, "listening on" is information, a connection's opening is debugging.
TEST_F(ServiceLifecycleTest, LogLevelChoosesTheLinesWritten) {
    struct Case {
        const char* level;
        bool warning, info, debug;
    };
    const Case cases[] = {
        {"error", false, false, false},
        {"warning", true, false, false},
        {"info", true, true, false},
        {"debug", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        WriteConfig(std::string("log_file = vykd.log\nmax_connections = 1\nlog_level = ") +
                    c.level);
        ASSERT_TRUE(StartDaemon()) << ReadText(mDir / "stderr");
        const int first = Connect(mPort);
        const int second = Connect(mPort); // one more than allowed: refused
        char byte;
        EXPECT_EQ(recv(second, &byte, 1, 0), 0); // closed by the daemon, so logged by now
        close(second);
        close(first);
        kill(mDaemon, SIGTERM);
        ASSERT_EQ(WaitForExit(10000), 0);
        const std::string log = ReadText(mDir / "vykd.log");
        EXPECT_EQ(log.find("warning: directory 127.0.0.1:") != std::string::npos &&
                      log.find("refused: too many connections") != std::string::npos,
                  c.warning)
            << log;
        EXPECT_EQ(log.find("directory listening on") != std::string::npos, c.info) << log;
        EXPECT_EQ(log.find("debug: directory 127.0.0.1:") != std::string::npos &&
                      log.find(" connected") != std::string::npos,
                  c.debug)
            << log;
        std::filesystem::remove(mDir / "vykd.log");
    }
    WriteConfig("log_level = loud");
    VYKAPI::test::CommandResult check = VYKAPI::test::RunCommand(
        std::string(VYKD_PATH) + " check -c " + (mDir / "vykd.conf").string());
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.output.find("log_level: expected error, warning, info or debug, got 'loud'"),
              std::string::npos)
        << check.output;
}

// On standard error that is the journal's stream, each line starts with its priority
// and carries no time stamp of its own; on any other standard error, lines keep their
// time stamps even when JOURNAL_STREAM is set (it was inherited, not meant for it).
TEST_F(ServiceLifecycleTest, StandardErrorOnTheJournalCarriesPriorities) {
    for (bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "the journal's stream" : "another stream");
        WriteConfig("log_file = -\nmax_connections = 1");
        const std::filesystem::path stream = mDir / (journal ? "stderr" : "other");
        std::ofstream(stream).flush();
        struct stat status {};
        ASSERT_EQ(stat(stream.c_str(), &status), 0);
        const std::string identity =
            std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
        ASSERT_TRUE(StartDaemon({{"JOURNAL_STREAM", identity}})) << ReadText(mDir / "stderr");
        const int first = Connect(mPort);
        const int second = Connect(mPort);
        char byte;
        EXPECT_EQ(recv(second, &byte, 1, 0), 0);
        close(second);
        close(first);
        kill(mDaemon, SIGTERM);
        ASSERT_EQ(WaitForExit(10000), 0);
        const std::string log = ReadText(mDir / "stderr");
        std::istringstream lines(log);
        std::string line;
        int prefixed = 0;
        int stamped = 0;
        bool warningPrefixed = false;
        while (std::getline(lines, line)) {
            prefixed += line.rfind("<6>", 0) == 0 ? 1 : 0;
            warningPrefixed = warningPrefixed || line.rfind("<4>warning: directory", 0) == 0;
            // "2027-01-04T00:00:00.000Z "
            stamped += line.size() > 25 && line[4] == '-' && line[10] == 'T' && line[23] == 'Z';
        }
        if (journal) {
            EXPECT_GE(prefixed, 2) << log; // listening, stopped
            EXPECT_TRUE(warningPrefixed) << log;
            EXPECT_EQ(stamped, 0) << log;
        } else {
            EXPECT_EQ(prefixed, 0) << log;
            EXPECT_GE(stamped, 3) << log;
        }
    }
}

// "start" detaches from the terminal, so a log on standard error would be lost.
TEST_F(ServiceLifecycleTest, StartRefusesALogOnStandardError) {
    WriteConfig("log_file = -");
    const std::string config = (mDir / "vykd.conf").string();
    VYKAPI::test::CommandResult start =
        VYKAPI::test::RunCommand(std::string(VYKD_PATH) + " start -c " + config);
    EXPECT_EQ(start.exitCode, 1) << start.output;
    EXPECT_NE(start.output.find("log_file = - (standard error) is for \"vykd run\""),
              std::string::npos)
        << start.output;
    VYKAPI::test::CommandResult status =
        VYKAPI::test::RunCommand(std::string(VYKD_PATH) + " status -c " + config);
    EXPECT_EQ(status.exitCode, 3) << status.output;
    EXPECT_FALSE(std::filesystem::exists(mDir / "vykd.ports"));
}

} // namespace
