// The utility's real window under Xvfb, driven with xdotool, against the real daemon: whole
// transfers, refusals, failures of each step, the confirmation box, Quit and the login
// fields. Screenshots of every state are kept under the build folder.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "tests/support/DesktopSession.h"
#include "tests/support/FreedMemoryWatch.h"
#include "tests/support/ProcessMemory.h"

namespace {

using VYKAPI::test::CommandResult;
using VYKAPI::test::FreePort;
using VYKAPI::test::Quote;
using VYKAPI::test::ReadFile;
using VYKAPI::test::RunCommand;
using VYKAPI::test::Spawn;
using VYKAPI::test::WaitFor;
using VYKAPI::test::XServer;

namespace fs = std::filesystem;

// The texts below are the last thing the window shows for each outcome, so the tests pass them to
// WaitForLogEnd to learn that a transfer has ended.
const std::string kAsterisks = " ****************************** \n\n";
const std::string kSuccess = "Your KADREL4 ratings have been successfully transfered!";
const std::string kLoginFailure =
    "    Norvan was unable to validate your account information.\n\n    Please check your "
    "username and password to verify they have been correctly entered.";
const std::string kFetchFailure = "    Norvan was unable to retrieve your KADREL4 ratings "
                                  "information.\n\n    Please try again later.";
const std::string kCopyFailure =
    "    Norvan was unable to copy your account information to the QT7700 database.";
const std::string kDirectoryFailure =
    "    An error has occured when trying to locate the databases for KADREL4 and QT7700.  "
    "Please try again in the few minutes.";

// One Xvfb for the whole suite.
XServer* gX = nullptr;
std::string gXProblem;

// A daemon in a folder of its own, on ports nobody uses, with the demo accounts.
class Service {
public:
    explicit Service(const std::string& folder) : mFolder(folder) {}
    ~Service() {
        const pid_t daemon = static_cast<pid_t>(std::atoi(ReadFile(mFolder + "/vykd.pid").c_str()));
        RunCommand(Quote(VYKD_PATH) + " stop -c " + Quote(Conf()));
        // A daemon that logged its stop but still runs would outlive the test.
        if (daemon > 0 && !WaitFor([&] { return VYKAPI::test::ProcessEnded(daemon); }, 5000)) {
            ADD_FAILURE() << "the daemon did not end after vykd stop";
            kill(daemon, SIGKILL);
        }
    }

    std::string Conf() const { return mFolder + "/vykd.conf"; }
    // Start may pick new ports, so this is not to be kept from before Start.
    std::string DirectoryAddress() const { return "127.0.0.1:" + std::to_string(mDirectoryPort); }

    // publishUserId false leaves the "UserID Server" out of the directory.
    void Configure(bool publishUserId) {
        // Remembered for Start, which calls Configure again when it changes the ports. The file is
        // written anew each time and is closed on return, before any vykd command reads it.
        mPublishUserId = publishUserId;
        fs::create_directories(mFolder);
        std::ofstream conf(Conf());
        conf << "[daemon]\npid_file = vykd.pid\nlog_file = vykd.log\nports_file = vykd.ports\n"
                "[storage]\ndatabase = vykd.db\n[keys]\nfolder = keys\n"
                "[auth]\nlisten = 127.0.0.1:"
             << mAuthPort << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
             << "[dbproxy]\nlisten = 127.0.0.1:" << mUserIdPort
             << "\nlisten = 127.0.0.1:" << mRankingsPort
             << "\n[directory]\nlisten = " << DirectoryAddress()
             << "\n[dir /QT7700]\ndisplay = QT7700\n";
        // Just the directory entry is left out. The database proxy still listens on that port, so
        // what the utility meets is an empty server list and not a refused connection.
        if (publishUserId) {
            conf << "[service /QT7700/UserID Server]\naddress = 127.0.0.1:" << mUserIdPort
                 << "\ndisplay = UserID Server\n";
        }
        conf << "[service /QT7700/Rankings Server]\naddress = 127.0.0.1:" << mRankingsPort
             << "\ndisplay = Rankings Server\n[dir /HelixServers/Auth]\ndisplay = Auth\n"
             << "[service /HelixServers/Auth/AuthServer]\naddress = 127.0.0.1:" << mAuthPort
             << "\ndisplay = AuthServer\n";
    }
    bool Init(std::string& output) {
        CommandResult init = RunCommand(Quote(VYKD_PATH) + " init -c " + Quote(Conf()));
        output = init.output;
        return init.exitCode == 0;
    }
    bool AddAccount(const std::string& name, const std::string& password, const std::string& record,
                    std::string& output) {
        // The counter keeps the file names apart: the first account uses password-0 and record-1,
        // the second password-1 and record-2.
        const std::string passwordFile = mFolder + "/password-" + std::to_string(mRecords);
        // The unnamed stream is closed at the end of this statement, so the file is complete when
        // the shell opens it as standard input for "--password-fd 0".
        std::ofstream(passwordFile) << password << "\n";
        CommandResult add = RunCommand(Quote(VYKD_PATH) + " account add " + Quote(name) +
                                       " --community VYK --password-fd 0 -c " + Quote(Conf()) +
                                       " < " + Quote(passwordFile));
        output = add.output;
        if (add.exitCode != 0) {
            return false;
        }
        const std::string file = mFolder + "/record-" + std::to_string(++mRecords);
        // The record may hold zero bytes. Writing it as a std::string in binary mode stores its
        // full size and does not stop at the first of them.
        std::ofstream(file, std::ios::binary) << record;
        CommandResult set = RunCommand(Quote(VYKD_PATH) + " ratings set " + Quote(name) +
                                       " --kadrel4 " + Quote(file) + " -c " + Quote(Conf()));
        // Appended, so a failure message shows the output of both commands.
        output += set.output;
        return set.exitCode == 0;
    }
    // The ports were free when picked; another process may have taken one since, and
    // then the daemon is configured again with new ones.
    bool Start(std::string& output) {
        // Tries up to five sets of ports, but repeats only for "cannot listen". Any other failure
        // returns at once with its output. A retry rewrites nothing but vykd.conf, so the accounts
        // added before stay in the database.
        for (int attempt = 0; attempt < 5; ++attempt) {
            CommandResult start = RunCommand(Quote(VYKD_PATH) + " start -c " + Quote(Conf()));
            output = start.output;
            if (start.exitCode == 0 || output.find("cannot listen") == std::string::npos) {
                return start.exitCode == 0;
            }
            mDirectoryPort = FreePort();
            mAuthPort = FreePort();
            mUserIdPort = FreePort();
            mRankingsPort = FreePort();
            Configure(mPublishUserId);
        }
        return false;
    }
    std::string Show(const std::string& name) {
        return RunCommand(Quote(VYKD_PATH) + " ratings show " + Quote(name) + " -c " +
                          Quote(Conf()))
            .output;
    }
    const std::string& Folder() const { return mFolder; }

private:
    std::string mFolder;
    uint16_t mDirectoryPort = FreePort();
    uint16_t mAuthPort = FreePort();
    uint16_t mUserIdPort = FreePort();
    uint16_t mRankingsPort = FreePort();
    bool mPublishUserId = true;
    int mRecords = 0;
};

// The value a "ratings show" line gives for one record ("KADREL4:", "QT7700:").
std::string RecordLine(const std::string& shown, const std::string& label) {
    std::istringstream lines(shown);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match at the start of the line alone, so a label
        // further along does not count. "QT7700:  none" gives "none", a label with nothing after
        // it gives an empty string, and no such line gives "(missing)".
        if (line.rfind(label, 0) == 0) {
            const size_t value = line.find_first_not_of(' ', label.size());
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return "(missing)";
}

// The utility's window and the input that drives it.
class Utility {
public:
    // The program runs in folder, which gets the bitmaps unless withBitmaps is false.
    Utility(const std::string& folder, const std::string& shots, bool withBitmaps = true,
            std::string program = APP_PATH)
        : mFolder(folder), mShots(shots), mProgram(std::move(program)) {
        fs::create_directories(folder);
        fs::create_directories(shots);
        for (const char* file : {"qt7700.bmp", "qt7700logo.bmp"}) {
            if (withBitmaps) {
                fs::copy_file(std::string(APP_DATA_DIR) + "/" + file, folder + "/" + file,
                              fs::copy_options::overwrite_existing);
            }
        }
        if (withBitmaps && !fs::exists(folder + "/_vykkver.pub")) {
            // A well-formed key, so that no box about a missing or unreadable one comes up; a
            // test with a service puts the service's key in its place.
            fs::copy_file(APP_SOME_VERIFIER_KEY, folder + "/_vykkver.pub");
        }
    }
    ~Utility() {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    void Start(const std::vector<std::string>& servers, uint32_t stepTimeoutMs = 0) {
        std::string list;
        for (const std::string& server : servers) {
            list += (list.empty() ? "" : ",") + server;
        }
        std::vector<std::pair<std::string, std::string>> environment = {
            {"DISPLAY", gX->display},
            {"VYKAPP_LOG_MIRROR", Mirror()},
            {"VYKAPP_TEST_DIRECTORY_SERVERS", list},
            {"LSAN_OPTIONS",
             "suppressions=" + std::string(APP_LSAN_SUPPRESSIONS) + ":print_suppressions=0"}};
        if (stepTimeoutMs) {
            environment.push_back({"VYKAPP_TEST_STEP_TIMEOUT_MS", std::to_string(stepTimeoutMs)});
        }
        mPid = Spawn({mProgram}, mFolder, environment, mFolder + "/output.txt");
        mWindow =
            Xdo("search --sync --onlyvisible --limit 1 --name 'Ratings Transfer Request'", 20000);
        ASSERT_FALSE(mWindow.empty()) << ReadFile(mFolder + "/output.txt");
        ASSERT_TRUE(
            WaitFor([&] { return Log().find("This utility") != std::string::npos; }, 10000));
    }
    std::string Xdo(const std::string& arguments, int limitMs = 10000) {
        CommandResult result =
            RunCommand("DISPLAY=" + gX->display + " timeout " + std::to_string(limitMs / 1000 + 1) +
                       " xdotool " + arguments);
        std::string out = result.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
            out.pop_back();
        }
        return result.exitCode == 0 ? out : std::string();
    }
    void Click(int x, int y) {
        Xdo("mousemove --window " + mWindow + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
    }
    void Type(const std::string& text) { Xdo("type --delay 10 " + Quote(text)); }
    void FillLogin(const std::string& user, const std::string& password) {
        Click(330, 181);
        Type(user);
        Click(330, 231);
        Type(password);
    }
    // Continue, then the confirmation box answered with keys: "yes" (Tab to the second
    // button, space), "no" (space on the first), "escape", or "close" (its close box, as a
    // window manager's close button sends it).
    void Confirm(const std::string& how) {
        // A click that arrives while the last box's modal loop is still unwinding meets a
        // blocked window, as it would for a user that fast: it is given again.
        std::string box;
        for (int attempt = 0; attempt < 3 && box.empty(); ++attempt) {
            Click(415, 311);
            box = Xdo("search --sync --onlyvisible --limit 1 --name '^Are you sure'", 3000);
        }
        ASSERT_FALSE(box.empty()) << "no confirmation box";
        Shot("confirmation-" + how);
        // Keys go to the focused box through XTEST, press and release alike. Named with
        // --window, xdotool sends a release by XSendEvent once the box that closed on the
        // press has lost the focus, and the server then holds the key down and repeats it
        // into whatever box comes next.
        Xdo("windowfocus --sync " + box);
        if (how == "yes") {
            Xdo("key Tab space");
        } else if (how == "no") {
            Xdo("key space");
        } else if (how == "escape") {
            Xdo("key Escape");
        } else {
            RunCommand("DISPLAY=" + gX->display + " " + Quote(CLOSE_REQUEST_PATH) + " " + box);
        }
        ASSERT_TRUE(WaitFor(
            [&] { return Xdo("search --onlyvisible --name '^Are you sure'", 1000).empty(); },
            10000));
    }
    std::string Log() { return ReadFile(Mirror()); }
    std::string Status() { return ReadFile(Mirror() + ".status"); }
    bool WaitForLogEnd(const std::string& tail, int limitMs = 90000) {
        return WaitFor(
            [&] {
                const std::string log = Log();
                return log.size() >= tail.size() &&
                       log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
            },
            limitMs);
    }
    std::string Shot(const std::string& name) {
        const std::string path = mShots + "/" + name + ".png";
        RunCommand("DISPLAY=" + gX->display + " import -window " + mWindow + " " + Quote(path));
        return path;
    }
    // The share of (nearly) white pixels in a rectangle of a screenshot, 0 to 1.
    double WhiteShare(const std::string& shot, int x, int y, int w, int h) {
        CommandResult result =
            RunCommand("convert " + Quote(shot) + " -crop " + std::to_string(w) + "x" +
                       std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                       " +repage -fuzz 8% -fill black +opaque white -format '%[fx:mean]' info:");
        return std::atof(result.output.c_str());
    }
    // The mean brightness of a rectangle of a screenshot, 0 (black) to 1.
    double Brightness(const std::string& shot, int x, int y, int w, int h) {
        CommandResult result =
            RunCommand("convert " + Quote(shot) + " -crop " + std::to_string(w) + "x" +
                       std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                       " +repage -format '%[fx:mean]' info:");
        return std::atof(result.output.c_str());
    }
    // A digest of the pixels of a rectangle of a screenshot.
    std::string Region(const std::string& shot, int x, int y, int w, int h) {
        return RunCommand("convert " + Quote(shot) + " -crop " + std::to_string(w) + "x" +
                          std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                          " +repage -format '%#' info:")
            .output;
    }
    // Waits for the program to end; its exit status, or -1.
    int WaitExit(int limitMs = 20000) {
        int status = 0;
        const bool ended =
            WaitFor([&] { return waitpid(mPid, &status, WNOHANG) == mPid; }, limitMs);
        if (!ended) {
            return -1;
        }
        mPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::string Mirror() const { return mFolder + "/window-log"; }
    pid_t Pid() const { return mPid; }
    // What the program printed (nothing, unless something went wrong).
    std::string Output() const { return ReadFile(mFolder + "/output.txt"); }

private:
    std::string mFolder;
    std::string mShots;
    std::string mProgram;
    pid_t mPid = -1;
    std::string mWindow;
};

class TransferWindow : public ::testing::Test {
protected:
    // A failed start is just recorded here. SetUp decides for each test what it means.
    static void SetUpTestSuite() {
        gX = new XServer();
        if (!gX->Start(gXProblem)) {
            delete gX;
            gX = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (gX) {
            gX->Stop();
            delete gX;
            gX = nullptr;
        }
    }
    void SetUp() override {
        if (!gX) {
            // A missing display is a failure where CI is set, so the tests cannot drop out
            // unnoticed there; elsewhere the test is skipped. Both macros return, so nothing below
            // runs without gX.
            if (std::getenv("CI")) {
                FAIL() << gXProblem;
            }
            GTEST_SKIP() << gXProblem;
        }
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folders carry the test's name, which keeps the tests apart. They are emptied before
        // the test rather than after it, so the files of the last run stay for inspection.
        mWork = fs::path(::testing::TempDir()) / ("app-window-" + name);
        fs::remove_all(mWork);
        mShots = std::string(APP_SHOTS_DIR) + "/" + name;
        fs::remove_all(mShots);
    }
    // A running service with the demo account, and the utility's window against it.
    void StartAll(bool publishUserId = true, uint32_t stepTimeoutMs = 0) {
        // The order matters: init needs the configuration, the accounts are added before the
        // daemon starts, and the address is asked for after Start, which may have changed the
        // ports.
        service = std::make_unique<Service>(mWork + "/service");
        service->Configure(publishUserId);
        std::string output;
        ASSERT_TRUE(service->Init(output)) << output;
        ASSERT_TRUE(service->AddAccount("demo", "pass word", kRecord, output)) << output;
        // The name as it arrives after narrowing: a character above 255 becomes "?". The last test
        // logs in to this account.
        ASSERT_TRUE(service->AddAccount("r?cer", "fast", kRecord, output)) << output;
        ASSERT_TRUE(service->Start(output)) << output;
        utility = std::make_unique<Utility>(mWork + "/utility", mShots);
        // Copied after the Utility object has made its folder and before the program starts there,
        // so the program finds the public key belonging to this service.
        fs::copy_file(service->Folder() + "/keys/_vykkver.pub", mWork + "/utility/_vykkver.pub",
                      fs::copy_options::overwrite_existing);
        ASSERT_NO_FATAL_FAILURE(utility->Start({service->DirectoryAddress()}, stepTimeoutMs));
    }
    void Quit() {
        utility->Click(329, 311);
        EXPECT_EQ(utility->WaitExit(), 0);
    }

    // The length is given because the literal contains a zero byte, where a plain conversion would
    // stop after "K4". These are the 12 bytes that "ratings show" is expected to report.
    const std::string kRecord = std::string("K4\0\x01\x02\xff rating", 12);
    std::string mWork;
    std::string mShots;
    std::unique_ptr<Service> service;
    // Declared after the service and so destroyed before it: a utility still running is ended
    // first, then the daemon.
    std::unique_ptr<Utility> utility;
};

TEST_F(TransferWindow, AWholeTransferThenASecondOneIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    utility->Shot("1-start");
    utility->FillLogin("demo", "pass word");
    utility->Shot("2-filled");
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    ASSERT_TRUE(utility->WaitForLogEnd(kSuccess)) << utility->Log() << utility->Output();
    const std::string done = utility->Shot("3-done");
    EXPECT_EQ(utility->Log(), "Querying server locations... WS_Success\n\n"
                              "Verifying account data... WS_Success\n\n"
                              "Retrieving KADREL4 ratings data... WS_Success\n\n"
                              "Copying data to QT7700 database... WS_Success\n\n" +
                                  kAsterisks + kSuccess);
    EXPECT_EQ(utility->Status(), "");
    // The log is drawn in white over the dark background.
    EXPECT_GT(utility->WhiteShare(done, 180, 30, 250, 120), 0.02);
    const std::string shown = service->Show("demo");
    EXPECT_EQ(RecordLine(shown, "QT7700:"), RecordLine(shown, "KADREL4:")) << shown;
    EXPECT_NE(RecordLine(shown, "QT7700:").find("12 bytes"), std::string::npos) << shown;
    Quit();

    // The same account again: the copy is refused with the service's text.
    utility = std::make_unique<Utility>(mWork + "/utility", mShots);
    ASSERT_NO_FATAL_FAILURE(utility->Start({service->DirectoryAddress()}));
    utility->FillLogin("demo", "pass word");
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    ASSERT_TRUE(utility->WaitForLogEnd(kCopyFailure)) << utility->Log() << utility->Output();
    utility->Shot("4-refused");
    const std::string log = utility->Log();
    EXPECT_NE(
        log.find("Copying data to QT7700 database... WS_DBProxyServ_DataAlreadyExists\n\n    "),
        std::string::npos)
        << log;
    // The service's reply text sits between the status line and the asterisks.
    const size_t text = log.find("DataAlreadyExists\n\n    ") + 23;
    const size_t stars = log.find(kAsterisks, text);
    ASSERT_NE(stars, std::string::npos);
    // Two newlines stand before the asterisks, so stars - 2 is where the reply ends. With an empty
    // reply it would equal text.
    EXPECT_GT(stars - 2, text) << "no reply text: " << log;
    // The refused copy must leave the record of the first transfer as it was.
    EXPECT_EQ(RecordLine(service->Show("demo"), "QT7700:"), RecordLine(shown, "QT7700:"));
    Quit();
}

TEST_F(TransferWindow, AWrongPasswordEndsWithTheLoginText) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    utility->FillLogin("demo", "not it");
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    ASSERT_TRUE(utility->WaitForLogEnd(kLoginFailure)) << utility->Log() << utility->Output();
    utility->Shot("login-failed");
    // Compares the start of the log: the lookup has to succeed and the login has to be the step
    // that ends, while its exact status name is left open.
    EXPECT_EQ(utility->Log().rfind("Querying server locations... WS_Success\n\n"
                                   "Verifying account data... WS_",
                                   0),
              0u)
        << utility->Log() << utility->Output();
    // The chain stopped before the copy, so the account still has no QT7700 record.
    EXPECT_EQ(RecordLine(service->Show("demo"), "QT7700:"), "none");
    Quit();
}

TEST_F(TransferWindow, NoUserIdServerMakesTheFetchFailWithAnEmptyList) {
    ASSERT_NO_FATAL_FAILURE(StartAll(false));
    utility->FillLogin("demo", "pass word");
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    ASSERT_TRUE(utility->WaitForLogEnd(kFetchFailure)) << utility->Log() << utility->Output();
    utility->Shot("fetch-failed");
    // Getting this far shows that the lookup and the login passed without the missing entry. The
    // line of four spaces is where a service's reply would stand; no server was asked, so nothing
    // follows them.
    EXPECT_NE(utility->Log().find("Retrieving KADREL4 ratings data... "
                                  "WS_ServerReq_NoServersSpecified\n\n    \n\n" +
                                  kAsterisks + kFetchFailure),
              std::string::npos)
        << utility->Log() << utility->Output();
    Quit();
}

TEST_F(TransferWindow, AStalledDirectoryServerTimesOut) {
    // Accepts connections (the backlog does) and never answers.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialisation, so the system picks a free one at bind.
    // getsockname then writes it back into address, from where it goes to the utility.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    utility = std::make_unique<Utility>(mWork + "/utility", mShots);
    ASSERT_NO_FATAL_FAILURE(
        utility->Start({"127.0.0.1:" + std::to_string(ntohs(address.sin_port))}, 1500));
    utility->FillLogin("demo", "pass word");
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    utility->Shot("querying");
    ASSERT_TRUE(utility->WaitForLogEnd(kDirectoryFailure, 20000))
        << utility->Log() << utility->Output();
    EXPECT_EQ(utility->Log(),
              "Querying server locations... WS_TimedOut\n\n" + kAsterisks + kDirectoryFailure);
    utility->Shot("timed-out");
    Quit();
    // Closed after the utility has ended, so the connection stalls for the whole test and is not
    // reset halfway.
    close(fd);
}

TEST_F(TransferWindow, TheConfirmationsThreeWayOutLeaveTheWindowAsItWas) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    const std::string empty = utility->Shot("empty");
    utility->Click(330, 181);
    utility->Type("demo");
    const std::string oneBox = utility->Shot("only-user-name");
    utility->Click(330, 231);
    utility->Type("pass word");
    // Continue is drawn disabled until both boxes hold text.
    const auto continueButton = [&](const std::string& shot) {
        // The rectangle of the Continue button; the click in Confirm at 415, 311 lands in its
        // middle.
        return utility->Region(shot, 378, 300, 75, 23);
    };
    EXPECT_EQ(continueButton(empty), continueButton(oneBox));
    std::string filled;
    // The window redraws some time after the last key, so new pictures are taken until the button
    // looks different. The wait itself is the check that it became enabled.
    EXPECT_TRUE(WaitFor(
        [&] {
            filled = utility->Shot("filled");
            return continueButton(filled) != continueButton(oneBox);
        },
        5000));

    std::string reference;
    for (const char* how : {"close", "no", "escape"}) {
        ASSERT_NO_FATAL_FAILURE(utility->Confirm(how));
        const std::string after = utility->Shot(std::string("after-") + how);
        // The picture after the first answer is the reference, and the two later ones are compared
        // with it over the whole window, 476 by 334 pixels. The three ways out must therefore
        // leave the same picture.
        if (reference.empty()) {
            reference = after;
        } else {
            EXPECT_EQ(utility->Region(after, 0, 0, 476, 334),
                      utility->Region(reference, 0, 0, 476, 334))
                << how;
        }
        EXPECT_NE(utility->Log().find("This utility"), std::string::npos) << how;
        EXPECT_EQ(utility->Status(), "") << how;
    }
    // Continue may be pressed again: the transfer goes through now.
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    ASSERT_TRUE(utility->WaitForLogEnd(kSuccess)) << utility->Log() << utility->Output();
    Quit();
}

TEST_F(TransferWindow, QuitDuringAStepEndsAtOnceWithStatusZero) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    utility = std::make_unique<Utility>(mWork + "/utility", mShots);
    // No step timeout is passed, so the short limit of the timeout test does not end the step
    // before Quit is clicked.
    ASSERT_NO_FATAL_FAILURE(
        utility->Start({"127.0.0.1:" + std::to_string(ntohs(address.sin_port))}));
    utility->FillLogin("demo", "pass word");
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    // Makes sure the lookup is running before Quit is clicked. Without this wait the click could
    // come before the step and test something else.
    ASSERT_TRUE(
        WaitFor([&] { return utility->Status() == "Querying server locations... "; }, 5000));
    utility->Shot("pending");
    Quit();
    // Confirming emptied the log, and the step that Quit cut short must not have added its line or
    // a failure text.
    EXPECT_EQ(utility->Log(), "");
    close(fd);
}

TEST_F(TransferWindow, PasswordAsterisksAndAUserNameAbove255) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    // "r" U+0101 "cer" reaches the service as "r?cer", an account of its own.
    utility->Click(330, 181);
    // The two bytes are U+0101 in UTF-8. The literal is split because "c" and "e" are hexadecimal
    // digits and would otherwise be read as part of the \x81 escape.
    utility->Type("r\xc4\x81"
                  "cer");
    utility->Click(330, 231);
    utility->Type("fast");
    const std::string shot = utility->Shot("masked");
    // Four asterisks in the password box: dark marks at its start, nothing further right.
    EXPECT_LT(utility->WhiteShare(shot, 233, 224, 30, 15), 0.97);
    EXPECT_GT(utility->WhiteShare(shot, 300, 224, 100, 15), 0.99);
    ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
    ASSERT_TRUE(utility->WaitForLogEnd(kSuccess)) << utility->Log() << utility->Output();
    EXPECT_EQ(RecordLine(service->Show("r?cer"), "QT7700:"),
              RecordLine(service->Show("r?cer"), "KADREL4:"));
    Quit();
}

// Once a login is done, right or wrong, the utility's memory holds no copy of the password
// typed into it: not the texts the box replaced key by key, not the login request built
// from it. (Each needle starts 8 characters in: a freed block's first 16 bytes may have been
// reused by the allocator.)
TEST_F(TransferWindow, NoCopyOfTheTypedPasswordStaysInTheUtilitysMemory) {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    std::string output;
    ASSERT_TRUE(service->AddAccount("keeper", "Hq4-passZXwordk19", kRecord, output)) << output;
    struct Case {
        const char* password;
        const std::string& end;
        const char16_t* wideTail;
        const char* narrowTail;
    };
    const Case cases[] = {{"Jm2-passYTnotit27", kLoginFailure, u"YTnotit", "YTnotit"},
                          {"Hq4-passZXwordk19", kSuccess, u"ZXwordk", "ZXwordk"}};
    for (const Case& c : cases) {
        if (!utility) {
            utility = std::make_unique<Utility>(mWork + "/utility", mShots);
            ASSERT_NO_FATAL_FAILURE(utility->Start({service->DirectoryAddress()}));
        }
        utility->FillLogin("keeper", c.password);
        ASSERT_NO_FATAL_FAILURE(utility->Confirm("yes"));
        ASSERT_TRUE(utility->WaitForLogEnd(c.end)) << utility->Log() << utility->Output();
        const std::vector<std::string> needles = {VYKAPI::test::Utf16Bytes(c.wideTail),
                                                  c.narrowTail};
        std::vector<std::string> found;
        std::string error;
        if (!VYKAPI::test::FindInProcessMemory(utility->Pid(), needles, found, error)) {
            VYKAPI::test::SkipOutsideCi(error);
            return;
        }
        EXPECT_TRUE(found.empty())
            << c.password << ": " << found.size() << " copies, the first: " << found[0];
        Quit();
        utility = nullptr;
    }
}

// Started outside its folder, the program finds its bitmaps and the verifier key beside its
// executable; where a file is in none of its places, or is there but unreadable, it names the
// file (and every place looked in, or the path it read) on standard error, and shows a box for
// the verifier key, without which logins fail.
TEST_F(TransferWindow, DataFilesAreFoundBesideTheProgramAndMissingOrBrokenOnesNamed) {
    const char* const kFiles[] = {"qt7700.bmp", "qt7700logo.bmp", "_vykkver.pub"};
    enum class Data { Beside, Nowhere, Broken };
    for (Data data : {Data::Beside, Data::Nowhere, Data::Broken}) {
        const char* name = data == Data::Beside    ? "beside"
                           : data == Data::Nowhere ? "nowhere"
                                                   : "broken";
        SCOPED_TRACE(std::string("data files: ") + name);
        const std::string programFolder = mWork + "/program-" + name;
        fs::create_directories(programFolder);
        const std::string program = programFolder + "/ratings-transfer";
        fs::copy_file(APP_PATH, program, fs::copy_options::overwrite_existing);
        if (data == Data::Beside) {
            for (const char* file : {"qt7700.bmp", "qt7700logo.bmp"}) {
                fs::copy_file(std::string(APP_DATA_DIR) + "/" + file, programFolder + "/" + file,
                              fs::copy_options::overwrite_existing);
            }
            fs::copy_file(APP_SOME_VERIFIER_KEY, programFolder + "/_vykkver.pub",
                          fs::copy_options::overwrite_existing);
        } else if (data == Data::Broken) {
            // A bitmap cut short in a copy, one that is no bitmap, a key that is no key.
            const std::string background = ReadFile(std::string(APP_DATA_DIR) + "/qt7700.bmp");
            std::ofstream(programFolder + "/qt7700.bmp", std::ios::binary)
                << background.substr(0, 100);
            std::ofstream(programFolder + "/qt7700logo.bmp") << "not a bitmap";
            std::ofstream(programFolder + "/_vykkver.pub") << "not a key";
        }
        const std::string elsewhere = mWork + "/elsewhere-" + name;
        utility = std::make_unique<Utility>(elsewhere, mShots, false, program);
        ASSERT_NO_FATAL_FAILURE(utility->Start({"127.0.0.1:1"}));
        const std::string box =
            utility->Xdo("search --sync --onlyvisible --limit 1 --name 'Ratings Transfer Request$'",
                         data == Data::Beside ? 2000 : 10000);
        const std::string output = utility->Output();
        if (data == Data::Beside) {
            EXPECT_EQ(output, "");
            EXPECT_TRUE(box.empty()) << "a box came up although every file was found";
            // The badge is drawn, not a black window.
            const std::string shot = utility->Shot(std::string("data-beside-program"));
            EXPECT_GT(utility->Brightness(shot, 19, 15, 122, 261), 0.05);
        } else {
            const std::string folder = fs::canonical(programFolder).string();
            const std::string nowhere =
                "\" was not found in: " + fs::canonical(elsewhere).string() + ", " + folder + ", ";
            for (const char* file : kFiles) {
                const std::string named =
                    data == Data::Nowhere ? "ratings-transfer: \"" + std::string(file) + nowhere
                                          : "ratings-transfer: \"" + std::string(file) + "\" in " +
                                                folder + "/" + file + " cannot be read as ";
                EXPECT_NE(output.find(named), std::string::npos) << named << "\n" << output;
            }
            ASSERT_FALSE(box.empty()) << "no box for the missing or broken verifier key";
            if (data == Data::Broken) {
                // Asked to end (a signal, the session closing) while the box shows: it ends,
                // rather than going on to its window.
                kill(utility->Pid(), SIGTERM);
                EXPECT_EQ(utility->WaitExit(5000), 0) << "the program outlived SIGTERM";
                continue;
            }
            utility->Xdo("windowfocus --sync " + box);
            utility->Xdo("key Escape");
            EXPECT_TRUE(WaitFor(
                [&] {
                    return utility
                        ->Xdo("search --onlyvisible --name 'Ratings Transfer Request$'", 1000)
                        .empty();
                },
                10000));
        }
        Quit();
    }
}

} // namespace
