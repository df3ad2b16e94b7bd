// vykd: the stand-in for the online service. See "vykd help".
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "servers/Daemon.h"
#include "servers/ProcessControl.h"

namespace {

// How long "stop" waits for the daemon to close its connections and exit.
constexpr int kStopTimeoutMs = 10000;

const char* kUsage = "usage: vykd COMMAND -c CONFIG\n"
                     "commands:\n"
                     "  run     serve in the foreground until SIGTERM or SIGINT\n"
                     "  start   serve in the background; returns once every listener is open\n"
                     "  stop    stop the daemon started with this configuration\n"
                     "  status  tell whether that daemon runs\n"
                     "  check   read the configuration and report what it would serve\n";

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
int Start(vykd::Daemon& daemon, const std::string& configPath) {
    if (vykd::ProcessControl::RunningPid(daemon.Settings().pidFile) != 0) {
        return Fail("already running (see " + daemon.Settings().pidFile + ")");
    }
    if (daemon.Settings().logFile == "-") {
        std::string dir = configPath.find('/') == std::string::npos
                              ? std::string(".")
                              : configPath.substr(0, configPath.find_last_of('/'));
        daemon.SetLogFile((dir.empty() ? std::string("/") : dir) + "/vykd.log");
    }
    int report[2];
    if (pipe(report) != 0) {
        return Fail("pipe failed");
    }
    pid_t child = fork();
    if (child < 0) {
        return Fail("fork failed");
    }
    if (child > 0) {
        close(report[1]);
        std::string message;
        char chunk[512];
        ssize_t got;
        while ((got = read(report[0], chunk, sizeof chunk)) > 0) {
            message.append(chunk, static_cast<size_t>(got));
        }
        close(report[0]);
        if (message.rfind("ok\n", 0) != 0) {
            waitpid(child, nullptr, 0);
            return Fail(message.empty() ? "the daemon ended before it was ready" : message);
        }
        std::fputs(message.c_str() + 3, stdout);
        return 0;
    }
    close(report[0]);
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) {
            close(null);
        }
    }
    std::string error;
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
    [[maybe_unused]] ssize_t written = write(report[1], message.data(), message.size());
    close(report[1]);
    if (message.rfind("ok\n", 0) != 0) {
        _exit(1);
    }
    int result = Serve(daemon, false);
    vykd::ProcessControl::RemovePidFile(daemon.Settings().pidFile);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    std::string configPath;
    for (int i = 2; i < argc; ++i) {
        if ((!std::strcmp(argv[i], "-c") || !std::strcmp(argv[i], "--config")) && i + 1 < argc) {
            configPath = argv[++i];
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
    if (!daemon.Load(configPath, error)) {
        return Fail(error);
    }
    const std::string& pidFile = daemon.Settings().pidFile;
    if (command == "run") {
        return Run(daemon);
    }
    if (command == "start") {
        return Start(daemon, configPath);
    }
    if (command == "stop") {
        return vykd::ProcessControl::Stop(pidFile, kStopTimeoutMs, error) ? 0 : Fail(error);
    }
    if (command == "status") {
        pid_t pid = vykd::ProcessControl::RunningPid(pidFile);
        if (pid == 0) {
            std::printf("not running\n");
            return 3;
        }
        std::printf("running, pid %ld\n", static_cast<long>(pid));
        return 0;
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
