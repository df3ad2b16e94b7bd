// The real daemon process and the real command-line client, on loopback ports that
// the daemon picks when it starts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/Commands.h"

namespace {

using VYKAPI::test::CommandResult;
using VYKAPI::test::RunCommand;

// These tests start real vykd processes, learn from the ports file where they listen, and then
// drive them with the vyk client or with hand-built frames over plain sockets. The DaemonEndToEnd
// fixture gives each of its tests a fresh folder and a running daemon, while the DaemonCommands
// tests set up their own because they need other limits, another way to start, or configurations
// that must be refused. A configuration has to be on disk before the start, and the ports file has
// to be read before anything can connect. Afterwards the log, pid and ports files in that folder
// show what the daemon did. Waits for the daemon are bounded polls, so a hang becomes a failure.
int ConnectTo(uint16_t port) {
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

// True when the peer closes the connection within the limit (a failure limit only).
bool ClosedByPeer(int fd, int limitMs) {
    // The steady clock is used because a change of the system time must not stretch or cut the
    // limit.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char sink[256];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms brings the loop back to check the deadline even when the peer
        // stays silent.
        if (poll(&p, 1, 50) > 0) {
            ssize_t got = recv(fd, sink, sizeof sink, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. Data that arrives before that is read and thrown away.
            if (got <= 0) {
                return true;
            }
        }
    }
    return false;
}

// The file names are relative and are found beside the configuration, which keeps each test's
// files in its own folder. The two listen lines with port 0 give two listeners on free ports. The
// service entries are what the lookups below expect back, and the idle limit of 1500 ms is what
// the stalled client runs into.
const char* kConfig = R"([daemon]
ports_file = vykd.ports
log_file = vykd.log
idle_timeout_ms = 1500

[directory]
listen = 127.0.0.1:0
listen = 127.0.0.1:0

[service /QT7700/UserID Server]
address = 127.0.0.1:15301
display = UserID Server

[service /QT7700/Rankings Server]
address = 127.0.0.1:15302
display = Rankings Server

[service /HelixServers/Auth/AuthServer]
address = 127.0.0.1:15401
display = Authentication
data_text = motd:hello
data = raw:00ff10
permission = 1 10 20 30
)";

// A failed assertion in SetUp skips the test body, so the tests can rely on a running daemon and
// two known addresses. TearDown runs either way.
class DaemonEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vykd-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        std::ofstream(mDir + "/vykd.conf") << kConfig;
        CommandResult started = Daemon("start");
        ASSERT_EQ(started.exitCode, 0) << started.output;
        // Read at once, without polling: the fixture relies on "start" returning after the daemon
        // has written this file.
        std::ifstream ports(mDir + "/vykd.ports");
        std::string service;
        std::string address;
        // Each line holds a service name and an address. The name is dropped, because both lines
        // belong to the directory.
        while (ports >> service >> address) {
            mAddresses.push_back(address);
        }
        ASSERT_EQ(mAddresses.size(), 2u);
        // The start command prints what it listens on, as the ports file says.
        EXPECT_NE(started.output.find(mAddresses[0]), std::string::npos) << started.output;
    }
    void TearDown() override {
        // Stop comes before the removal, since the command needs the configuration and the daemon
        // keeps its files in this folder. After a test that already stopped the daemon it does no
        // harm.
        Daemon("stop");
        std::filesystem::remove_all(mDir);
    }

    CommandResult Daemon(const std::string& command) {
        return RunCommand(std::string(VYKD_PATH) + " " + command + " -c " + mDir + "/vykd.conf");
    }
    // Names both listeners as servers of one client command. The options go before them and the
    // paths last; paths are passed to the shell as written, so one with special characters needs
    // quotes from the caller.
    CommandResult Lookup(const std::string& paths, const std::string& options = "") {
        std::string command = std::string(VYK_PATH) + " dir " + options;
        for (const std::string& address : mAddresses) {
            command += " --server " + address;
        }
        return RunCommand(command + " " + paths);
    }
    uint16_t Port(size_t i) {
        return static_cast<uint16_t>(std::stoi(mAddresses[i].substr(mAddresses[i].find(':') + 1)));
    }
    // Opens the file by name on each call, so it sees lines added since the last call and, after a
    // rotation, the new file. A missing file gives an empty text.
    std::string LogText() {
        std::stringstream text;
        text << std::ifstream(mDir + "/vykd.log").rdbuf();
        return text.str();
    }

    std::string mDir;
    // The listeners in the order of the ports file; Port(0) and Port(1) index into it.
    std::vector<std::string> mAddresses;
};

} // namespace

TEST_F(DaemonEndToEnd, LookupOfTwoPathsOneUnknownIsAPartialFailure) {
    CommandResult result = Lookup("'/QT7700' '/Nowhere'");
    // One unknown path is enough for exit code 1, although the other path's entries are still
    // printed.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("/QT7700: WS_Success (2 entries)"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("S  name=\"UserID Server\"  display=\"UserID Server\"  "
                                 "address=127.0.0.1:15301"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("/Nowhere: WS_DirServ_DirNotFound"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("status: WS_DirServ_MultiGetPartialFailure"), std::string::npos)
        << result.output;

    // The client's ways of waiting for the network must not change the result. Both paths exist
    // here, so the exit code is 0 where the mixed lookup above gave 1.
    for (const char* mode : {"", "--blocking", "--select"}) {
        CommandResult good = Lookup("/QT7700 /HelixServers/Auth", mode);
        EXPECT_EQ(good.exitCode, 0) << mode << "\n" << good.output;
        EXPECT_NE(good.output.find("address=127.0.0.1:15401"), std::string::npos) << good.output;
        EXPECT_NE(good.output.find("status: WS_Success"), std::string::npos) << good.output;
    }
    // One log line per request.
    std::string log = LogText();
    EXPECT_NE(log.find("\"/Nowhere\" flags=0x06000033 status=WS_DirServ_DirNotFound"),
              std::string::npos)
        << log;
}

TEST_F(DaemonEndToEnd, LookupPrintsWhatTheFlagsAskFor) {
    // Names only when asked for; data objects as hex and, when printable, as text.
    CommandResult addresses = Lookup("/HelixServers/Auth", "--flags 0x04000002");
    EXPECT_EQ(addresses.exitCode, 0) << addresses.output;
    EXPECT_EQ(addresses.output.find("name="), std::string::npos) << addresses.output;
    // No type byte is sent when only one kind is asked for.
    EXPECT_NE(addresses.output.find("  -  address=127.0.0.1:15401\n"), std::string::npos)
        << addresses.output;

    // The five letters of "hello" print as 68656c6c6f with the text beside it, while 00ff10 is not
    // printable and stays hex alone. The "=" spelling of the option is covered here as well.
    CommandResult everything = Lookup("/HelixServers/Auth", "--flags=0x06001e22");
    EXPECT_EQ(everything.exitCode, 0) << everything.output;
    EXPECT_NE(everything.output.find("data[motd]=68656c6c6f \"hello\"  data[raw]=00ff10  "
                                     "permission=1,10,20,30"),
              std::string::npos)
        << everything.output;

    // The "--" ends the options, and the servers that Lookup adds come before it, so "/" can be
    // taken as nothing but a path.
    CommandResult root = Lookup("-- /", "--flags 0x00060021");
    EXPECT_NE(root.output.find("-  name=\"QT7700\"  display=\"\"  flag=no"), std::string::npos)
        << root.output;

    // In JSON each path carries its own status next to lookup_status, the status of the whole
    // request. A path that succeeded therefore still shows the partial failure caused by the other
    // one.
    CommandResult json = Lookup("/HelixServers/Auth /Nowhere", "--json --flags 0x06001e22");
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(
        json.output.find(
            "{\"path\":\"/HelixServers/Auth\",\"answered\":true,\"status\":\"WS_Success\","
            "\"lookup_status\":\"WS_DirServ_MultiGetPartialFailure\",\"entries\":[{\"type\":"
            "null,\"name\":\"AuthServer\",\"display\":\"Authentication\",\"address\":"
            "\"127.0.0.1:15401\",\"data\":[{\"type\":\"motd\",\"hex\":\"68656c6c6f\",\"text\":"
            "\"hello\"},{\"type\":\"raw\",\"hex\":\"00ff10\"}],\"permissions\":[[1,10,20,"
            "30]]}]}\n"),
        std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("{\"path\":\"/Nowhere\",\"answered\":true,\"status\":"
                               "\"WS_DirServ_DirNotFound\""),
              std::string::npos)
        << json.output;
}

TEST(DirCommandUsage, BadArgumentsAreNamedWithExitTwo) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--server", "--server needs a value"},
        {"--server 127.0.0.1:1 --timeout", "--timeout needs a value"},
        {"--server 127.0.0.1:1 --flags=zz /", "--flags needs a number, not 'zz'"},
        {"--server 127.0.0.1:1 --blocking=yes /", "--blocking takes no value"},
        {"--server 127.0.0.1:1 --colour /", "unknown option '--colour'"},
        {"--server 127.0.0.1:1", "at least one PATH"},
        {"--server 127.0.0.1:1 $'/a\\xff\\x01'", "path '/a\\xff\\x01' is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        // The last case uses the $'...' quoting of bash to produce the raw bytes ff and 01, which
        // a plain sh may not understand. Inside the double quotes the outer shell passes it on
        // unchanged, and the message must show the bytes escaped.
        CommandResult result =
            RunCommand("bash -c \"" + std::string(VYK_PATH) + " dir " + c.arguments + "\"");
        EXPECT_EQ(result.exitCode, 2) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << " gave:\n"
                                                                    << result.output;
    }
}

// Three bad clients at once: an impossible length, a complete frame with the wrong content, and a
// frame that never ends. The first two must be closed for what they sent, the third for its
// silence.
TEST_F(DaemonEndToEnd, SurvivesGarbageAndStalledClients) {
    int garbage = ConnectTo(Port(0));
    ASSERT_GE(garbage, 0);
    // The length field says 3, less than the four bytes it occupies itself, so no frame can follow
    // from it.
    const char junk[] = "\x03\x00\x00\x00 this is not a frame";
    ASSERT_GT(send(garbage, junk, sizeof junk, MSG_NOSIGNAL), 0);
    int unreadable = ConnectTo(Port(0));
    ASSERT_GE(unreadable, 0);
    // The length 9 matches the nine bytes sent, so the framing is right and the refusal must come
    // from reading the content.
    const unsigned char notAMultiGet[] = {9, 0, 0, 0, 5, 2, 0, 3, 0};
    ASSERT_GT(send(unreadable, notAMultiGet, sizeof notAMultiGet, MSG_NOSIGNAL), 0);
    int stalled = ConnectTo(Port(1));
    ASSERT_GE(stalled, 0);
    // Six bytes of a frame announced as 40: nothing is wrong yet, and the daemon can do no more
    // than wait for the rest.
    const unsigned char half[] = {40, 0, 0, 0, 5, 2};
    ASSERT_GT(send(stalled, half, sizeof half, MSG_NOSIGNAL), 0);

    EXPECT_TRUE(ClosedByPeer(garbage, 10000));
    EXPECT_TRUE(ClosedByPeer(unreadable, 10000));
    // The others are served meanwhile.
    CommandResult result = Lookup("/QT7700", "--in-order");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The limit of 10 seconds is far above the 1500 ms of the configuration, so a slow machine
    // does not fail the test.
    EXPECT_TRUE(ClosedByPeer(stalled, 10000)) << "a stalled client is dropped after its idle limit";
    close(garbage);
    close(unreadable);
    close(stalled);

    // Serving must also go on after all three have been dropped, not just while they were being
    // handled.
    EXPECT_EQ(Lookup("/QT7700").exitCode, 0);
    std::string log = LogText();
    EXPECT_NE(log.find("dropped: invalid frame length"), std::string::npos) << log;
    EXPECT_NE(log.find("dropped: idle for 1500 ms"), std::string::npos) << log;
}

// A multi-get of "/QT7700" (flags 0x06000023 as sent, 0x10 added), framed.
std::vector<unsigned char> LookupFrame() {
    // The flags 0x06000033 stand here with the lowest byte first, as 33 00 00 06, and the last two
    // bytes are the path length 7, counted in characters. The path follows with two bytes for each
    // character.
    std::vector<unsigned char> body = {5, 2, 0, 113, 0, 0, 0, 1, 0x33, 0, 0, 0x06, 'D', 7, 0};
    for (char c : std::string("/QT7700")) {
        body.push_back(static_cast<unsigned char>(c));
        body.push_back(0);
    }
    body.push_back(0);
    body.push_back(0);
    std::vector<unsigned char> frame;
    // The length counts its own four bytes: 15 fixed bytes, 14 for the path and 2 closing zeros
    // make 31, plus 4 is 35. That fits one byte, and the resize below adds the three upper bytes
    // as zeros. A body above 251 bytes would no longer fit.
    frame.push_back(static_cast<unsigned char>(body.size() + 4));
    frame.resize(4, 0);
    for (unsigned char byte : body) {
        frame.push_back(byte);
    }
    return frame;
}

// TCP may deliver a reply in pieces, so this collects them until count bytes are there. It returns
// false on a close, an error, or 10 seconds without new data; the limit applies to each wait, not
// to the whole read.
bool ReadExactly(int fd, unsigned char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) {
            return false;
        }
        ssize_t got = recv(fd, out + done, count - done, 0);
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

TEST_F(DaemonEndToEnd, ServesManyClientsAtOnce) {
    // Every connection is open before any is answered: one thread serves them all.
    constexpr int kClients = 200;
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        // Alternating the port spreads the clients evenly over both listeners.
        int fd = ConnectTo(Port(i % 2));
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    const std::vector<unsigned char> frame = LookupFrame();
    // All the requests are sent before the first reply is read, so a daemon that finished one
    // client before turning to the next would gain nothing from the order here.
    for (int fd : clients) {
        ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    }
    int answered = 0;
    for (int fd : clients) {
        // Four bytes of length and the first eight of the reply are enough to recognise it. The
        // rest stays unread when the socket is closed.
        unsigned char head[4 + 8];
        // The short-circuit keeps head from being looked at unless all twelve bytes arrived. The
        // value 0x80 in byte 11 marks a final reply, the same mark FinalReplyCounter looks for.
        if (ReadExactly(fd, head, sizeof head) && head[4] == 5 && head[5] == 2 && head[7] == 3 &&
            head[9] == 0 && head[10] == 0 && head[11] == 0x80) {
            ++answered;
        }
        close(fd);
    }
    EXPECT_EQ(answered, kClients);
}

// A multi-get of "/QT7700" 255 times, framed: 25 kB of answer for 6 kB asked.
std::vector<unsigned char> WideLookupFrame() {
    // The length field first, filled in at the end.
    std::vector<unsigned char> frame = {0, 0, 0, 0, 5, 2, 0, 113, 0, 0, 0, 255};
    for (int i = 0; i < 255; ++i) {
        // The letter is written as an int because a braced list in a range loop needs one common
        // element type.
        for (int byte : {0x33, 0, 0, 0x06, int{'D'}, 7, 0}) {
            frame.push_back(static_cast<unsigned char>(byte));
        }
        for (char c : std::string("/QT7700")) {
            frame.push_back(static_cast<unsigned char>(c));
            frame.push_back(0);
        }
        frame.push_back(0);
        frame.push_back(0);
    }
    // The vector already includes the length field, so nothing is added: 12 + 255 * 23 = 5877,
    // which is 0x16f5 and is stored as f5 16 00 00.
    for (size_t i = 0; i < 4; ++i) {
        frame[i] = static_cast<unsigned char>(frame.size() >> (8 * i));
    }
    return frame;
}

// Counts the final replies of a directory stream, whatever the pieces it arrives in.
struct FinalReplyCounter {
    // Bytes received but not yet counted; after each Feed it starts at a frame boundary.
    std::vector<unsigned char> pending;
    size_t finals = 0;
    // Appends the new piece, then walks over the complete frames. With frames of 35 bytes, a piece
    // of 50 counts one and leaves 15 bytes, which wait for the next call.
    void Feed(const unsigned char* data, size_t size) {
        pending.insert(pending.end(), data, data + size);
        size_t at = 0;
        // Twelve bytes cover the length field and the mark in byte 11, so both can be read without
        // running past the end.
        while (pending.size() - at >= 12) {
            // The lowest byte comes first. The top byte is made unsigned before the shift, since
            // moving a high bit into the sign of an int would spoil the length.
            const uint32_t length = pending[at] | (pending[at + 1] << 8) | (pending[at + 2] << 16) |
                                    (static_cast<uint32_t>(pending[at + 3]) << 24);
            if (pending.size() - at < length) {
                break;
            }
            finals += pending[at + 11] == 0x80 ? 1 : 0;
            at += length;
        }
        // One erase after the loop removes all the counted frames together, instead of moving the
        // remaining bytes once per frame.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

TEST_F(DaemonEndToEnd, ClientThatSendsBeforeReadingIsSlowedNotDropped) {
    // Clients that send requests and read none of the answers: the daemon must stop
    // taking their requests once their answers back up, instead of building answers
    // until its memory runs out or it drops them. Each is then answered in full.
    const std::vector<unsigned char> frame = WideLookupFrame();
    constexpr int kClients = 2;
    // An upper bound for the sending loop: a daemon that never stops taking requests ends the loop
    // here and fails the check below.
    constexpr size_t kMostRequests = 2000; // 12 MB of requests, 50 MB of answers
    for (int i = 0; i < kClients; ++i) {
        int fd = ConnectTo(Port(0));
        ASSERT_GE(fd, 0);
        // A small receive buffer fills early, so the unread answers back up into the daemon after
        // fewer requests.
        int window = 262144; // small, yet above a loopback segment
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        // Sends without reading until the daemon stops taking the requests.
        size_t sent = 0;
        size_t offset = 0;
        // This is a limit on standing still, not on the whole loop: each successful send moves it
        // 300 ms ahead, so the loop ends once the daemon has taken nothing for that long.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (sent < kMostRequests && std::chrono::steady_clock::now() < until) {
            ssize_t got =
                send(fd, frame.data() + offset, frame.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (got < 0) {
                // A full socket is what the test waits for. Another error would mean that the
                // connection is gone, which is the drop that must not happen.
                ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            // A send may take part of a frame. The offset remembers where to go on, and a request
            // counts as sent when its last byte is out.
            offset += static_cast<size_t>(got);
            if (offset == frame.size()) {
                offset = 0;
                ++sent;
            }
        }
        EXPECT_LT(sent, kMostRequests) << "the daemon took requests whose answers nobody read";
        // Then reads every answer (sending the rest of a half-sent request meanwhile).
        FinalReplyCounter counter;
        // A half-sent request is completed below and answered too. With 40 sent and an offset of
        // 1000, there are 41 requests and 41 * 255 = 10455 final replies to expect.
        const size_t requests = sent + (offset != 0 ? 1 : 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (counter.finals < requests * 255 && std::chrono::steady_clock::now() < deadline) {
            // Writability is asked for just while part of a request remains. Otherwise poll would
            // return at once on a writable socket and the loop would spin.
            pollfd p{fd, static_cast<short>(POLLIN | (offset != 0 ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 1000) <= 0) {
                continue;
            }
            if (p.revents & POLLOUT) {
                ssize_t got = send(fd, frame.data() + offset, frame.size() - offset,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
                // The offset moves on until the frame is complete and then becomes 0, which also
                // ends the wait for writability.
                offset = got > 0 && offset + static_cast<size_t>(got) < frame.size()
                             ? offset + static_cast<size_t>(got)
                             : 0;
            }
            // Hang-up and error are handled together with data, so that recv delivers what is left
            // and then shows that the connection ended.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                unsigned char chunk[65536];
                ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    break; // dropped by the daemon
                }
                if (got > 0) {
                    counter.Feed(chunk, static_cast<size_t>(got));
                }
            }
        }
        // The 255 paths of a request each get a final reply, so one lost or repeated answer shows
        // up in the count.
        EXPECT_EQ(counter.finals, requests * 255) << "client " << i << " sent " << requests;
        close(fd);
    }
    EXPECT_EQ(LogText().find("replies not taken"), std::string::npos);
}

TEST_F(DaemonEndToEnd, StatusAndStopCommands) {
    CommandResult status = Daemon("status");
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("running, pid"), std::string::npos);
    // The refused start must also leave the first daemon alone; the stop that follows still finds
    // it running.
    EXPECT_NE(Daemon("start").exitCode, 0) << "a second start is refused";

    CommandResult stopped = Daemon("stop");
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    EXPECT_EQ(Daemon("status").exitCode, 3);
    // The pid file has to go with the daemon, or a later status could take an unrelated process
    // with that number for it.
    EXPECT_FALSE(std::filesystem::exists(mDir + "/vykd.pid"));
    // With the daemon gone the client reports the refused connections.
    CommandResult refused = Lookup("/QT7700", "--timeout 5000");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("status: WS_WSAECONNREFUSED"), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("/QT7700: not answered"), std::string::npos) << refused.output;
    EXPECT_NE(LogText().find("stopped"), std::string::npos);
}

TEST_F(DaemonEndToEnd, SighupReopensTheLogForRotation) {
    long pid = 0;
    // kConfig names no pid file, so this is the default one, beside the configuration. The number
    // stays 0 if it cannot be read.
    std::ifstream(mDir + "/vykd.pid") >> pid;
    ASSERT_GT(pid, 0);
    // A rename does not touch the descriptor the daemon holds: it goes on writing to vykd.log.1
    // until the signal makes it open the old name again.
    std::filesystem::rename(mDir + "/vykd.log", mDir + "/vykd.log.1");
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGHUP), 0);
    bool reopened = false;
    // The signal is handled at some later moment, so the new file is polled for up to 500 * 10 ms
    // = 5 seconds. LogText gives an empty text until it exists.
    for (int i = 0; i < 500 && !reopened; ++i) {
        reopened = LogText().find("log reopened") != std::string::npos;
        if (!reopened) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(reopened) << "no new log file after SIGHUP";
    // The default action of SIGHUP ends a process, so being alive shows that the daemon handles
    // it.
    EXPECT_EQ(Daemon("status").exitCode, 0) << "SIGHUP ended the daemon";
    CommandResult lookup = Lookup("/QT7700");
    EXPECT_EQ(lookup.exitCode, 0) << lookup.output;
    EXPECT_NE(LogText().find("/QT7700"), std::string::npos) << "requests go to the new file";
    std::stringstream rotated;
    rotated << std::ifstream(mDir + "/vykd.log.1").rdbuf();
    EXPECT_NE(rotated.str().find("listening on"), std::string::npos);
    // The lookup was sent after the reopening, so its line may appear in the new file alone, while
    // the lines from the start stay in the old one.
    EXPECT_EQ(rotated.str().find("/QT7700"), std::string::npos);
}

TEST(DaemonCommands, OutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of this build probe memory through a pipe of their
    // own; in a daemon without a free descriptor they fail and report a false fault.
    GTEST_SKIP() << "needs a build without UndefinedBehaviorSanitizer (the default build runs it)";
#endif
    char pattern[] = "/tmp/vykd-fds-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::ofstream(dir + "/vykd.conf") << kConfig;
    // The limit is set in the shell and inherited through exec, so it binds the daemon and not
    // this test, which needs more than 64 descriptors itself.
    CommandResult started = RunCommand("ulimit -n 64 && exec " + std::string(VYKD_PATH) +
                                       " start -c " + dir + "/vykd.conf");
    ASSERT_EQ(started.exitCode, 0) << started.output;
    std::string service;
    std::string address;
    std::ifstream(dir + "/vykd.ports") >> service >> address;
    uint16_t port = static_cast<uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
    auto logText = [&] {
        std::stringstream text;
        text << std::ifstream(dir + "/vykd.log").rdbuf();
        return text.str();
    };

    std::vector<int> clients;
    // With 90 clients against 64 descriptors the daemon must run out. The kernel can complete
    // connections that wait in the listen queue, so a successful connect does not mean that the
    // daemon accepted it.
    for (int i = 0; i < 90; ++i) {
        int fd = ConnectTo(port);
        if (fd >= 0) {
            clients.push_back(fd);
        }
    }
    bool paused = false;
    for (int i = 0; i < 500 && !paused; ++i) {
        paused = logText().find("accepting paused: Too many open files") != std::string::npos;
        if (!paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(paused) << logText();
    // The clients stay connected for another 300 ms. A daemon that retried accept in a tight loop
    // would fill its log in that time, which the size check below would notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string log = logText();
    // The configuration sets no max_connections, so 4096 is the default, and the daemon must say
    // that the descriptor limit does not allow it.
    EXPECT_NE(log.find("warning: max_connections 4096 does not fit the limit of 64"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("accept failed"), std::string::npos) << "accept errors are not logged each";
    EXPECT_LT(log.size(), 20000u) << "the log grows while descriptors are out";

    // Closing the clients is what gives the daemon its descriptors back; the lookup below can
    // succeed no earlier.
    for (int fd : clients) {
        close(fd);
    }
    // Once the clients are gone, new clients are served again.
    CommandResult lookup = RunCommand(std::string(VYK_PATH) + " dir --timeout 10000 --server " +
                                      address + " /HelixServers/Auth");
    EXPECT_EQ(lookup.exitCode, 0) << lookup.output;
    EXPECT_NE(logText().find("accepting resumed"), std::string::npos);
    // There is no fixture here to stop the daemon, so the test does it, before removing the folder
    // that holds the configuration.
    RunCommand(std::string(VYKD_PATH) + " stop -c " + dir + "/vykd.conf");
    std::filesystem::remove_all(dir);
}

// A connection to port from the loopback address 127.0.0.host.
int ConnectFrom(int host, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(host - 1));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bind has to come before connect, which would otherwise choose the source address itself. The
    // local port is left at 0, so the system picks a free one for each connection.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Two limits are tested in turn, 8 connections for one address and 40 in total, followed by the
// way the refusals are logged. The numbers in the checks all follow from these two limits.
TEST(DaemonCommands, ConnectionFloodLocksOutNeitherOtherAddressesNorTheHealthChecks) {
    char pattern[] = "/tmp/vykd-flood-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/vykd.conf") << R"([daemon]
ports_file = vykd.ports
log_file = vykd.log
max_connections = 40
max_connections_per_address = 8

[directory]
listen = 127.0.0.1:0

[metrics]
listen = 127.0.0.1:0

[service /QT7700/UserID Server]
address = 127.0.0.1:15301
)";
    CommandResult started = RunCommand(std::string(VYKD_PATH) + " start -c " + dir + "/vykd.conf");
    ASSERT_EQ(started.exitCode, 0) << started.output;
    // Keyed by the service name in the ports file, since the directory and the metrics listener
    // are addressed separately here.
    std::map<std::string, uint16_t> ports;
    std::ifstream portsFile(dir + "/vykd.ports");
    for (std::string service, address; portsFile >> service >> address;) {
        ports[service] = static_cast<uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
    }
    ASSERT_EQ(ports.size(), 2u);
    // Open connections that stay open: the daemon closes the excess at once.
    auto held = [](const std::vector<int>& clients) {
        // Connecting succeeds even for a client that is about to be refused, so the daemon gets
        // 200 ms to close the excess before the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        size_t open = 0;
        for (int fd : clients) {
            char byte;
            // An open, silent connection gives -1 with EAGAIN. A closed one gives 0 and a reset
            // one another error, so neither counts. Peeking takes no data away, and the same
            // sockets can be counted again later.
            open += recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN ? 1 : 0;
        }
        return open;
    };
    // Makes one full lookup from the given address and closes the connection again, so it takes no
    // lasting place in the counts that follow.
    auto answered = [&](int host) {
        int fd = ConnectFrom(host, ports["directory"]);
        const std::vector<unsigned char> frame = LookupFrame();
        unsigned char head[12];
        // The order of the conditions matters: nothing is sent on a failed descriptor, and head is
        // not looked at unless it has been filled.
        bool ok = fd >= 0 &&
                  send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(frame.size()) &&
                  ReadExactly(fd, head, sizeof head) && head[4] == 5 && head[11] == 0x80;
        if (fd >= 0) {
            close(fd);
        }
        return ok;
    };

    // One address takes no more than its share; the others are still served.
    std::vector<int> flood;
    for (int i = 0; i < 50; ++i) {
        flood.push_back(ConnectFrom(1, ports["directory"]));
    }
    EXPECT_EQ(held(flood), 8u);
    EXPECT_TRUE(answered(2));
    // Many addresses fill the daemon: the health checks are still answered.
    for (int host = 10; host < 20; ++host) {
        // Ten addresses with 8 connections each stay within their own share, so the total must
        // stop them: 80 arrive, 32 fit beside the 8 already held, and 48 are refused.
        for (int i = 0; i < 8; ++i) {
            flood.push_back(ConnectFrom(host, ports["directory"]));
        }
    }
    EXPECT_EQ(held(flood), 40u);
    // All 40 places are taken by the flood at this point, so an answer shows that the metrics
    // listener does not depend on a free one.
    int probe = ConnectTo(ports["metrics"]);
    ASSERT_GE(probe, 0);
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(probe, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    // Twelve bytes are exactly the length of "HTTP/1.1 200", so the status can be compared without
    // reading the rest of the reply.
    unsigned char status[12];
    ASSERT_TRUE(ReadExactly(probe, status, sizeof status)) << "the health check was refused";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(status), sizeof status), "HTTP/1.1 200");
    close(probe);
    for (int fd : flood) {
        close(fd);
    }
    // 90 refused: the first logged, the rest counted into a line a second, not one each
    // (a client connecting in a loop would fill the disk).
    size_t logged = 0;
    size_t counted = 0;
    std::string log;
    // The summary line comes with a delay, so the log is read again for up to 30 * 100 ms = 3
    // seconds, or until 42 + 48 = 90 refusals are accounted for.
    for (int wait = 0; wait < 30 && logged + counted < 90; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::stringstream text;
        text << std::ifstream(dir + "/vykd.log").rdbuf();
        log = text.str();
        // Each pass reads the whole log from the start, so the counts begin at zero again;
        // otherwise the same lines would be added twice.
        logged = 0;
        counted = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            const size_t more = line.find(" more connections refused since the last such line");
            if (more != std::string::npos) {
                // The match begins at the space after the number, so the search backwards from the
                // character before it finds the space in front of the number. For " 41 more
                // connections" the parse starts at "41" and stops at the next space.
                counted += std::stoul(line.substr(line.rfind(' ', more - 1) + 1));
            } else if (line.find("refused: too many connections") != std::string::npos) {
                ++logged;
            }
        }
    }
    // The sum must be exact: a refusal left out of the summary or counted twice would mislead
    // whoever reads the log.
    EXPECT_EQ(logged + counted, 90u) << log;
    EXPECT_LE(logged, 3u) << log;
    EXPECT_NE(log.find("refused: too many connections from its address"), std::string::npos) << log;
    RunCommand(std::string(VYKD_PATH) + " stop -c " + dir + "/vykd.conf");
    std::filesystem::remove_all(dir);
}

TEST(DaemonCommands, RunServesInTheForegroundUntilSigterm) {
    char pattern[] = "/tmp/vykd-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::ofstream(dir + "/vykd.conf") << kConfig;
    // The daemon is a direct child here, without a shell between, so that the signal reaches it
    // and waitpid gets its own exit status.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string config = dir + "/vykd.conf";
        execl(VYKD_PATH, VYKD_PATH, "run", "-c", config.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves without running the exit handlers or flushing the
        // buffers that the child copied from the test program.
        _exit(127);
    }
    std::string address;
    // "run" stays in the foreground, so there is no return to wait for as with "start". The ports
    // file is opened afresh up to 1000 times, 10 ms apart, until an address can be read.
    for (int i = 0; i < 1000 && address.empty(); ++i) {
        std::string service;
        std::ifstream ports(dir + "/vykd.ports");
        ports >> service >> address;
        if (address.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_FALSE(address.empty()) << "the daemon never wrote its ports file";
    CommandResult lookup =
        RunCommand(std::string(VYK_PATH) + " dir --server " + address + " /HelixServers/Auth");
    EXPECT_EQ(lookup.exitCode, 0) << lookup.output;
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The daemon must end by itself with code 0; death by the signal would make WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both files describe a running daemon, so an orderly end removes them as well. Once waitpid
    // has returned, there is no need to poll for that.
    EXPECT_FALSE(std::filesystem::exists(dir + "/vykd.pid"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/vykd.ports"));
    std::filesystem::remove_all(dir);
}

TEST(DaemonCommands, ConfigurationErrorsAndUsage) {
    char pattern[] = "/tmp/vykd-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::ofstream(dir + "/bad.conf") << "[directory]\nlisten = 127.0.0.1:0\n[service /A]\n";
    CommandResult bad = RunCommand(std::string(VYKD_PATH) + " check -c " + dir + "/bad.conf");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("line 3"), std::string::npos) << bad.output;
    EXPECT_EQ(RunCommand(std::string(VYKD_PATH) + " run").exitCode, 2);
    // The example configuration is valid as it stands once "init" has made its keys.
    std::filesystem::copy_file(VYKD_EXAMPLE_CONFIG, dir + "/example.conf");
    CommandResult init = RunCommand(std::string(VYKD_PATH) + " init -c " + dir + "/example.conf");
    ASSERT_EQ(init.exitCode, 0) << init.output;
    CommandResult example =
        RunCommand(std::string(VYKD_PATH) + " check -c " + dir + "/example.conf");
    EXPECT_EQ(example.exitCode, 0) << example.output;
    EXPECT_NE(example.output.find("metrics on 127.0.0.1:9464"), std::string::npos)
        << example.output;
    // The path is there but no server is named, and the client must call that a usage fault.
    EXPECT_EQ(RunCommand(std::string(VYK_PATH) + " dir /QT7700").exitCode, 2);

    // What "run" would refuse, "check" refuses first, naming the file and the line.
    struct Refused {
        const char* text;
        const char* message;
    };
    const Refused refused[] = {
        {"[directory]\nlisten = 127.0.0.1:99999\n", "line 2: listen: address '127.0.0.1:99999'"},
        {"[directory]\nlisten = 127.0.0.1:abc\n", "line 2: listen:"},
        {"[auth]\nlisten = 127.0.0.1:99999\n", "line 2: listen: address '127.0.0.1:99999'"},
        {"[dbproxy]\nlisten = 127.0.0.1:0\nlisten = 127.0.0.1:70000\n",
         "line 3: listen: address '127.0.0.1:70000'"},
        {"[daemon]\nidle_timeout_ms = 0\n[directory]\nlisten = 127.0.0.1:0\n",
         "line 2: idle_timeout_ms: expected a number from 1"},
        {"[daemon]\nmax_connections = 0\n[directory]\nlisten = 127.0.0.1:0\n",
         "line 2: max_connections: expected a number from 1"},
    };
    for (const Refused& c : refused) {
        // Each case replaces the whole file, so the line numbers in the messages count from the
        // start of its own text.
        std::ofstream(dir + "/bad.conf", std::ios::trunc) << c.text;
        // Both commands must fail in the same way with exit code 1, not the 2 of a usage fault.
        // For "run" this also means that it ends at once; a daemon that started to serve would
        // keep RunCommand waiting.
        for (const char* command : {" check", " run"}) {
            CommandResult result =
                RunCommand(std::string(VYKD_PATH) + command + " -c " + dir + "/bad.conf");
            EXPECT_EQ(result.exitCode, 1) << command << " " << c.text;
            EXPECT_NE(result.output.find(dir + "/bad.conf: " + c.message), std::string::npos)
                << command << " " << c.text << " gave: " << result.output;
        }
    }
    std::filesystem::remove_all(dir);
}
