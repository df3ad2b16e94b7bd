// vyk: runs single requests of the client library from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/DirCommand.h"
#include "tools/DirOutput.h"
#include "tools/LoginCommand.h"
#include "tools/ProxyCommand.h"
#include "tools/StandardOutput.h"
#include "tools/TransferCommand.h"

namespace {

const char* kUsage =
    "usage: vyk COMMAND [arguments]\n"
    "       vyk --version | -h | --help\n"
    "commands:\n"
    "  dir       look up directory paths (vyk dir --help)\n"
    "  login     fetch a certificate from the authentication servers (vyk login --help)\n"
    "  proxy     one database-proxy call (vyk proxy --help)\n"
    "  transfer  copy an account's KADREL4 ratings to QT7700 (vyk transfer --help)\n"
    "every command takes -h/--help and --json; exit status 0 success, 1 failure\n"
    "(a failed write to standard output included), 2 usage error\n";

int Dispatch(const std::string& command, const std::vector<std::string>& arguments) {
    if (command == "dir") {
        return vyk::RunDirCommand(arguments);
    }
    if (command == "login") {
        return vyk::RunLoginCommand(arguments);
    }
    if (command == "proxy") {
        return vyk::RunProxyCommand(arguments);
    }
    return vyk::RunTransferCommand(arguments);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return vyk::StandardOutput::Finish("", 0);
    }
    if (command == "--version") {
        std::printf("vyk %s\n", VYK_VERSION);
        return vyk::StandardOutput::Finish("", 0);
    }
    if (command != "dir" && command != "login" && command != "proxy" && command != "transfer") {
        const char* what = !command.empty() && command[0] == '-' ? "option" : "command";
        std::fprintf(stderr, "vyk: unknown %s '%s'\n%s", what,
                     vyk::EscapeForTerminal(command).c_str(), kUsage);
        return 2;
    }
    const int result = Dispatch(command, std::vector<std::string>(argv + 2, argv + argc));
    return vyk::StandardOutput::Finish(command.c_str(), result);
}
