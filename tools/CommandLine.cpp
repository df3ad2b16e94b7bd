#include "tools/CommandLine.h"

#include <cstdio>

#include "tools/DirOutput.h"

namespace vyk {

CommandLine::CommandLine(std::vector<Option> options, bool operandsAllowed)
    : mOptions(std::move(options)), mOperandsAllowed(operandsAllowed) {}

const CommandLine::Option* CommandLine::Find(const std::string& name) const {
    for (const Option& option : mOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

CommandLine::Outcome CommandLine::Parse(const std::vector<std::string>& arguments) {
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            if (!mOperandsAllowed) {
                mError = "unexpected argument '" + EscapeForTerminal(argument) + "'";
                return Outcome::UsageError;
            }
            mOperands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            return Outcome::Help;
        }
        std::string value;
        bool hasValue = false;
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
            hasValue = true;
        }
        const Option* option = Find(argument);
        if (!option) {
            mError = "unknown option '" + EscapeForTerminal(argument) + "'";
            return Outcome::UsageError;
        }
        if (option->takesValue && !hasValue) {
            if (i + 1 >= arguments.size()) {
                mError = argument + " needs a value";
                return Outcome::UsageError;
            }
            value = arguments[++i];
        } else if (!option->takesValue && hasValue) {
            mError = argument + " takes no value";
            return Outcome::UsageError;
        }
        mGiven.emplace_back(argument, value);
    }
    return Outcome::Run;
}

bool CommandLine::Has(const char* name) const {
    for (const auto& given : mGiven) {
        if (given.first == name) {
            return true;
        }
    }
    return false;
}

std::string CommandLine::Value(const char* name, const std::string& fallback) const {
    std::string value = fallback;
    for (const auto& given : mGiven) {
        if (given.first == name) {
            value = given.second;
        }
    }
    return value;
}

std::vector<std::string> CommandLine::Values(const char* name) const {
    std::vector<std::string> values;
    for (const auto& given : mGiven) {
        if (given.first == name) {
            values.push_back(given.second);
        }
    }
    return values;
}

int UsageError(const char* command, const std::string& message, const char* usage) {
    if (!message.empty()) {
        std::fprintf(stderr, "vyk %s: %s\n", command, message.c_str());
    }
    std::fputs(usage, stderr);
    return 2;
}

int PrintHelp(const char* command, const char* usage) {
    (void)command;
    std::fputs(usage, stdout);
    return 0;
}

} // namespace vyk
