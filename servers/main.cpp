// vykd: the stand-in for the online service. See "vykd help".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "servers/AdminCommands.h"
#include "servers/BackupCommand.h"
#include "servers/Daemon.h"
#include "servers/RatingsCommands.h"
#include "servers/platform/BackgroundStart.h"
#include "servers/platform/ProcessControl.h"

namespace {

// How long "stop" waits for the daemon to close its connections and exit.
constexpr int kStopTimeoutMs = 10000;

const char* kUsage =
    "usage: vykd COMMAND [ARGUMENTS] -c CONFIG\n"
    "commands:\n"
    "  run     serve in the foreground until SIGTERM or SIGINT\n"
    "  start   serve in the background; returns once every listener is open\n"
    "  stop    stop the daemon started with this configuration\n"
    "  status  tell whether that daemon runs\n"
    "  check   read the configuration and report what it would serve\n"
    "  migrate bring the database's schema up to date (the daemon does so at start\n"
    "          unless [storage] migrate = no) and report its version\n"
    "  init [--force]\n"
    "          create the key folder (existing keys are replaced only with --force)\n"
    "  account add NAME [--community NAME] [--password-fd N]\n"
    "  account list | account remove NAME | account passwd NAME [--password-fd N]\n"
    "          manage accounts; the password is read from the terminal without echo,\n"
    "          or from descriptor N, never from the command line\n"
    "  backup FILE\n"
    "          a consistent copy of the SQLite database into FILE (mode 0600), also\n"
    "          while the daemon runs; for PostgreSQL use pg_dump\n"
    "  ratings set ACCOUNT --kadrel4 FILE | ratings show ACCOUNT | ratings reset ACCOUNT\n"
    "          an account's KADREL4 record; both records and the transfer time; forget\n"
    "          the QT7700 record and the transfer so the account can transfer again\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "vykd: %s\n", message.c_str());
    return 1;
}

int Serve(vykd::Daemon& daemon, bool writePid) {
    std::string error;
    const std::string& pidFile = daemon.Settings().pidFile;
    if (writePid && !vykd::ProcessControl::WritePidFile(pidFile, error)) {
        return Fail(error);
    }
    daemon.InstallSignalHandlers();
    bool ok = daemon.Run(error);
    if (writePid) {
        vykd::ProcessControl::RemovePidFile(pidFile);
    }
    return ok ? 0 : Fail(error);
}

int Run(vykd::Daemon& daemon) {
    std::string error;
    if (vykd::ProcessControl::RunningPid(daemon.Settings().pidFile) != 0) {
        return Fail("already running (see " + daemon.Settings().pidFile + ")");
    }
    if (!daemon.Open(error)) {
        return Fail(error);
    }
    for (const auto& [service, address] : daemon.Listening()) {
        std::printf("%s %s\n", service.c_str(), address.c_str());
    }
    std::fflush(stdout);
    return Serve(daemon, true);
}

// Detaches into the background. The parent returns only once the child has opened
// its listeners (or failed to), so a script can use the service right after "start".
int Start(vykd::Daemon& daemon) {
    if (vykd::ProcessControl::RunningPid(daemon.Settings().pidFile) != 0) {
        return Fail("already running (see " + daemon.Settings().pidFile + ")");
    }
    std::string error;
    if (!daemon.UseBackgroundLog(error)) {
        return Fail(error);
    }
    vykd::BackgroundStart background;
    vykd::BackgroundStart::Side side;
    if (!background.Fork(side, error)) {
        return Fail(error);
    }
    if (side == vykd::BackgroundStart::Side::Parent) {
        std::string message = background.ReadReport();
        if (message.rfind("ok\n", 0) != 0) {
            background.WaitForChild();
            return Fail(message.empty() ? "the daemon ended before it was ready" : message);
        }
        std::fputs(message.c_str() + 3, stdout);
        return 0;
    }
    background.Detach();
    std::string message;
    if (!daemon.Open(error) ||
        !vykd::ProcessControl::WritePidFile(daemon.Settings().pidFile, error)) {
        message = error;
    } else {
        message = "ok\n";
        for (const auto& [service, address] : daemon.Listening()) {
            message += service + " " + address + "\n";
        }
    }
    background.SendReport(message);
    if (message.rfind("ok\n", 0) != 0) {
        vykd::BackgroundStart::ExitNow(1);
    }
    int result = Serve(daemon, false);
    vykd::ProcessControl::RemovePidFile(daemon.Settings().pidFile);
    return result;
}

int Migrate(vykd::Daemon& daemon) {
    std::string error;
    if (!daemon.OpenStorage(error, true)) {
        return Fail(error);
    }
    vykd::Storage& storage = daemon.GetStorage();
    const int before = storage.SchemaVersionAtOpen();
    const int now = storage.SchemaVersion();
    if (before == now) {
        std::printf("%s: schema version %d, up to date\n", storage.Describe().c_str(), now);
    } else {
        std::printf("%s: schema version %d, migrated from %d\n", storage.Describe().c_str(), now,
                    before);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    std::string configPath;
    vykd::AdminCommands::Options options;
    const bool admin =
        command == "init" || command == "account" || command == "ratings" || command == "backup";
    std::string kadrel4File;
    // These read the settings only: no keys or database are needed to run them.
    const bool settingsOnly = admin || command == "check" || command == "stop" ||
                              command == "status" || command == "migrate";
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if ((arg == "-c" || arg == "--config") && hasValue) {
            configPath = argv[++i];
        } else if (command == "ratings" && arg == "--kadrel4" && hasValue) {
            kadrel4File = argv[++i];
        } else if (admin && arg == "--force") {
            options.force = true;
        } else if (admin && arg == "--community" && hasValue) {
            options.community = argv[++i];
        } else if (admin && arg == "--password-fd" && hasValue) {
            char* end = nullptr;
            long fd = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || fd < 0 || fd > 65535) {
                std::fprintf(stderr, "vykd: --password-fd needs a descriptor number, got '%s'\n",
                             argv[i]);
                return 2;
            }
            options.passwordFd = static_cast<int>(fd);
        } else if (admin && (arg.empty() || arg[0] != '-')) {
            options.arguments.push_back(arg);
        } else {
            std::fprintf(stderr, "vykd: unexpected argument '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (configPath.empty()) {
        std::fprintf(stderr, "vykd: -c CONFIG is required\n%s", kUsage);
        return 2;
    }

    vykd::Daemon daemon;
    std::string error;
    if (!daemon.Load(configPath, error, !settingsOnly)) {
        return Fail(error);
    }
    if (command == "init") {
        return vykd::AdminCommands::Init(daemon, options);
    }
    if (command == "account") {
        return vykd::AdminCommands::Account(daemon, options);
    }
    if (command == "ratings") {
        return vykd::RatingsCommands::Run(daemon, options.arguments, kadrel4File);
    }
    if (command == "backup") {
        return vykd::BackupCommand::Run(daemon, options.arguments);
    }
    const std::string& pidFile = daemon.Settings().pidFile;
    if (command == "run") {
        return Run(daemon);
    }
    if (command == "start") {
        return Start(daemon);
    }
    if (command == "stop") {
        // The daemon drains for up to its grace time before it ends.
        const int timeoutMs = kStopTimeoutMs + static_cast<int>(daemon.Settings().shutdownGraceMs);
        return vykd::ProcessControl::Stop(pidFile, timeoutMs, error) ? 0 : Fail(error);
    }
    if (command == "status") {
        long pid = vykd::ProcessControl::RunningPid(pidFile);
        if (pid == 0) {
            std::printf("not running\n");
            return 3;
        }
        std::printf("running, pid %ld\n", pid);
        return 0;
    }
    if (command == "migrate") {
        return Migrate(daemon);
    }
    if (command == "check") {
        std::printf("configuration %s is valid\n", configPath.c_str());
        for (const std::string& line : daemon.Describe()) {
            std::printf("  %s\n", line.c_str());
        }
        return 0;
    }
    std::fprintf(stderr, "vykd: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}
