#pragma once

#include <string>
#include <vector>

#include "servers/commands/Daemon.h"

namespace vykd {

// The administration commands: "init" (the key folder) and "account" (add, list,
// remove, passwd). Each prints what it did and returns the process exit code.
class AdminCommands {
public:
    struct Options {
        bool force = false;
        bool rotate = false;     // new service keys under the existing verifier key
        std::string verifierKey; // with rotate: the verifier's private key file
        int passwordFd = -1;     // -1: ask on the terminal
        std::string community = "VYK";
        std::vector<std::string> arguments; // after the command word
    };

    static int Init(Daemon& daemon, const Options& options);
    static int Account(Daemon& daemon, const Options& options);

private:
    static bool ReadPassword(const Options& options, bool confirm, std::string& password,
                             std::string& error);
};

} // namespace vykd
