// The Windows build's windows under Wine on a private Xvfb, driven from Linux with xdotool:
// the demo window compared at known pixels with the same window drawn by the headless
// platform, and the utility completing a transfer against the Linux build's daemon. The
// programs come from the Windows build (see this folder's CMakeLists.txt, which registers
// this test there); without them the cases are skipped.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/gui/graphics/ColorScheme.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"
#include "tests/gui/win32/DemoForm.h"
#include "tests/support/Commands.h"
#include "tests/support/DesktopSession.h"

namespace {

using VYKAPI::Rect;
using VYKAPI::test::CommandResult;
using VYKAPI::test::FreePort;
using VYKAPI::test::Quote;
using VYKAPI::test::ReadFile;
using VYKAPI::test::RunCommand;
using VYKAPI::test::Spawn;
using VYKAPI::test::WaitExit;
using VYKAPI::test::WaitFor;
using VYKAPI::test::XServer;
using VYKAPI::win32test::DemoForm;
namespace fs = std::filesystem;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The whole screen as 0x00RRGGBB pixels.
struct Screenshot {
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const {
        return x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight
                   ? pixels[static_cast<size_t>(y) * kScreenWidth + x]
                   : 0xFFFFFFFFu;
    }
};

class WineDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        mWine = Setting("WINE_GUI_WINE");
        mShots = Setting("WINE_GUI_SHOTS");
        if (mWine.empty() || Setting("WINE_GUI_DEMO").empty() || mShots.empty()) {
            GTEST_SKIP() << "run from the Windows build's tests (ctest --preset windows -L "
                            "wine-gui), which name the Windows programs";
        }
        std::string why;
        if (!mX.Start(why, kScreenWidth, kScreenHeight, "wine-gui-xvfb.log")) {
            if (!Setting("CI").empty()) {
                FAIL() << why;
            }
            GTEST_SKIP() << why;
        }
        fs::create_directories(mShots);
        mFolder = ::testing::TempDir() + "wine-gui-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);
    }
    void TearDown() override { mX.Stop(); }

    // A Windows program under Wine on our display, in the folder, with its output in a file.
    pid_t StartWindowsProgram(std::vector<std::string> command, const std::string& directory,
                              std::vector<std::pair<std::string, std::string>> environment,
                              const std::string& output) {
        environment.push_back({"DISPLAY", mX.display});
        command.insert(command.begin(), mWine);
        return Spawn(command, directory, environment, output);
    }
    std::string Xdo(const std::string& arguments, int limitMs = 10000) {
        CommandResult result =
            RunCommand("DISPLAY=" + mX.display + " timeout " + std::to_string(limitMs / 1000 + 1) +
                       " xdotool " + arguments);
        std::string out = result.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
            out.pop_back();
        }
        return result.exitCode == 0 ? out : std::string();
    }
    void ClickAt(int x, int y) {
        Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void Type(const std::string& text) { Xdo("type --delay 20 " + Quote(text)); }
    // Takes a screenshot, keeps it as an artifact, and reads its pixels.
    bool Shoot(const std::string& name, Screenshot& shot) {
        const std::string png = mShots + "/" + name + ".png";
        return RunCommand("DISPLAY=" + mX.display + " import -window root " + Quote(png))
                       .exitCode == 0 &&
               ReadPixels(png, kScreenWidth, kScreenHeight, shot.pixels);
    }
    // The pixels of an image file of that size, as 0x00RRGGBB.
    bool ReadPixels(const std::string& file, int width, int height, std::vector<uint32_t>& pixels) {
        const std::string raw = mFolder + "/" + fs::path(file).filename().string() + ".rgb";
        if (RunCommand("convert " + Quote(file) + " -depth 8 rgb:" + Quote(raw)).exitCode != 0) {
            return false;
        }
        const std::string bytes = ReadFile(raw);
        if (bytes.size() != static_cast<size_t>(width) * height * 3) {
            return false;
        }
        pixels.resize(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i * 3])) << 16) |
                        (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i * 3 + 1])) << 8) |
                        static_cast<uint8_t>(bytes[i * 3 + 2]);
        }
        return true;
    }
    // The client area of the Wine window with that title, as the probe program reports it.
    bool FindClient(const std::string& title, Rect& client) {
        const std::string output = mFolder + "/probe.txt";
        std::string reported;
        const bool found = WaitFor(
            [&] {
                const pid_t probe =
                    StartWindowsProgram({Setting("WINE_GUI_PROBE"), title}, mFolder, {}, output);
                if (WaitExit(probe, 20000) != 0) {
                    return false;
                }
                reported = ReadFile(output);
                return std::sscanf(reported.c_str(), "client %d %d %d %d", &client.x, &client.y,
                                   &client.width, &client.height) == 4;
            },
            20000);
        return found;
    }

    XServer mX;
    std::string mWine;
    std::string mShots;
    std::string mFolder;
};

// The darkest channel value of any pixel in a screen rectangle: near 0 where black text is.
int DarkestChannel(const Screenshot& shot, const Rect& area) {
    int darkest = 255;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const uint32_t pixel = shot.At(x, y);
            darkest =
                std::min({darkest, static_cast<int>((pixel >> 16) & 0xFF),
                          static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(pixel & 0xFF)});
        }
    }
    return darkest;
}

// One line of text in a screenshot: the rows from its first to its last inked row, and its
// leftmost and rightmost inked columns, relative to the window's client area.
struct TextLine {
    int top;
    int bottom;
    int left;
    int right;
};

std::string Describe(const std::vector<TextLine>& lines) {
    std::ostringstream out;
    for (const TextLine& line : lines) {
        out << " [rows " << line.top << "-" << line.bottom << ", columns " << line.left << "-"
            << line.right << "]";
    }
    return out.str();
}

// The lines of text in an area of a window whose background is that bitmap (of the client
// area's size): ink is where the screenshot differs from the bitmap, and a line is a run of
// rows with ink.
std::vector<TextLine> TextLines(const Screenshot& shot, const Rect& client,
                                const std::vector<uint32_t>& background, const Rect& area) {
    auto inked = [&](int x, int y) {
        const uint32_t a = shot.At(client.x + x, client.y + y);
        const uint32_t b = background[static_cast<size_t>(y) * client.width + x];
        for (int shift : {0, 8, 16}) {
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                         static_cast<int>((b >> shift) & 0xFF)) > 24) {
                return true;
            }
        }
        return false;
    };
    std::vector<TextLine> lines;
    bool inLine = false;
    for (int y = area.y; y < area.y + area.height; ++y) {
        int left = -1;
        int right = -1;
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (inked(x, y)) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) {
            lines.push_back({y, y, left, right});
            inLine = true;
        }
        TextLine& line = lines.back();
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
    }
    return lines;
}

// The colour scheme the demo loaded from the system, from its first output line.
bool ParseColours(const std::string& output, VYKAPI::ColorScheme& scheme) {
    std::istringstream in(output);
    std::string word;
    in >> word;
    if (word != "colours") {
        return false;
    }
    for (int32_t role = 0; role < VYKAPI::ColorScheme::RoleCount; ++role) {
        std::string hex;
        if (!(in >> hex)) {
            return false;
        }
        scheme.SetColor(role, static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    }
    return true;
}

TEST_F(WineDesktop, DemoWindowDrawsAsTheHeadlessPlatformAndTakesXdotoolInput) {
    const std::string output = mFolder + "/demo.txt";
    const pid_t demo = StartWindowsProgram({Setting("WINE_GUI_DEMO")}, mFolder, {}, output);
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(output).find("client ") != std::string::npos; }, 30000))
        << ReadFile(output);
    const std::string said = ReadFile(output);
    Rect client;
    ASSERT_EQ(std::sscanf(said.c_str() + said.find("client "), "client %d %d %d %d", &client.x,
                          &client.y, &client.width, &client.height),
              4);
    EXPECT_EQ(client.width, DemoForm::kWidth);
    EXPECT_EQ(client.height, DemoForm::kHeight);

    // The same form on the headless platform, with the colours the demo got from the system.
    VYKAPI::SmartPtr<VYKAPI::HeadlessWindowManager> headless = new VYKAPI::HeadlessWindowManager();
    ASSERT_TRUE(ParseColours(said, *headless->GetColorScheme())) << said;
    DemoForm reference;
    ASSERT_TRUE(reference.Open(headless));
    headless->Pump();
    auto* referenceWindow = dynamic_cast<VYKAPI::HeadlessWindow*>(reference.window.get());
    ASSERT_NE(referenceWindow, nullptr);
    referenceWindow->SaveBMP(mShots + "/win32-demo-headless.bmp");

    // The first paint may still be on its way: screenshots until the OK button's face shows.
    Screenshot shot;
    const uint32_t face = headless->GetColorScheme()->GetColor(VYKAPI::ColorScheme::Face);
    auto screen = [&](const Rect& area, int dx, int dy) {
        return shot.At(client.x + area.x + dx, client.y + area.y + dy);
    };
    ASSERT_TRUE(WaitFor(
        [&] { return Shoot("win32-demo", shot) && screen(DemoForm::kOk, 3, 3) == face; }, 20000))
        << "the window was never painted";
    auto expected = [&](const Rect& area, int dx, int dy) {
        return referenceWindow->GetScreenPixel(area.x + dx, area.y + dy);
    };
    // Every pixel of the shape panel: fills, outlines, lines, the colour swap, the masked image.
    int differing = 0;
    for (int y = 0; y < DemoForm::kPanel.height; ++y) {
        for (int x = 0; x < DemoForm::kPanel.width; ++x) {
            if (screen(DemoForm::kPanel, x, y) != expected(DemoForm::kPanel, x, y) &&
                ++differing <= 5) {
                ADD_FAILURE() << "panel pixel (" << x << ", " << y << "): headless " << std::hex
                              << expected(DemoForm::kPanel, x, y) << ", Wine "
                              << screen(DemoForm::kPanel, x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // The controls' bevels and faces, away from their text.
    struct Spot {
        const char* what;
        Rect area;
        int dx;
        int dy;
    };
    const Spot spots[] = {
        {"OK top-left", DemoForm::kOk, 0, 0},
        {"OK top-right", DemoForm::kOk, DemoForm::kOk.width - 2, 0},
        {"OK bottom-right", DemoForm::kOk, DemoForm::kOk.width - 1, DemoForm::kOk.height - 1},
        {"OK inner shadow", DemoForm::kOk, DemoForm::kOk.width - 2, DemoForm::kOk.height - 2},
        {"OK face", DemoForm::kOk, 3, 3},
        {"Cancel bottom-left", DemoForm::kCancel, 0, DemoForm::kCancel.height - 1},
        {"user box outer corner", DemoForm::kUser, 0, 0},
        {"user box inner corner", DemoForm::kUser, 1, 1},
        {"user box bottom-right", DemoForm::kUser, DemoForm::kUser.width - 1,
         DemoForm::kUser.height - 1},
        {"user box inside", DemoForm::kUser, DemoForm::kUser.width - 10, 10},
        {"password box inside", DemoForm::kPassword, DemoForm::kPassword.width - 10, 10},
        {"dialog face", Rect(0, 0, 1, 1), 400, 60},
        {"dialog face low", Rect(0, 0, 1, 1), 100, 300},
    };
    for (const Spot& spot : spots) {
        EXPECT_EQ(screen(spot.area, spot.dx, spot.dy), expected(spot.area, spot.dx, spot.dy))
            << spot.what;
    }

    // Typing into both boxes and pressing OK, as a user would.
    ClickAt(client.x + DemoForm::kUser.x + 50, client.y + DemoForm::kUser.y + 10);
    Type("wine user");
    ClickAt(client.x + DemoForm::kPassword.x + 50, client.y + DemoForm::kPassword.y + 10);
    Type("secret");
    ClickAt(client.x + DemoForm::kOk.x + 40, client.y + DemoForm::kOk.y + 12);
    EXPECT_TRUE(WaitFor(
        [&] {
            return ReadFile(output).find("ok user=wine user password-length=6") !=
                   std::string::npos;
        },
        10000))
        << ReadFile(output);
    // The password box shows its mask: some ink, but the text stays in the box.
    ASSERT_TRUE(Shoot("win32-demo-typed", shot));
    int ink = 0;
    for (int x = 3; x < DemoForm::kPassword.width - 3; ++x) {
        for (int y = 3; y < DemoForm::kPassword.height - 3; ++y) {
            ink += screen(DemoForm::kPassword, x, y) != expected(DemoForm::kPassword, x, y);
        }
    }
    EXPECT_GT(ink, 6) << "no asterisks drawn";
    // Cancel closes the window and the program ends normally.
    ClickAt(client.x + DemoForm::kCancel.x + 40, client.y + DemoForm::kCancel.y + 12);
    EXPECT_EQ(WaitExit(demo, 20000), 0) << ReadFile(output);
    EXPECT_NE(ReadFile(output).find("closed, loop result 0"), std::string::npos)
        << ReadFile(output);
}

// A daemon of the Linux build in a folder of its own, on loopback ports nobody uses, with one
// account that has a KADREL4 ratings record.
class Service {
public:
    Service(std::string vykd, std::string folder)
        : mVykd(std::move(vykd)), mFolder(std::move(folder)) {
        fs::create_directories(mFolder);
    }
    ~Service() {
        if (mStarted) {
            const pid_t daemon =
                static_cast<pid_t>(std::atoi(ReadFile(mFolder + "/vykd.pid").c_str()));
            RunCommand(Vykd("stop"));
            if (daemon > 0 && !WaitFor([&] { return VYKAPI::test::ProcessEnded(daemon); }, 5000)) {
                ADD_FAILURE() << "the daemon did not end after vykd stop";
                kill(daemon, SIGKILL);
            }
        }
    }
    std::string Vykd(const std::string& arguments) const {
        return Quote(mVykd) + " " + arguments + " -c " + Quote(mFolder + "/vykd.conf");
    }
    void Configure() {
        std::ofstream conf(mFolder + "/vykd.conf");
        conf << "[daemon]\npid_file = vykd.pid\nlog_file = vykd.log\nports_file = vykd.ports\n"
                "[storage]\ndatabase = vykd.db\n[keys]\nfolder = keys\n"
                "[auth]\nlisten = 127.0.0.1:"
             << mAuth << "\npassword_operations = 1\npassword_memory_bytes = 8192\n"
             << "[dbproxy]\nlisten = 127.0.0.1:" << mUserId << "\nlisten = 127.0.0.1:" << mRankings
             << "\n[directory]\nlisten = " << DirectoryAddress()
             << "\n[dir /QT7700]\ndisplay = QT7700\n"
             << "[service /QT7700/UserID Server]\naddress = 127.0.0.1:" << mUserId
             << "\ndisplay = UserID Server\n"
             << "[service /QT7700/Rankings Server]\naddress = 127.0.0.1:" << mRankings
             << "\ndisplay = Rankings Server\n[dir /HelixServers/Auth]\ndisplay = Auth\n"
             << "[service /HelixServers/Auth/AuthServer]\naddress = 127.0.0.1:" << mAuth
             << "\ndisplay = AuthServer\n";
    }
    // Every user gets that password and record.
    ::testing::AssertionResult Prepare(const std::vector<std::string>& users,
                                       const std::string& password, const std::string& record) {
        Configure();
        CommandResult init = RunCommand(Vykd("init"));
        if (init.exitCode != 0) {
            return ::testing::AssertionFailure() << "vykd init: " << init.output;
        }
        std::ofstream(mFolder + "/password") << password << "\n";
        std::ofstream(mFolder + "/record", std::ios::binary) << record;
        for (const std::string& user : users) {
            CommandResult add =
                RunCommand(Vykd("account add " + Quote(user) + " --community VYK --password-fd 0") +
                           " < " + Quote(mFolder + "/password"));
            CommandResult set = RunCommand(
                Vykd("ratings set " + Quote(user) + " --kadrel4 " + Quote(mFolder + "/record")));
            if (add.exitCode != 0 || set.exitCode != 0) {
                return ::testing::AssertionFailure() << add.output << set.output;
            }
        }
        // A port picked as free may have been taken since: new ones, as often as needed.
        for (int attempt = 0; attempt < 5; ++attempt) {
            CommandResult start = RunCommand(Vykd("start"));
            if (start.exitCode == 0) {
                mStarted = true;
                return ::testing::AssertionSuccess();
            }
            if (start.output.find("cannot listen") == std::string::npos) {
                return ::testing::AssertionFailure() << "vykd start: " << start.output;
            }
            mDirectory = FreePort();
            mAuth = FreePort();
            mUserId = FreePort();
            mRankings = FreePort();
            Configure();
        }
        return ::testing::AssertionFailure() << "no free ports for the daemon";
    }
    std::string DirectoryAddress() const { return "127.0.0.1:" + std::to_string(mDirectory); }
    std::string Folder() const { return mFolder; }
    std::string Show(const std::string& user) const {
        return RunCommand(Vykd("ratings show " + Quote(user))).output;
    }

private:
    std::string mVykd;
    std::string mFolder;
    uint16_t mDirectory = FreePort();
    uint16_t mAuth = FreePort();
    uint16_t mUserId = FreePort();
    uint16_t mRankings = FreePort();
    bool mStarted = false;
};

// The utility's folder: the bitmaps beside it and the service's verifier key.
void MakeUtilityFolder(const std::string& folder, const Service& service) {
    fs::create_directories(folder);
    for (const char* file : {"qt7700.bmp", "qt7700logo.bmp"}) {
        fs::copy_file(Setting("WINE_GUI_APP_DATA") + "/" + file, folder + "/" + file);
    }
    fs::copy_file(service.Folder() + "/keys/_vykkver.pub", folder + "/_vykkver.pub");
}

// Where text is drawn in the utility's window: the message area (the instructions, later the
// log) down to the buttons, and the footer beside them.
const Rect kMessageArea(180, 30, 250, 268);
const Rect kFooter(50, 300, 175, 34);

TEST_F(WineDesktop, UtilityCompletesATransferAndBreaksItsLinesAsTheLinuxWindowDoes) {
    const std::string utility = Setting("WINE_GUI_UTILITY");
    const std::string linuxUtility = Setting("WINE_GUI_LINUX_UTILITY");
    const std::string vykd = Setting("WINE_GUI_VYKD");
    if (utility.empty()) {
        GTEST_SKIP() << "this Windows build has no ratings-transfer-e2e.exe";
    }
    ASSERT_TRUE(fs::exists(vykd)) << vykd << " is missing: build the default preset first";
    ASSERT_TRUE(fs::exists(linuxUtility))
        << linuxUtility << " is missing: build the default preset first";
    Service service(vykd, mFolder + "/service");
    const std::string record = std::string("KADREL4 ratings of winer\n") + std::string(24, '\x07');
    // One account for the Windows build's window, one for the Linux build's.
    ASSERT_TRUE(service.Prepare({"winer", "linuxer"}, "w1ne-pass", record));
    std::vector<uint32_t> background;
    ASSERT_TRUE(ReadPixels(Setting("WINE_GUI_APP_DATA") + "/qt7700.bmp", 476, 334, background));

    const std::string folder = mFolder + "/utility";
    MakeUtilityFolder(folder, service);
    const std::string mirror = folder + "/log-mirror";
    const std::string output = mFolder + "/utility.txt";
    const pid_t program =
        StartWindowsProgram({utility}, folder,
                            {{"VYKAPP_TEST_DIRECTORY_SERVERS", service.DirectoryAddress()},
                             {"VYKAPP_LOG_MIRROR", mirror}},
                            output);
    Rect client;
    ASSERT_TRUE(FindClient("Ratings Transfer Request", client)) << ReadFile(output);
    EXPECT_EQ(client.width, 476);
    EXPECT_EQ(client.height, 334);
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(mirror).find("This utility") != std::string::npos; }, 20000));
    Screenshot wineStart;
    ASSERT_TRUE(Shoot("wine-utility-1-start", wineStart));
    Screenshot shot;

    // The login, Continue, and "Yes, I'm sure" in the confirmation box (Tab to it, space).
    ClickAt(client.x + 330, client.y + 181);
    Type("winer");
    ClickAt(client.x + 330, client.y + 231);
    Type("w1ne-pass");
    ASSERT_TRUE(Shoot("wine-utility-2-login-filled", shot));
    // The typed user name is black on the box's white, as on the classic desktop.
    EXPECT_LT(DarkestChannel(shot, Rect(client.x + 233, client.y + 173, 190, 17)), 0x30)
        << "the input box's text is not black";
    ClickAt(client.x + 415, client.y + 311);
    Rect box;
    ASSERT_TRUE(FindClient("Are you sure", box)) << ReadFile(mirror);
    ASSERT_TRUE(Shoot("wine-utility-3-confirmation", shot));
    // The box's message: black text on the face colour, not grey.
    EXPECT_LT(DarkestChannel(shot, Rect(box.x + 10, box.y + 10, box.width - 20, 40)), 0x30)
        << "the message is not drawn in black";
    Xdo("key Tab space");
    const bool ended =
        WaitFor([&] { return ReadFile(mirror).find("**********") != std::string::npos; }, 60000);
    Screenshot wineResult;
    ASSERT_TRUE(Shoot("wine-utility-4-result", wineResult));
    ASSERT_TRUE(ended) << ReadFile(mirror);
    const std::string wineLog = ReadFile(mirror);
    EXPECT_NE(wineLog.find("Your KADREL4 ratings have been successfully transfered!"),
              std::string::npos)
        << wineLog;
    // The service copied the record.
    const std::string shown = service.Show("winer");
    EXPECT_NE(shown.find("QT7700:"), std::string::npos) << shown;
    const size_t kadrel = shown.find("KADREL4:");
    const size_t qt = shown.find("QT7700:");
    ASSERT_TRUE(kadrel != std::string::npos && qt != std::string::npos) << shown;
    const std::string kadrelValue = shown.substr(kadrel + 8, shown.find('\n', kadrel) - kadrel - 8);
    const std::string qtValue = shown.substr(qt + 7, shown.find('\n', qt) - qt - 7);
    EXPECT_EQ(kadrelValue.substr(kadrelValue.find_first_not_of(' ')),
              qtValue.substr(qtValue.find_first_not_of(' ')))
        << shown;

    // Quit ends the program with the loop's result.
    ClickAt(client.x + 329, client.y + 311);
    EXPECT_EQ(WaitExit(program, 20000), 0) << ReadFile(output);

    // The Linux build's window, the same steps for the other account on the same display.
    const std::string linuxFolder = mFolder + "/linux-utility";
    MakeUtilityFolder(linuxFolder, service);
    const std::string linuxMirror = linuxFolder + "/log-mirror";
    const std::string linuxOutput = mFolder + "/linux-utility.txt";
    const pid_t linuxProgram = Spawn({linuxUtility}, linuxFolder,
                                     {{"DISPLAY", mX.display},
                                      {"VYKAPP_TEST_DIRECTORY_SERVERS", service.DirectoryAddress()},
                                      {"VYKAPP_LOG_MIRROR", linuxMirror}},
                                     linuxOutput);
    const std::string window =
        Xdo("search --sync --onlyvisible --limit 1 --name 'Ratings Transfer Request'", 20000);
    ASSERT_FALSE(window.empty()) << ReadFile(linuxOutput);
    Rect linuxClient;
    const std::string geometry = Xdo("getwindowgeometry --shell " + window);
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d",
                          &linuxClient.x, &linuxClient.y, &linuxClient.width, &linuxClient.height),
              4)
        << geometry;
    ASSERT_EQ(linuxClient.width, client.width);
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(linuxMirror).find("This utility") != std::string::npos; }, 20000));
    Screenshot linuxStart;
    ASSERT_TRUE(Shoot("linux-utility-1-start", linuxStart));
    ClickAt(linuxClient.x + 330, linuxClient.y + 181);
    Type("linuxer");
    ClickAt(linuxClient.x + 330, linuxClient.y + 231);
    Type("w1ne-pass");
    ClickAt(linuxClient.x + 415, linuxClient.y + 311);
    const std::string linuxBox =
        Xdo("search --sync --onlyvisible --limit 1 --name '^Are you sure'", 10000);
    ASSERT_FALSE(linuxBox.empty()) << ReadFile(linuxOutput);
    Xdo("windowfocus --sync " + linuxBox);
    Xdo("key Tab space");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(linuxMirror) == wineLog; }, 60000))
        << ReadFile(linuxMirror);
    Screenshot linuxResult;
    ASSERT_TRUE(Shoot("linux-utility-4-result", linuxResult));
    ClickAt(linuxClient.x + 329, linuxClient.y + 311);
    EXPECT_EQ(WaitExit(linuxProgram, 20000), 0) << ReadFile(linuxOutput);

    // The same lines in both: where each starts and ends, row and column.
    struct Compared {
        const char* what;
        const Screenshot& underWine;
        const Screenshot& onLinux;
        Rect area;
    };
    const Compared compared[] = {{"instructions", wineStart, linuxStart, kMessageArea},
                                 {"footer", wineStart, linuxStart, kFooter},
                                 {"log", wineResult, linuxResult, kMessageArea}};
    for (const Compared& c : compared) {
        const std::vector<TextLine> wineLines = TextLines(c.underWine, client, background, c.area);
        const std::vector<TextLine> linuxLines =
            TextLines(c.onLinux, linuxClient, background, c.area);
        EXPECT_GT(linuxLines.size(), 2u) << c.what << ": no text found" << Describe(linuxLines);
        EXPECT_EQ(Describe(wineLines), Describe(linuxLines)) << c.what;
    }
}

} // namespace
