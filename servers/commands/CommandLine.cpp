#include "servers/commands/CommandLine.h"

namespace vykd {

namespace {

const CommandLine::Option kConfigOption{"config", 'c', "FILE", "the configuration file"};
const CommandLine::Option kHelpOption{"help", 'h', nullptr, "show this help"};

std::vector<CommandLine::Option> OptionsOf(const CommandLine::Command& command) {
    std::vector<CommandLine::Option> options = command.options;
    if (command.needsConfig) {
        options.insert(options.begin(), kConfigOption);
    }
    options.push_back(kHelpOption);
    return options;
}

std::string Spelling(const CommandLine::Option& option) {
    std::string text = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
    text += std::string("--") + option.name;
    if (option.valueName) {
        text += std::string(" ") + option.valueName;
    }
    return text;
}

} // namespace

const std::string* CommandLine::Parsed::Value(const std::string& name) const {
    auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

bool CommandLine::Parse(const Command& command, const std::vector<std::string>& words, Parsed& out,
                        std::string& error) {
    out = Parsed{};
    const std::vector<Option> options = OptionsOf(command);
    // Help wins over every other fault, so "vykd run --help" never asks for -c.
    for (const std::string& word : words) {
        if (word == "--") {
            break;
        }
        if (word == "-h" || word == "--help") {
            out.help = true;
            return true;
        }
    }
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            out.arguments.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const Option* option = nullptr;
        std::string value;
        bool hasInlineValue = false;
        if (word[1] == '-') {
            const size_t equals = word.find('=');
            const std::string name =
                word.substr(2, equals == std::string::npos ? equals : equals - 2);
            for (const Option& candidate : options) {
                if (name == candidate.name) {
                    option = &candidate;
                }
            }
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
                hasInlineValue = true;
            }
        } else {
            for (const Option& candidate : options) {
                if (candidate.shortName == word[1]) {
                    option = &candidate;
                }
            }
            if (word.size() > 2) {
                value = word.substr(2);
                hasInlineValue = true;
            }
        }
        if (!option) {
            error = "unknown option '" + word + "'";
            return false;
        }
        const std::string name = option->name;
        if (!option->valueName) {
            if (hasInlineValue) {
                error = "option '" + word + "' takes no value";
                return false;
            }
            out.flags.insert(name);
            continue;
        }
        if (!hasInlineValue) {
            if (i + 1 >= words.size()) {
                error = "option '" + word + "' needs a value (" + option->valueName + ")";
                return false;
            }
            value = words[++i];
        }
        if (out.values.count(name)) {
            error = "option '--" + name + "' given twice";
            return false;
        }
        out.values[name] = value;
    }
    if (out.arguments.size() < command.minArguments ||
        out.arguments.size() > command.maxArguments) {
        if (out.arguments.size() > command.maxArguments) {
            error = "unexpected argument '" + out.arguments[command.maxArguments] + "'";
        } else {
            error = "missing argument";
        }
        return false;
    }
    if (command.needsConfig) {
        const std::string* config = out.Value("config");
        if (!config || config->empty()) {
            error = "-c CONFIG is required";
            return false;
        }
        out.config = *config;
    }
    return true;
}

std::string CommandLine::Help(const Command& command) {
    std::string text;
    const char* prefix = "usage: ";
    for (const char* synopsis : command.synopses) {
        text += std::string(prefix) + "vykd " + command.name + (*synopsis ? " " : "") + synopsis +
                (command.needsConfig ? " -c CONFIG" : "") + "\n";
        prefix = "       ";
    }
    text += "\n" + std::string(command.summary) + "\n";
    if (*command.details) {
        text += "\n" + std::string(command.details) + "\n";
    }
    text += "\noptions:\n";
    for (const Option& option : OptionsOf(command)) {
        std::string spelling = Spelling(option);
        spelling.resize(spelling.size() < 26 ? 26 : spelling.size() + 1, ' ');
        text += "  " + spelling + option.help + "\n";
    }
    return text;
}

std::string CommandLine::Summary(const std::vector<Command>& commands) {
    std::string text;
    for (const Command& command : commands) {
        std::string name = command.name;
        name.resize(10, ' ');
        text += "  " + name + command.summary + "\n";
    }
    return text;
}

} // namespace vykd
