// A legitimate login's latency and success while the authentication service is flooded,
// against a real vykd process and, as the peer, another vykd build (an older one, to
// see what a change did): an abandoned-login burst (connect, send a wrong-password login,
// close at once), a flood of concurrent wrong-password clients, a client guessing one
// account's password, and clients of one account opening reusable (auth type 1) database-
// proxy sessions without end. The login attackers send from 127.0.0.2 and 127.0.0.3, the
// legitimate client from 127.0.0.1. Each scenario gets a fresh daemon at the default password cost
// and its peak RSS is read from /proc. Ratios are this build's figure over the peer's.
//
//   bench_login_flood [--peer PATH_TO_OTHER_VYKD] [--burst 1100] [--clients 32]
//                     [--guess_seconds 20] [--session_seconds 40] [--session_clients 8]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VYKAPI/VYKSocket/SocketThreadFactory.h"
#include "VYKAPI/auth/AuthContext.h"
#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/core/VYKAPICore.h"
#include "VYKAPI/requests/DBProxyOp.h"
#include "tests/servers/RawLoginClient.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "legit password";
constexpr const char* kAttacker = "127.0.0.2";
constexpr const char* kGuesser = "127.0.0.3";
constexpr int kLegitLogins = 10;

std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char chunk[4096];
    while (pipe && fgets(chunk, sizeof chunk, pipe)) {
        output += chunk;
    }
    if (pipe) {
        pclose(pipe);
    }
    return output;
}

// One daemon in a folder of its own: default settings, three accounts.
class Daemon {
public:
    explicit Daemon(std::string vykd) : mVykd(std::move(vykd)) {
        char pattern[] = "/tmp/vykd-flood-XXXXXX";
        mDir = mkdtemp(pattern);
        std::ofstream(mDir + "/vykd.conf")
            << "[daemon]\nports_file = vykd.ports\nlog_file = vykd.log\n[auth]\n"
               "listen = 127.0.0.1:0\n[dbproxy]\nlisten = 127.0.0.1:0\n";
        std::ofstream(mDir + "/pw") << kPassword << "\n";
        Vykd("init");
        for (const char* name : {"legit", "victim", "guessed"}) {
            Vykd(std::string("account add ") + name + " --community KADREL4 --password-fd 3 3<" +
                 mDir + "/pw");
        }
        Vykd("start");
        std::ifstream ports(mDir + "/vykd.ports");
        std::string service, address;
        while (ports >> service >> address) {
            (service == "auth" ? mAddress : mProxyAddress) = address;
        }
        std::ifstream pid(mDir + "/vykd.pid");
        pid >> mPid;
    }
    ~Daemon() {
        Vykd("stop");
        std::filesystem::remove_all(mDir);
    }
    const std::string& Address() const { return mAddress; }
    const std::string& ProxyAddress() const { return mProxyAddress; }
    std::string VerifierKeyPath() const { return mDir + "/keys/_vykkver.pub"; }
    std::string Folder() const { return mDir; }
    // Peak resident set in MB, from /proc.
    double PeakRssMb() const { return StatusField("VmHWM:") / 1024.0; }
    double RssMb() const { return StatusField("VmRSS:") / 1024.0; }
    // User and system CPU seconds so far.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(mPid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Waits until the daemon's CPU time stops growing; the seconds that took.
    double WaitUntilIdle() const {
        const auto start = Clock::now();
        double last = CpuSeconds();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            double now = CpuSeconds();
            if (now - last < 0.02) {
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
            last = now;
        }
    }

private:
    void Vykd(const std::string& arguments) {
        Run(mVykd + " " + arguments + " -c " + mDir + "/vykd.conf");
    }
    double StatusField(const std::string& name) const {
        std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name, 0) == 0) {
                return std::stod(line.substr(name.size()));
            }
        }
        return 0;
    }

    std::string mVykd;
    std::string mDir;
    std::string mAddress;
    std::string mProxyAddress;
    long mPid = 0;
};

struct LegitFigures {
    int succeeded = 0;
    double p50 = 0, p95 = 0;
    std::map<int, int> failures; // by what was answered
};

// Sequential logins of the legitimate account; a challenge means the password passed.
LegitFigures LegitLogins(const std::string& address, const rawlogin::Bytes& request) {
    LegitFigures figures;
    std::vector<double> latencies;
    for (int i = 0; i < kLegitLogins; ++i) {
        const auto start = Clock::now();
        int answer = rawlogin::Attempt(address, request, "127.0.0.1");
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (answer == rawlogin::kChallenged) {
            ++figures.succeeded;
        } else {
            ++figures.failures[answer];
        }
    }
    std::sort(latencies.begin(), latencies.end());
    figures.p50 = latencies[latencies.size() / 2];
    figures.p95 = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    return figures;
}

std::string Answer(int answer) {
    return answer == rawlogin::kNoAnswer ? "no answer" : VYKAPI::StatusToString(answer);
}

struct Figures {
    LegitFigures legit;
    double peakRssMb = 0;
    double endRssMb = 0; // resident at the end (the logins' password checks have returned theirs)
    double busySeconds = 0; // after the attack ended, until the daemon was idle
    double cpuSeconds = 0;
    std::map<int, int> attackAnswers;
    double checkedPerMinute = 0; // guessing: answers that were a password check
};

void Print(const char* scenario, const char* build, const Figures& f) {
    std::printf("%-22s %-6s legit %2d/%d  p50 %6.3f s  p95 %6.3f s  peak RSS %7.1f MB  "
                "busy after %5.1f s  CPU %6.1f s",
                scenario, build, f.legit.succeeded, kLegitLogins, f.legit.p50, f.legit.p95,
                f.peakRssMb, f.busySeconds, f.cpuSeconds);
    for (const auto& [answer, count] : f.legit.failures) {
        std::printf("  legit %s: %d", Answer(answer).c_str(), count);
    }
    std::printf("\n");
    for (const auto& [answer, count] : f.attackAnswers) {
        std::printf("%-22s %-6s   attacker got %s: %d\n", "", build, Answer(answer).c_str(), count);
    }
}

Figures AbandonedBurst(const std::string& vykd, int burst) {
    Daemon daemon(vykd);
    auto block = rawlogin::FetchKeyBlock(daemon.Address());
    const rawlogin::Bytes guess = rawlogin::LoginRequest(*block, u"victim", u"wrong");
    const rawlogin::Bytes legit = rawlogin::LoginRequest(*block, u"legit", u"legit password");
    std::atomic<int> sent{0};
    std::thread attacker([&] {
        for (int i = 0; i < burst; ++i) {
            rawlogin::Abandon(daemon.Address(), guess, kAttacker);
            ++sent;
        }
    });
    // The legitimate logins start just after the burst did.
    while (sent.load() < std::min(burst, 50)) {
        std::this_thread::yield();
    }
    Figures figures;
    figures.legit = LegitLogins(daemon.Address(), legit);
    attacker.join();
    figures.busySeconds = daemon.WaitUntilIdle();
    figures.peakRssMb = daemon.PeakRssMb();
    figures.cpuSeconds = daemon.CpuSeconds();
    return figures;
}

Figures WrongPasswordFlood(const std::string& vykd, int clients) {
    Daemon daemon(vykd);
    auto block = rawlogin::FetchKeyBlock(daemon.Address());
    const rawlogin::Bytes guess = rawlogin::LoginRequest(*block, u"victim", u"wrong");
    const rawlogin::Bytes legit = rawlogin::LoginRequest(*block, u"legit", u"legit password");
    std::atomic<bool> stop{false};
    std::vector<std::map<int, int>> answers(static_cast<size_t>(clients));
    std::vector<std::thread> attackers;
    for (int i = 0; i < clients; ++i) {
        attackers.emplace_back([&, i] {
            while (!stop.load()) {
                ++answers[static_cast<size_t>(i)]
                         [rawlogin::Attempt(daemon.Address(), guess, kAttacker)];
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Figures figures;
    figures.legit = LegitLogins(daemon.Address(), legit);
    stop = true;
    for (std::thread& attacker : attackers) {
        attacker.join();
    }
    for (const auto& mine : answers) {
        for (const auto& [answer, count] : mine) {
            figures.attackAnswers[answer] += count;
        }
    }
    figures.busySeconds = daemon.WaitUntilIdle();
    figures.peakRssMb = daemon.PeakRssMb();
    figures.cpuSeconds = daemon.CpuSeconds();
    return figures;
}

// One sequential client guessing for the given time, then trying the right password.
Figures Guessing(const std::string& vykd, int seconds) {
    Daemon daemon(vykd);
    auto block = rawlogin::FetchKeyBlock(daemon.Address());
    const rawlogin::Bytes guess = rawlogin::LoginRequest(*block, u"guessed", u"wrong");
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    Figures figures;
    while (Clock::now() < end) {
        ++figures.attackAnswers[rawlogin::Attempt(daemon.Address(), guess, kGuesser)];
    }
    const int checked = figures.attackAnswers[VYKAPI::WS_AuthServ_BadPassword];
    figures.checkedPerMinute = checked * 60.0 / seconds;
    const int right = rawlogin::Attempt(
        daemon.Address(), rawlogin::LoginRequest(*block, u"guessed", u"legit password"), kGuesser);
    figures.legit.succeeded = right == rawlogin::kChallenged ? 1 : 0;
    if (!figures.legit.succeeded) {
        figures.legit.failures[right] = 1;
    }
    figures.peakRssMb = daemon.PeakRssMb();
    figures.cpuSeconds = daemon.CpuSeconds();
    return figures;
}

// The library's login on a context of its own (its own login key store).
VYKAPI::SmartPtr<VYKAPI::AuthContext> LibraryLogin(const Daemon& daemon, const std::u16string& user,
                                                   int index) {
    auto context = VYKAPI::MakeRef<VYKAPI::AuthContext>();
    context->SetKeyStorePath(daemon.Folder() + "/ks" + std::to_string(index));
    context->SetUserName(user);
    context->SetPassword(u"legit password");
    context->SetCommunity(u"KADREL4");
    context->AddAddress(VYKAPI::NetAddress(daemon.Address()));
    return context->GetCertificateBlocking(30000) == VYKAPI::WS_Success ? context : nullptr;
}

// One database-proxy call on a new reusable session: forgetting the cached sessions
// makes the library run a fresh exchange.
int NewSessionCall(VYKAPI::AuthContext* context, const std::string& proxy) {
    context->SetPeerData(context->GetPeerData());
    VYKAPI::ServerContextPtr servers = VYKAPI::MakeRef<VYKAPI::ServerContext>(false);
    servers->AddAddress(VYKAPI::NetAddress(proxy));
    auto op = VYKAPI::MakeRef<VYKAPI::DBProxyOp>(servers);
    op->SetAuthContext(context);
    op->SetAuthType(1);
    op->SetMessageType(1005);
    op->SetSubType(5);
    op->RunBlock(20000);
    return op->GetStatus();
}

// Clients of one account opening sessions for the given time; then ten exchanges of
// another account. A call answered WS_DBProxyServ_NoData (the accounts have no record)
// went through a new session.
Figures SessionExhaustion(const std::string& vykd, int clients, int seconds) {
    Daemon daemon(vykd);
    VYKAPI::VerifierKey::ResetForTesting();
    VYKAPI::VerifierKey::LoadFileOnce(daemon.VerifierKeyPath());
    std::atomic<bool> stop{false};
    std::vector<std::map<int, int>> answers(static_cast<size_t>(clients));
    std::vector<std::thread> attackers;
    for (int i = 0; i < clients; ++i) {
        attackers.emplace_back([&, i] {
            auto context = LibraryLogin(daemon, u"victim", i);
            while (context && !stop.load()) {
                ++answers[static_cast<size_t>(i)][NewSessionCall(context, daemon.ProxyAddress())];
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Figures figures;
    auto legit = LibraryLogin(daemon, u"legit", clients);
    std::vector<double> latencies;
    for (int i = 0; legit && i < kLegitLogins; ++i) {
        const auto start = Clock::now();
        int status = NewSessionCall(legit, daemon.ProxyAddress());
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (status == VYKAPI::WS_DBProxyServ_NoData) {
            ++figures.legit.succeeded;
        } else {
            ++figures.legit.failures[status];
        }
    }
    stop = true;
    for (std::thread& attacker : attackers) {
        attacker.join();
    }
    for (const auto& mine : answers) {
        for (const auto& [answer, count] : mine) {
            figures.attackAnswers[answer] += count;
        }
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        figures.legit.p50 = latencies[latencies.size() / 2];
        figures.legit.p95 = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    }
    figures.peakRssMb = daemon.PeakRssMb();
    figures.endRssMb = daemon.RssMb();
    figures.cpuSeconds = daemon.CpuSeconds();
    return figures;
}

void Ratio(const char* what, double mine, double peer) {
    std::printf("  %-40s this %9.3f  peer %9.3f  ratio %7.3f\n", what, mine, peer,
                peer > 0 ? mine / peer : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    std::string peer;
    int burst = 1100, clients = 32, guessSeconds = 20, sessionSeconds = 40, sessionClients = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--peer") {
            peer = argv[i + 1];
        } else if (option == "--burst") {
            burst = std::atoi(argv[i + 1]);
        } else if (option == "--clients") {
            clients = std::atoi(argv[i + 1]);
        } else if (option == "--guess_seconds") {
            guessSeconds = std::atoi(argv[i + 1]);
        } else if (option == "--session_seconds") {
            sessionSeconds = std::atoi(argv[i + 1]);
        } else if (option == "--session_clients") {
            sessionClients = std::atoi(argv[i + 1]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    struct Build {
        const char* name;
        std::string vykd;
    };
    std::vector<Build> builds = {{"this", VYKD_PATH}};
    if (!peer.empty()) {
        builds.push_back({"peer", peer});
    }
    VYKAPI::VYKAPICore core(true, true, true, &VYKAPI::CreateSocketThread);
    core.Startup();
    std::map<std::string, std::map<std::string, Figures>> all;
    for (const Build& build : builds) {
        all["burst"][build.name] = AbandonedBurst(build.vykd, burst);
        Print("abandoned burst", build.name, all["burst"][build.name]);
        all["flood"][build.name] = WrongPasswordFlood(build.vykd, clients);
        Print("wrong-password flood", build.name, all["flood"][build.name]);
        all["guess"][build.name] = Guessing(build.vykd, guessSeconds);
        const Figures& guess = all["guess"][build.name];
        std::printf("%-22s %-6s peak RSS %7.1f MB  CPU %6.1f s  password checks per minute: "
                    "%.1f  the right password then: %s\n",
                    "guessing client", build.name, guess.peakRssMb, guess.cpuSeconds,
                    guess.checkedPerMinute,
                    guess.legit.succeeded ? "accepted"
                                          : Answer(guess.legit.failures.begin()->first).c_str());
        for (const auto& [answer, count] : guess.attackAnswers) {
            std::printf("%-22s %-6s   guesser got %s: %d\n", "", build.name, Answer(answer).c_str(),
                        count);
        }
        if (sessionSeconds > 0) {
            all["sessions"][build.name] =
                SessionExhaustion(build.vykd, sessionClients, sessionSeconds);
            Print("session exhaustion", build.name, all["sessions"][build.name]);
            std::printf("%-22s %-6s   RSS at the end %.1f MB\n", "", build.name,
                        all["sessions"][build.name].endRssMb);
        }
    }
    if (!peer.empty()) {
        std::printf("\nthis build / peer:\n");
        std::vector<const char*> scenarios = {"burst", "flood"};
        if (sessionSeconds > 0) {
            scenarios.push_back("sessions");
        }
        for (const char* scenario : scenarios) {
            const Figures& mine = all[scenario]["this"];
            const Figures& other = all[scenario]["peer"];
            std::printf(" %s\n", scenario);
            Ratio("legitimate login p50 (s)", mine.legit.p50, other.legit.p50);
            Ratio("legitimate login p95 (s)", mine.legit.p95, other.legit.p95);
            Ratio("legitimate logins answered", mine.legit.succeeded, other.legit.succeeded);
            Ratio("peak RSS (MB)", mine.peakRssMb, other.peakRssMb);
            Ratio("daemon CPU (s)", mine.cpuSeconds, other.cpuSeconds);
            if (mine.endRssMb > 0) {
                Ratio("RSS at the end (MB)", mine.endRssMb, other.endRssMb);
            }
        }
        std::printf(" guess\n");
        Ratio("password checks per minute", all["guess"]["this"].checkedPerMinute,
              all["guess"]["peer"].checkedPerMinute);
        Ratio("peak RSS (MB)", all["guess"]["this"].peakRssMb, all["guess"]["peer"].peakRssMb);
    }
    return 0;
}
