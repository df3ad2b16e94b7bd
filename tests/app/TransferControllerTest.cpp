// The transfer controller on the headless platform: Continue's enabling, the confirmation
// box, the credentials, the directory step against the daemon's directory service and
// against servers that refuse or stall, the blinking status line on a scripted clock, and
// Quit or the close box while a step runs.
#include "tests/app/AppFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "VYKAPI/core/StatusCode.h"
#include "app/CredentialText.h"
#include "servers/config/Config.h"
#include "servers/directory/DirectoryService.h"
#include "servers/loop/Log.h"
#include "servers/platform/EventLoop.h"
#include "tests/support/ScriptedServer.h"

namespace apptest {

using VYKAPI::test::ScriptedServer;
namespace {

// This goes between the last step's line and the closing text. The tests compare the whole message
// area against strings built from it, so its spaces and line breaks must match the window's
// exactly.
const std::string kAsterisks = " ****************************** \n\n";
const std::string kDirectoryFailure =
    "    An error has occured when trying to locate the databases for KADREL4 and QT7700.  "
    "Please try again in the few minutes.";

// The daemon's directory service in this process, on a loopback port of its own.
class DirectoryDaemon {
public:
    // The order matters. The tree is parsed and loaded before the loop listens, and Listen, asked
    // for port 0, writes the real address into mAddress. Only then does the thread start, so
    // Address() can be read without waiting for it.
    explicit DirectoryDaemon(const char* tree) {
        vykd::Config config;
        std::string error;
        EXPECT_TRUE(config.Parse(tree, error)) << error;
        EXPECT_TRUE(mService.Load(config, error)) << error;
        mLog.Silence();
        mLoop = std::make_unique<vykd::EventLoop>(mLog, vykd::ConnectionLimits{});
        EXPECT_TRUE(mLoop->Listen("127.0.0.1:0", &mService, mAddress, error)) << error;
        // The error text stays local to the thread and is dropped, so a loop that ends early shows
        // up only as lookups that get no answer.
        mThread = std::thread([this] {
            std::string loopError;
            mLoop->Run(loopError);
        });
    }
    // Run has to be told to stop before the join, or the join would wait forever. Destroying a
    // thread that was never joined would end the whole test program.
    ~DirectoryDaemon() {
        mLoop->Stop();
        mThread.join();
    }
    const std::string& Address() const { return mAddress; }

private:
    // The declaration order is also the lifetime order. The loop was handed the log and a pointer
    // to the service, and members are destroyed in reverse, so the loop goes before either of
    // them.
    vykd::Log mLog;
    vykd::DirectoryService mService;
    std::unique_ptr<vykd::EventLoop> mLoop;
    std::string mAddress;
    std::thread mThread;
};

using Transfer = AppFixture;

TEST(CredentialText, NarrowsAboveLatin1ThenWidens) {
    struct Case {
        std::u16string typed;
        std::u16string received;
    };
    const std::vector<Case> cases = {
        {u"racer", u"racer"},
        {u"caf\u00e9\u00ff", u"caf\u00e9\u00ff"},
        {u"r\u0100cer", u"r?cer"},
        {u"\u20ac\u4e2d", u"??"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SmartPtr<GUIStringData> text = new GUIStringData(c.typed);
        EXPECT_EQ(CredentialText(text), c.received);
    }
    // A null text object counts as an empty string.
    EXPECT_EQ(CredentialText(nullptr), u"");
}

// The steps build on each other, as each changes one box and leaves the other as it was. The
// fourth step enables the button with a single "r" because the password box still holds "pw" from
// the second.
TEST_F(Transfer, ContinueIsEnabledExactlyWhenBothBoxesHoldText) {
    struct Step {
        const char* what;
        MSInputBox* box;
        std::u16string text;
        bool enabled;
    };
    MainWindowWidgets& s = W();
    const std::vector<Step> steps = {
        {"user name only", s.userNameBox, u"racer", false},
        {"and a password", s.passwordBox, u"pw", true},
        {"user name cleared", s.userNameBox, u"", false},
        {"user name again", s.userNameBox, u"r", true},
        {"password cleared", s.passwordBox, u"", false},
    };
    for (const Step& step : steps) {
        SmartPtr<GUIStringData> text = new GUIStringData(step.text);
        step.box->SetText(text, true);
        manager->Pump();
        EXPECT_EQ(s.continueButton->IsEnabled(), step.enabled) << step.what;
    }
    // Typed by hand as well.
    Type(s.passwordBox, u"x");
    // The user name box still holds "r" from the fourth step, so one character in the password box
    // is enough.
    EXPECT_TRUE(s.continueButton->IsEnabled());
}

// All the answers go to the same window in turn, with No given a second time at the end. Each
// round therefore also shows that the round before left Continue ready to open the box again.
TEST_F(Transfer, EveryWayOutOfTheConfirmationButYesLeavesTheWindowAsItWas) {
    MainWindowWidgets& s = W();
    FillLogin();
    ASSERT_TRUE(s.continueButton->IsEnabled());
    for (Answer answer : {Answer::No, Answer::Escape, Answer::CloseBox, Answer::No}) {
        const std::vector<std::string> seen = PressContinue(answer);
        // The test stops here on a wrong count, because the lines below index all five strings.
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[0], "Are you sure?");
        EXPECT_EQ(seen[1], "If you continue, your current QT7700 rating information will be "
                           "irreversibly replaced by your KADREL4 ratings information.\n\nAre you "
                           "sure this is what you want?");
        EXPECT_EQ(seen[2], "No! Cancel!");
        EXPECT_EQ(seen[3], "Yes, I'm sure");
        EXPECT_EQ(seen[4], "2");
        manager->Pump();
        // Only the main window is left, so the confirmation box is really gone.
        EXPECT_EQ(manager->GetWindows().size(), 1u);
        EXPECT_EQ(MessageText(), MainWindowLayout::kInstructions);
        EXPECT_EQ(StatusText(), "");
        EXPECT_TRUE(s.userNameBox->IsVisible());
        EXPECT_TRUE(s.passwordBox->IsVisible());
        EXPECT_TRUE(s.userNameCaption->IsVisible());
        EXPECT_TRUE(s.passwordCaption->IsVisible());
        EXPECT_TRUE(s.continueButton->IsEnabled());
        EXPECT_EQ(Narrow(s.userNameBox->GetText()), "racer");
        // Neither an operation nor a stored user name exists, so declining did not even begin the
        // transfer.
        EXPECT_FALSE(S().directoryOp);
        EXPECT_TRUE(S().userName.empty());
    }
}

TEST_F(Transfer, ConfirmingHidesTheLoginAndAFailedLookupEndsWithItsText) {
    MainWindowWidgets& s = W();
    SetDirectoryServersForTesting({ScriptedServer::RefusingAddress(),
                                   ScriptedServer::RefusingAddress(),
                                   ScriptedServer::RefusingAddress()});
    // Both fields hold a character above U+00FF. The user name also holds U+00E9, which has to
    // survive: "r", U+0100, "cer", U+00E9 is stored as "r?cer" and U+00E9.
    FillLogin(u"r\u0100cer\u00e9", u"p\u4e2dw");
    PressContinue(Answer::Yes);
    // What OnContinue did before the lookup could end.
    EXPECT_EQ(S().userName, u"r?cer\u00e9");
    ASSERT_TRUE(S().authContext);
    // The casts give the braced list one element type, Component*, which the loop needs to deduce
    // its range.
    for (Component* hidden : {static_cast<Component*>(s.userNameCaption.get()),
                              static_cast<Component*>(s.passwordCaption.get()),
                              static_cast<Component*>(s.userNameBox.get()),
                              static_cast<Component*>(s.passwordBox.get())}) {
        EXPECT_FALSE(hidden->IsVisible());
    }
    EXPECT_FALSE(s.continueButton->IsEnabled());
    // This has to be an ASSERT, since the next lines dereference the operation.
    ASSERT_TRUE(S().directoryOp);
    EXPECT_EQ(S().directoryOp->GetRequestCount(), 2u);
    EXPECT_EQ(S().directoryOp->GetRequests()[0]->path, u"/QT7700");
    EXPECT_EQ(S().directoryOp->GetRequests()[1]->path, u"/HelixServers/Auth");
    EXPECT_EQ(S().directoryOp->GetGetFlags(), 0x06000023u);
    EXPECT_EQ(S().directoryServers->Count(), 3u);

    // Confirming empties the message area, and it stays empty while the lookup runs, so the first
    // text to appear there marks the end of the step.
    ASSERT_TRUE(PumpUntil([&] { return !MessageText().empty(); }));
    // Which failure a refused connection gives is left open. The expected line is built from the
    // operation's own status, which only has to differ from success.
    const StatusCode status = S().directoryOp->GetStatus();
    EXPECT_NE(status, WS_Success);
    EXPECT_EQ(MessageText(), std::string("Querying server locations... ") + StatusToString(status) +
                                 "\n\n" + kAsterisks + kDirectoryFailure);
    EXPECT_EQ(StatusText(), "");
    // Failed is final: nothing comes back.
    EXPECT_FALSE(s.continueButton->IsEnabled());
    EXPECT_FALSE(s.userNameBox->IsVisible());
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mirror file itself holds the message area's text, and the file with ".status" added to its
// name holds the status line's. The two swap roles as the step starts and ends.
TEST_F(Transfer, TheMirrorFilesFollowWhatTheWindowShows) {
    const std::string mirror = ::testing::TempDir() + "app-log-mirror";
    // Files left by an earlier run in the same temporary folder must not be taken for this run's
    // output.
    std::remove(mirror.c_str());
    std::remove((mirror + ".status").c_str());
    setenv("VYKAPP_LOG_MIRROR", mirror.c_str(), 1);
    // The fixture was already set up without the variable, so the program is torn down and built
    // again with it in place.
    TearDown();
    SetUp();
    EXPECT_EQ(ReadFile(mirror), MainWindowLayout::kInstructions);
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    SetStepTimeoutForTesting(200);
    FillLogin();
    PressContinue(Answer::Yes);
    // Both files are read with no further pumping, so they must be up to date by the time
    // PressContinue returns.
    EXPECT_EQ(ReadFile(mirror + ".status"), "Querying server locations... ");
    EXPECT_EQ(ReadFile(mirror), "");
    ASSERT_TRUE(PumpUntil([&] { return !MessageText().empty(); }));
    EXPECT_EQ(ReadFile(mirror), MessageText());
    EXPECT_EQ(ReadFile(mirror + ".status"), "");
    // The environment belongs to the whole process, and later tests would otherwise inherit the
    // mirror.
    unsetenv("VYKAPP_LOG_MIRROR");
}

// The server never answers, which holds the step in its pending state long enough to look at it.
// The progress text belongs to the status line alone until the step has a result.
TEST_F(Transfer, ConfirmingShowsQueryingWhileTheLookupRuns) {
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    FillLogin();
    PressContinue(Answer::Yes);
    manager->Pump();
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(StatusText(), "Querying server locations... ");
    EXPECT_TRUE(S().directoryOp->IsPending());
}

TEST_F(Transfer, AStalledDirectoryServerTimesTheStepOut) {
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    SetStepTimeoutForTesting(300);
    FillLogin();
    PressContinue(Answer::Yes);
    ASSERT_TRUE(PumpUntil([&] { return !MessageText().empty(); }));
    EXPECT_EQ(MessageText(),
              "Querying server locations... WS_TimedOut\n\n" + kAsterisks + kDirectoryFailure);
    // At least one connection was accepted, so the step ran out of time waiting for an answer and
    // did not fail on a refused connection.
    EXPECT_GE(stalled.Accepted(), 1);
}

// Each service has its own port, so an address in a result list tells which entry it came from.
// Ports 1 and 2 share the display name "UserID Server" under different entry names, and port 4
// differs from them only in case.
const char* kServiceTree = R"(
[directory]
listen = 127.0.0.1:0
[dir /QT7700]
display = QT7700
[service /QT7700/UserID Server]
address = 127.0.0.1:1
display = UserID Server
[service /QT7700/AuthServer]
address = 127.0.0.1:2
display = UserID Server
[service /QT7700/Rankings Server]
address = 127.0.0.1:3
display = Rankings Server
[service /QT7700/Other]
address = 127.0.0.1:4
display = userid server
[dir /HelixServers/Auth]
display = Authentication servers
[service /HelixServers/Auth/AuthServer]
address = 127.0.0.1:5
display = AuthServer
)";

// Expected result: ports 1 and 2 in the UserID list, port 3 in the rankings list, port 5 in the
// auth context, and port 4 in none of them.
TEST_F(Transfer, TheLookupSortsTheServersByDisplayNameThenName) {
    DirectoryDaemon daemon(kServiceTree);
    // One of the two servers refuses, so the lookup succeeds only if it gets past that one to the
    // daemon.
    SetDirectoryServersForTesting({ScriptedServer::RefusingAddress(), daemon.Address()});
    FillLogin();
    PressContinue(Answer::Yes);
    ASSERT_TRUE(PumpUntil([&] { return !MessageText().empty(); }));
    const std::string firstLine = "Querying server locations... WS_Success\n\n";
    // Only the start is compared, because a successful lookup leads straight on to the login,
    // which may add lines of its own.
    EXPECT_EQ(MessageText().substr(0, firstLine.size()), firstLine);
    std::lock_guard<std::recursive_mutex> lock(AppLock());
    ASSERT_TRUE(S().userIdServers);
    ASSERT_TRUE(S().rankingsServers);
    // The entry named "AuthServer" that shows as "UserID Server" is a UserID server only;
    // the comparison is case-sensitive.
    std::vector<NetAddress> userId;
    S().userIdServers->CopyAddresses(userId);
    std::vector<std::string> userIdText;
    for (const NetAddress& address : userId) {
        userIdText.push_back(address.ToString());
    }
    // The order of the list is not part of what is checked, so it is sorted before the comparison.
    std::sort(userIdText.begin(), userIdText.end());
    EXPECT_EQ(userIdText, (std::vector<std::string>{"127.0.0.1:1", "127.0.0.1:2"}));
    std::vector<NetAddress> rankings;
    S().rankingsServers->CopyAddresses(rankings);
    ASSERT_EQ(rankings.size(), 1u);
    EXPECT_EQ(rankings[0].ToString(), "127.0.0.1:3");
    std::vector<NetAddress> auth;
    S().authContext->GetServers()->CopyAddresses(auth);
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].ToString(), "127.0.0.1:5");
}

const std::string kLoginFailure =
    "    Norvan was unable to validate your account information.\n\n    Please check your "
    "username and password to verify they have been correctly entered.";

// A failed login (no authentication server answers, or none is published) ends the chain
// with the login's status name and its text, after the lookup's line.
TEST_F(Transfer, AFailedLoginEndsWithItsText) {
    // The first round publishes an authentication server whose address refuses connections. The
    // second publishes none, so the login starts with an empty list.
    for (bool publishAuthServer : {true, false}) {
        SCOPED_TRACE(publishAuthServer);
        // The Auth directory is declared on its own, so it exists even when no service is put in
        // it. No rankings server is listed either, and the lookup still counts as a success.
        std::string tree = "[directory]\nlisten = 127.0.0.1:0\n"
                           "[service /QT7700/UserID Server]\naddress = 127.0.0.1:1\n"
                           "display = UserID Server\n"
                           "[dir /HelixServers/Auth]\ndisplay = Authentication servers\n";
        if (publishAuthServer) {
            tree += "[service /HelixServers/Auth/AuthServer]\naddress = " +
                    ScriptedServer::RefusingAddress() + "\ndisplay = AuthServer\n";
        }
        DirectoryDaemon daemon(tree.c_str());
        // A failed transfer leaves Continue disabled for good, so each round needs a fresh
        // program.
        TearDown();
        SetUp();
        SetDirectoryServersForTesting({daemon.Address()});
        FillLogin();
        PressContinue(Answer::Yes);
        // Waiting for any text at all would stop too early here, as the lookup's success line
        // appears before the login has ended.
        ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(kLoginFailure); }, 5000))
            << MessageText() << "|" << StatusText();
        std::lock_guard<std::recursive_mutex> lock(AppLock());
        const StatusCode status = S().loginOp->GetStatus();
        // Only the empty list has one certain status. The refused connection's status goes into
        // the expected text as it comes.
        if (!publishAuthServer) {
            EXPECT_EQ(status, WS_ServerReq_NoServersSpecified);
        }
        EXPECT_EQ(MessageText(), std::string("Querying server locations... WS_Success\n\n") +
                                     "Verifying account data... " + StatusToString(status) +
                                     "\n\n" + kAsterisks + kLoginFailure);
        EXPECT_EQ(StatusText(), "");
        // The chain stopped at the login: the step after it was never created.
        EXPECT_FALSE(S().fetchOp);
        EXPECT_EQ(S().authContext->GetPassword(), u"") << "the failed login left the password";
    }
}

TEST_F(Transfer, TheStatusLineBlinksEveryMoreThan750msOfTheClock) {
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    FillLogin();
    // The second start is 2000 ms short of the counter's largest value, so with 50 ms ticks it
    // wraps at the 41st of the 100 ticks.
    for (uint32_t start : {100000u, 0xFFFFFFFFu - 2000u}) {
        SCOPED_TRACE(start);
        manager->SetClock(start);
        manager->Timer(0);
        // The first round starts the lookup. The second finds it still pending and only moves the
        // clock under it.
        if (!S().directoryOp) {
            PressContinue(Answer::Yes);
        }
        // Toggle times over 5 s of the scripted clock in 50 ms ticks, across a wrap of the
        // counter for the second start.
        Label* status = W().statusLine;
        bool visible = status->IsVisible();
        std::vector<uint32_t> toggles;
        for (int tick = 0; tick < 100; ++tick) {
            manager->Timer();
            if (status->IsVisible() != visible) {
                visible = status->IsVisible();
                toggles.push_back(manager->GetTicks());
            }
        }
        // Toggles 800 ms apart leave room for about six in 5000 ms. Without a minimum, a line that
        // never blinked would pass the loop below.
        ASSERT_GE(toggles.size(), 5u);
        // The unsigned subtraction stays right across the wrap: from 100 below the largest value
        // to 699 is 800.
        for (size_t i = 1; i < toggles.size(); ++i) {
            // The first tick past 750 ms: 800 ms in 50 ms ticks.
            EXPECT_EQ(toggles[i] - toggles[i - 1], 800u);
        }
    }
    // Blinking changes only the visibility, never the text.
    EXPECT_EQ(StatusText(), "Querying server locations... ");
}

// Quit is clicked from inside the message loop, which then has to return 0. The pumping afterwards
// waits on a condition that is never true, so it runs its full time and gives a late completion
// the chance to show itself.
TEST_F(Transfer, QuitDuringAStepKillsItClosesTheWindowAndAddsNoLine) {
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    FillLogin();
    PressContinue(Answer::Yes);
    // The test holds its own reference, so the operation's status can be read after the window has
    // closed.
    SmartPtr<GetMultiDirOp> op = S().directoryOp;
    ASSERT_TRUE(op->IsPending());
    manager->Script([this] { Click(W().quitButton); });
    const int32_t result = manager->Run();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(window->IsOpen());
    EXPECT_EQ(op->GetStatus(), WS_Killed);
    // The killed op's completion changes nothing.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(MessageText(), "");
    EXPECT_EQ(S().logText, "");
}

// Unlike Quit, the close box leaves the operation pending when the loop returns, so the test has
// to kill it itself.
TEST_F(Transfer, TheCloseBoxEndsTheLoopWithoutKillingTheStep) {
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    FillLogin();
    PressContinue(Answer::Yes);
    manager->Script([this] { headless->InjectCloseRequest(); });
    EXPECT_EQ(manager->Run(), 0);
    EXPECT_FALSE(window->IsOpen());
    EXPECT_TRUE(S().directoryOp->IsPending());
    DetachFromWindow();
    S().directoryOp->Kill(true);
    // The status is read straight after Kill(true), with no pumping, so it must already be final
    // when that call returns.
    EXPECT_EQ(S().directoryOp->GetStatus(), WS_Killed);
}

// The typed password reaches the auth context and no other place keeps it: the box's
// text is overwritten and emptied once the transfer starts, and the auth context's copy
// once the transfer has ended, by a failed step or by Quit.
TEST_F(Transfer, ThePasswordIsWipedOnceTheTransferStartsAndEnds) {
    const std::u16string password = u"s3cret-pw";
    struct Case {
        const char* ending;
        bool stall;
    };
    for (const Case& c : {Case{"a failed lookup", false}, Case{"Quit", true}}) {
        SCOPED_TRACE(c.ending);
        TearDown();
        SetUp();
        ScriptedServer stalled(ScriptedServer::NeverAnswer());
        SetDirectoryServersForTesting(
            {c.stall ? stalled.Address() : ScriptedServer::RefusingAddress()});
        MainWindowWidgets& s = W();
        FillLogin(u"racer", password);
        // The string object is taken from the box before the transfer starts, so the test can look
        // at the very memory that held the password, even once the box shows another text.
        SmartPtr<GUIStringData> typed = s.passwordBox->GetText();
        ASSERT_EQ(typed->ToU16(), password);
        PressContinue(Answer::Yes);
        // The old object keeps its length of nine characters, all of them now zero, while the box
        // itself reports an empty text.
        EXPECT_EQ(typed->ToU16(), std::u16string(password.size(), u'\0'))
            << "the box's text was left in memory";
        EXPECT_TRUE(s.passwordBox->GetText()->IsEmpty());
        ASSERT_TRUE(S().authContext);
        if (c.stall) {
            // Still needed: the login has not run yet.
            EXPECT_EQ(S().authContext->GetPassword(), password);
            manager->Script([this] { Click(W().quitButton); });
            EXPECT_EQ(manager->Run(), 0);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(kDirectoryFailure); }, 10000))
                << MessageText();
        }
        std::lock_guard<std::recursive_mutex> lock(AppLock());
        // Both endings meet here: the failed lookup and Quit must each have cleared the context's
        // copy.
        EXPECT_EQ(S().authContext->GetPassword(), u"");
    }
}

// After the close box nothing killed the step: the end of the program's objects does (their
// core stops and kills what it still holds), and the killed step adds no line.
TEST_F(Transfer, TheProgramsEndKillsAStepTheCloseBoxLeftRunning) {
    ScriptedServer stalled(ScriptedServer::NeverAnswer());
    SetDirectoryServersForTesting({stalled.Address()});
    FillLogin();
    PressContinue(Answer::Yes);
    manager->Script([this] { headless->InjectCloseRequest(); });
    EXPECT_EQ(manager->Run(), 0);
    DetachFromWindow();
    // The operation and the label are held here so that both can still be read once the program
    // object is gone.
    SmartPtr<GetMultiDirOp> op = S().directoryOp;
    SmartPtr<Label> messageArea = W().messageArea;
    ASSERT_TRUE(op->IsPending());
    // Destroying the program has to kill the step before it returns, as the status is checked on
    // the next line with no pumping.
    program.reset();
    EXPECT_EQ(op->GetStatus(), WS_Killed);
    EXPECT_EQ(Narrow(messageArea->GetText()), "");
    // The program was destroyed ahead of the fixture's own teardown, so the test drops these two
    // references itself.
    window = nullptr;
    manager = nullptr;
}

// With no step to kill, Quit still ends the loop with 0, and the instructions stay in the message
// area.
TEST_F(Transfer, QuitBeforeAnyStepJustCloses) {
    manager->Script([this] { Click(W().quitButton); });
    EXPECT_EQ(manager->Run(), 0);
    EXPECT_FALSE(window->IsOpen());
    EXPECT_EQ(MessageText(), MainWindowLayout::kInstructions);
}

} // namespace
} // namespace apptest
