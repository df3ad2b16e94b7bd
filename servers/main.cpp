// vykd: the stand-in for the online service. See "vykd --help".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/StandardOutput.h"
#include "servers/commands/AdminCommands.h"
#include "servers/commands/BackupCommand.h"
#include "servers/commands/CommandLine.h"
#include "servers/commands/Daemon.h"
#include "servers/commands/RatingsCommands.h"
#include "servers/platform/BackgroundStart.h"
#include "servers/platform/ProcessControl.h"

namespace {

using vykd::CommandLine;

// How long "stop" waits for the daemon to close its connections and exit.
constexpr int kStopTimeoutMs = 10000;

// Exit codes: 0 done, 1 refused or failed (the message says why), 2 usage.
constexpr int kUsageExit = 2;

// Prints the reason and returns the exit code for a failure, so that a command can end with
// "return Fail(...)".
int Fail(const std::string& message) {
    std::fprintf(stderr, "vykd: %s\n", message.c_str());
    return 1;
}

// Reads the configuration; to serve (or to check what serving needs) the keys too.
// Prints the configuration's warnings.
bool Load(vykd::Daemon& daemon, const std::string& configPath, bool forServing) {
    std::string error;
    // After a failure no warnings are printed. Fail's code is dropped here, and the callers return
    // 1 themselves.
    if (!daemon.Load(configPath, error, forServing)) {
        Fail(error);
        return false;
    }
    for (const std::string& warning : daemon.Warnings()) {
        std::fprintf(stderr, "vykd: warning: %s\n", warning.c_str());
    }
    return true;
}

// Runs a daemon whose listeners are already open until its loop ends. With writePid the pid file
// is written and removed here; Start passes false because it has written the file before reporting
// success, and removes it itself.
int Serve(vykd::Daemon& daemon, bool writePid) {
    std::string error;
    const std::string& pidFile = daemon.Settings().pidFile;
    if (writePid && !vykd::ProcessControl::WritePidFile(pidFile, error)) {
        return Fail(error);
    }
    daemon.InstallSignalHandlers();
    bool ok = daemon.Run(error);
    // The file goes whether Run succeeded or not, so a loop that failed leaves no pid behind for a
    // later "run" to find.
    if (writePid) {
        vykd::ProcessControl::RemovePidFile(pidFile);
    }
    return ok ? 0 : Fail(error);
}

int Run(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, true)) {
        return 1;
    }
    std::string error;
    // Asked before Open, so a second daemon is refused with the name of the pid file instead of an
    // error about an address in use.
    if (vykd::ProcessControl::RunningPid(daemon.Settings().pidFile) != 0) {
        return Fail("already running (see " + daemon.Settings().pidFile + ")");
    }
    if (!daemon.Open(error)) {
        return Fail(error);
    }
    for (const auto& [service, address] : daemon.Listening()) {
        std::printf("%s %s\n", service.c_str(), address.c_str());
    }
    // Standard output to a pipe or file is buffered, and Serve does not return until the daemon
    // ends. Without the flush a script reading the addresses would wait that long for them.
    std::fflush(stdout);
    return Serve(daemon, true);
}

// Detaches into the background. The parent returns only once the child has opened
// its listeners (or failed to), so a script can use the service right after "start".
int Start(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, true)) {
        return 1;
    }
    if (vykd::ProcessControl::RunningPid(daemon.Settings().pidFile) != 0) {
        return Fail("already running (see " + daemon.Settings().pidFile + ")");
    }
    std::string error;
    // Done before the fork, so a failure can be printed and returned directly, without a child to
    // report it.
    if (!daemon.UseBackgroundLog(error)) {
        return Fail(error);
    }
    vykd::BackgroundStart background;
    vykd::BackgroundStart::Side side;
    if (!background.Fork(side, error)) {
        return Fail(error);
    }
    if (side == vykd::BackgroundStart::Side::Parent) {
        // Waits for the child's one report. It is "ok\n" followed by a line for each listener, or
        // the text of an error; an empty one is taken to mean that the child ended without sending
        // any.
        std::string message = background.ReadReport();
        // With position 0, rfind only tests whether the message begins with "ok\n"; an error text
        // that contains it further on does not count as success.
        if (message.rfind("ok\n", 0) != 0) {
            background.WaitForChild();
            return Fail(message.empty() ? "the daemon ended before it was ready" : message);
        }
        // Skips the three characters of "ok\n", so "ok\ndirectory ADDRESS\n" prints just
        // "directory ADDRESS", the same form that "run" prints.
        std::fputs(message.c_str() + 3, stdout);
        return 0;
    }
    // From here on only the child runs; the parent has returned on both of its paths above.
    background.Detach();
    std::string message;
    // The order matters: the pid file is written only once the listeners are open, so a failed
    // Open does not touch it. It is written in the child because that is the process which serves
    // and which "stop" must find. Either call leaves its reason in error.
    if (!daemon.Open(error) ||
        !vykd::ProcessControl::WritePidFile(daemon.Settings().pidFile, error)) {
        message = error;
    } else {
        message = "ok\n";
        for (const auto& [service, address] : daemon.Listening()) {
            message += service + " " + address + "\n";
        }
    }
    // Sent after both steps, because the parent returns on it: by then the listeners are open, and
    // a "stop" that follows at once finds the pid file.
    background.SendReport(message);
    // The child has nothing to serve and the parent prints the reason, so the child ends here
    // without returning through Dispatch and main.
    if (message.rfind("ok\n", 0) != 0) {
        vykd::BackgroundStart::ExitNow(1);
    }
    int result = Serve(daemon, false);
    vykd::ProcessControl::RemovePidFile(daemon.Settings().pidFile);
    return result;
}

int Stop(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    const std::string& pidFile = daemon.Settings().pidFile;
    // Stopping what is stopped is done: scripts and service managers rely on it.
    std::string error;
    // A result of 0 has two meanings, told apart by error: empty means that no daemon runs, while
    // a text means that the question could not be answered, which must not pass for stopped.
    if (vykd::ProcessControl::RunningPid(pidFile, error) == 0) {
        if (!error.empty()) {
            return Fail(error);
        }
        std::printf("not running\n");
        return 0;
    }
    // The daemon drains for up to its grace time before it ends.
    const int timeoutMs = kStopTimeoutMs + static_cast<int>(daemon.Settings().shutdownGraceMs);
    return vykd::ProcessControl::Stop(pidFile, timeoutMs, error) ? 0 : Fail(error);
}

int Status(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    std::string error;
    long pid = vykd::ProcessControl::RunningPid(daemon.Settings().pidFile, error);
    if (pid == 0) {
        if (!error.empty()) {
            return Fail(error);
        }
        std::printf("not running\n");
        // A code of its own, so that a script can tell "not running" from a failure to find out,
        // which gives 1.
        return 3;
    }
    std::printf("running, pid %ld\n", pid);
    return 0;
}

// Everything "run" checks before it listens: the settings, the keys, the storage
// (reached and its schema read, nothing changed) and the files it writes.
int Check(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, true)) {
        return 1;
    }
    std::string error;
    if (!daemon.Check(error)) {
        return Fail(error);
    }
    std::printf("configuration %s is valid\n", command.config.c_str());
    for (const std::string& line : daemon.Describe()) {
        std::printf("  %s\n", line.c_str());
    }
    // Not a fault of the configuration, but "run" and "start" would refuse it.
    if (long pid = vykd::ProcessControl::RunningPid(daemon.Settings().pidFile)) {
        std::printf("  a daemon with this configuration runs (pid %ld): stop it before run or "
                    "start\n",
                    pid);
    }
    return 0;
}

int Migrate(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    std::string error;
    if (!daemon.OpenStorage(error, true)) {
        return Fail(error);
    }
    vykd::Storage& storage = daemon.GetStorage();
    // The version found when the storage was opened, against the one it has now. Equal versions
    // mean there was nothing to do; 3 and then 5 prints "schema version 5, migrated from 3".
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

// Declared ahead because AdminOptions and Init use it, while its body stands below with the other
// command-line helpers.
int UsageError(const char* name, const std::string& message);

// Copies the parsed command line into the options that init and account share. An option that was
// not given keeps its default. On false the usage error has already been printed, and the caller
// only returns kUsageExit.
bool AdminOptions(const char* name, const CommandLine::Parsed& command,
                  vykd::AdminCommands::Options& options) {
    options.arguments = command.arguments;
    options.force = command.Has("force");
    options.rotate = command.Has("rotate");
    if (const std::string* file = command.Value("verifier-key")) {
        options.verifierKey = *file;
    }
    if (const std::string* community = command.Value("community")) {
        options.community = *community;
    }
    if (const std::string* fd = command.Value("password-fd")) {
        char* end = nullptr;
        long value = std::strtol(fd->c_str(), &end, 10);
        // Each test catches what the others miss. "12x" stops the conversion at the x, so *end is
        // not the terminator. An empty text converts to 0 with *end at the terminator, and would
        // pass as descriptor 0 without the first test. A number too large for long comes back as
        // the largest long and fails the upper bound.
        if (fd->empty() || *end != '\0' || value < 0 || value > 65535) {
            UsageError(name, "--password-fd needs a descriptor number, got '" + *fd + "'");
            return false;
        }
        options.passwordFd = static_cast<int>(value);
    }
    return true;
}

int Init(const CommandLine::Parsed& command) {
    vykd::AdminCommands::Options options;
    if (!AdminOptions("init", command, options)) {
        return kUsageExit;
    }
    // Contradictory options are refused before the configuration is read, so a usage mistake gives
    // exit code 2 even when the configuration could not be loaded.
    if (options.force && options.rotate) {
        return UsageError("init", "--force (new keys, the verifier's too) and --rotate (new "
                                  "service keys under the same verifier) exclude each other");
    }
    if (!options.verifierKey.empty() && !options.rotate) {
        return UsageError("init", "--verifier-key belongs to --rotate");
    }
    vykd::Daemon daemon;
    // Loaded without the keys that serving needs: this command creates them, so on a first run
    // they do not exist yet.
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    return vykd::AdminCommands::Init(daemon, options);
}

int Account(const CommandLine::Parsed& command) {
    vykd::AdminCommands::Options options;
    if (!AdminOptions("account", command, options)) {
        return kUsageExit;
    }
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    return vykd::AdminCommands::Account(daemon, options);
}

int Backup(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    return vykd::BackupCommand::Run(daemon, command.arguments);
}

int Ratings(const CommandLine::Parsed& command) {
    vykd::Daemon daemon;
    if (!Load(daemon, command.config, false)) {
        return 1;
    }
    const std::string* file = command.Value("kadrel4");
    // An option that was not given is passed on as an empty string, so the command cannot tell it
    // from an empty file name.
    return vykd::RatingsCommands::Run(daemon, command.arguments, file ? *file : std::string());
}

// Ties a command's description, used for parsing and for help, to its function. What run returns
// becomes the exit code, unless writing to standard output failed.
struct Entry {
    CommandLine::Command command;
    int (*run)(const CommandLine::Parsed&);
};

// Every command: what its help says and what runs it. A new command is one entry.
const std::vector<Entry>& Commands() {
    // Built on the first call and kept until the program ends, so the pointers that Find returns
    // into it stay valid. The vector is const, because adding an entry could move the others.
    static const std::vector<Entry> commands = {
        {{"run", {""}, "serve in the foreground until SIGTERM or SIGINT", "", {}}, Run},
        {{"start",
          {""},
          "serve in the background; returns once every listener is open",
          "It prints the addresses it listens on, or fails with the reason it could not "
          "start.",
          {}},
         Start},
        {{"stop",
          {""},
          "stop the daemon started with this configuration",
          "SIGTERM, then it waits (the drain's grace time plus 10 s) for the daemon's exit. A\n"
          "daemon that is not running counts as stopped (exit 0).",
          {}},
         Stop},
        {{"status", {""}, "tell whether that daemon runs (exit 0) or not (exit 3)", "", {}},
         Status},
        {{"check",
          {""},
          "validate all that \"run\" would, then report what it would serve",
          "The settings; the keys (each certificate and the key block verified, each private\n"
          "key against its public half, the modes of the private keys); the storage (reached,\n"
          "its schema read and the migrations tried, nothing changed); the files the daemon\n"
          "writes. Only listening and serving are left out.",
          {}},
         Check},
        {{"migrate",
          {""},
          "bring the database's schema up to date and report its version",
          "The daemon does so at start unless [storage] migrate = no.",
          {}},
         Migrate},
        {{"init",
          {"", "--force", "--rotate [--verifier-key FILE]"},
          "create the key folder",
          "Existing keys are replaced only with --force, which makes a new verifier key too\n"
          "(every client then needs the new _vykkver.pub). --rotate makes new service keys\n"
          "(auth.key, auth-block.bin with the next block id, dbproxy.key and its\n"
          "certificates) signed by the existing verifier key, so clients keep theirs.",
          {{"force", 0, nullptr, "replace every key, the verifier key included"},
           {"rotate", 0, nullptr, "new service keys under the existing verifier key"},
           {"verifier-key", 0, "FILE",
            "with --rotate: the verifier's private key (default: the folder's verifier.key)"}}},
         Init},
        {{"account",
          {"add NAME [--community NAME] [--password-fd N]", "list", "remove NAME",
           "passwd NAME [--password-fd N]"},
          "manage accounts",
          "The password is read from the terminal without echo (asked twice), or as one line\n"
          "from descriptor N; never from the command line.",
          {{"community", 0, "NAME", "the account's community (default VYK)"},
           {"password-fd", 0, "N", "read the password from descriptor N"}},
          0,
          2},
         Account},
        {{"backup",
          {"FILE"},
          "a consistent copy of the SQLite database into FILE",
          "The copy (mode 0600) is taken while the daemon runs too, and holds what is still\n"
          "in the write-ahead log. For PostgreSQL use pg_dump.",
          {},
          1,
          1},
         Backup},
        {{"ratings",
          {"set ACCOUNT --kadrel4 FILE", "show ACCOUNT", "reset ACCOUNT"},
          "an account's ratings records",
          "set: the file's bytes become the KADREL4 record; show: both records and the\n"
          "transfer time; reset: forget the QT7700 record and the transfer, so the account can\n"
          "transfer again.",
          {{"kadrel4", 0, "FILE", "with set: the KADREL4 record's file"}},
          0,
          2},
         Ratings},
    };
    return commands;
}

// Compares whole names, so an abbreviation such as "stat" finds nothing. Returns null for an
// unknown name, which the callers must test.
const Entry* Find(const std::string& name) {
    for (const Entry& entry : Commands()) {
        if (name == entry.command.name) {
            return &entry;
        }
    }
    return nullptr;
}

// Prints the mistake with a pointer to the command's own help, and returns the usage code so that
// callers can pass it straight on.
int UsageError(const char* name, const std::string& message) {
    std::fprintf(stderr, "vykd %s: %s\nRun 'vykd %s --help' for its usage.\n", name,
                 message.c_str(), name);
    return kUsageExit;
}

std::string ProgramHelp() {
    // The summary takes descriptions alone, so they are copied out of the table. A command added
    // there shows up in this help without a change here.
    std::vector<CommandLine::Command> commands;
    for (const Entry& entry : Commands()) {
        commands.push_back(entry.command);
    }
    return "usage: vykd COMMAND [ARGUMENTS] -c CONFIG\n"
           "       vykd COMMAND --help\n"
           "       vykd --version\n"
           "\n"
           "The stand-in for the online service: a directory, authentication servers and\n"
           "database proxies, served from one process as the configuration file says.\n"
           "\n"
           "commands:\n" +
           CommandLine::Summary(commands) +
           "\n"
           "Exit codes: 0 done, 1 refused or failed (the message says why), 2 usage\n"
           "(\"status\": 3 when not running).\n";
}

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        // Help that nobody asked for goes to standard error with the usage code; the same text
        // after --help goes to standard output with 0.
        std::fputs(ProgramHelp().c_str(), stderr);
        return kUsageExit;
    }
    const std::string first = argv[1];
    // Only a bare "help" is answered here. "help stop" has an argc of 3 and goes on to the lookup
    // below.
    if (first == "-h" || first == "--help" || (first == "help" && argc == 2)) {
        std::fputs(ProgramHelp().c_str(), stdout);
        return 0;
    }
    if (first == "--version" || first == "-V") {
        std::printf("vykd %s\n", VYKD_VERSION);
        return 0;
    }
    if (first == "help") {
        // argv[2] exists: fewer than two arguments and "help" alone have both returned above, so
        // argc is at least 3. More than one name after "help" is a usage error.
        const Entry* entry = Find(argv[2]);
        if (!entry || argc > 3) {
            std::fprintf(stderr, "vykd: no command '%s'\nRun 'vykd --help' for the commands.\n",
                         argv[2]);
            return kUsageExit;
        }
        std::fputs(CommandLine::Help(entry->command).c_str(), stdout);
        return 0;
    }
    const Entry* entry = Find(first);
    if (!entry) {
        std::fprintf(stderr, "vykd: %s '%s'\nRun 'vykd --help' for the commands.\n",
                     first[0] == '-' ? "unknown option" : "unknown command", first.c_str());
        return kUsageExit;
    }
    CommandLine::Parsed parsed;
    std::string error;
    // Skips the program's name and the command's: "vykd stop -c a.conf" passes "-c" and "a.conf".
    if (!CommandLine::Parse(entry->command, std::vector<std::string>(argv + 2, argv + argc), parsed,
                            error)) {
        return UsageError(entry->command.name, error);
    }
    // Tested before the command runs, so "vykd stop --help" reads no configuration and stops
    // nothing.
    if (parsed.help) {
        std::fputs(CommandLine::Help(entry->command).c_str(), stdout);
        return 0;
    }
    return entry->run(parsed);
}

} // namespace

int main(int argc, char** argv) {
    // The result is held back until standard output has been flushed, because text still in the
    // buffer can fail to be written after the command itself has succeeded.
    int result = Dispatch(argc, argv);
    // Output that never arrived (a full disk, a closed pipe) is a failure, not a success.
    vykcli::StandardOutput::Flush();
    if (vykcli::StandardOutput::Failed()) {
        const int error = vykcli::StandardOutput::FirstError();
        // An error number of 0 means that no cause is known, and the message then ends without the
        // colon and the text.
        std::fprintf(stderr, "vykd: cannot write to standard output%s%s\n", error ? ": " : "",
                     error ? std::strerror(error) : "");
        // Replaces whatever the command returned, including the 3 of "status", since a caller that
        // reads the output did not get all of it.
        return 1;
    }
    return result;
}
