#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vykd {

// The daemon's command line: "vykd COMMAND [ARGUMENTS] [OPTIONS]", every command with
// the same conventions. Options may come before, between or after the arguments, as
// "--name value" or "--name=value" (a short form "-c value" or "-cvalue"); "-h" or
// "--help" anywhere asks for the command's help; "--" ends the options. Every usage
// fault is reported with the command's name, and the caller exits 2 on it. The words are
// read by the option parser that vyk shares (cli/OptionParser.h); the help and the
// messages are the daemon's own.
class CommandLine {
public:
    struct Option {
        const char* name;      // long form without the dashes
        char shortName;        // 0: none
        const char* valueName; // null: a flag without value
        const char* help;
    };

    // What one command accepts. A command that needs the configuration file gets the
    // "-c, --config FILE" option added and refuses to run without it.
    struct Command {
        const char* name;
        std::vector<const char*>
            synopses;        // the arguments after the command's name, one form per line
        const char* summary; // one line, for the program's help
        const char* details; // the rest of the command's help, or ""
        std::vector<Option> options;
        size_t minArguments = 0;
        size_t maxArguments = 0;
        bool needsConfig = true;
    };

    // What a parsed command line holds.
    struct Parsed {
        bool help = false;
        std::string config;
        std::map<std::string, std::string> values; // options with a value, by long name
        std::set<std::string> flags;               // flags given, by long name
        std::vector<std::string> arguments;

        bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
        const std::string* Value(const std::string& name) const;
    };

    // Parses the words after the command's name. False with a message (without the
    // program's name) on a usage fault; a help request is not checked any further.
    static bool Parse(const Command& command, const std::vector<std::string>& words, Parsed& out,
                      std::string& error);

    // The command's help: its forms, its summary and its options.
    static std::string Help(const Command& command);
    // One line per command, for the program's help.
    static std::string Summary(const std::vector<Command>& commands);
};

} // namespace vykd
