// vyk: runs single requests of the client library from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/DirCommand.h"
#include "tools/LoginCommand.h"
#include "tools/ProxyCommand.h"
#include "tools/TransferCommand.h"

namespace {

const char* kUsage =
    "usage: vyk COMMAND [arguments]\n"
    "commands:\n"
    "  dir       look up directory paths (vyk dir --help)\n"
    "  login     fetch a certificate from the authentication servers (vyk login --help)\n"
    "  proxy     one database-proxy call (vyk proxy --help)\n"
    "  transfer  copy an account's KADREL4 ratings to QT7700 (vyk transfer --help)\n";

} // namespace

int main(int argc, char** argv) {
    // A missing command is an error, so the usage goes to stderr with status 2; asking for help
    // below prints the same text to stdout with status 0.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    // Drops the program name and the command name. argc is at least 2 here, so the range is valid,
    // and "vyk dir" alone gives an empty vector.
    std::vector<std::string> arguments(argv + 2, argv + argc);
    // Each command's return value becomes the exit status of the process.
    if (command == "dir") {
        return vyk::RunDirCommand(arguments);
    }
    if (command == "login") {
        return vyk::RunLoginCommand(arguments);
    }
    if (command == "proxy") {
        return vyk::RunProxyCommand(arguments);
    }
    if (command == "transfer") {
        return vyk::RunTransferCommand(arguments);
    }
    if (command == "help" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fprintf(stderr, "vyk: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}
