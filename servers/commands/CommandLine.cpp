#include "servers/commands/CommandLine.h"

#include "cli/OptionParser.h"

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

// The value's name in the help ("FILE"), or null for a flag.
const char* ValueNameOf(const std::vector<CommandLine::Option>& options, const std::string& name) {
    for (const CommandLine::Option& option : options) {
        if (name == option.name) {
            return option.valueName;
        }
    }
    return nullptr;
}

std::string FaultMessage(const vykcli::OptionParser& parser,
                         const std::vector<CommandLine::Option>& options) {
    using Fault = vykcli::OptionParser::Fault;
    const std::string& word = parser.FaultWord();
    switch (parser.GetFault()) {
    case Fault::UnknownOption:
        return "unknown option '" + word + "'";
    case Fault::UnwantedValue:
        return "option '" + word + "' takes no value";
    case Fault::MissingValue:
        return "option '" + word + "' needs a value (" +
               ValueNameOf(options, parser.FaultOption()->name) + ")";
    case Fault::GivenTwice:
        return "option '--" + std::string(parser.FaultOption()->name) + "' given twice";
    case Fault::UnwantedOperand:
    case Fault::None:
        break;
    }
    return "cannot read '" + word + "'";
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
    std::vector<vykcli::OptionParser::Option> parserOptions;
    for (const Option& option : options) {
        const bool takesValue = option.valueName != nullptr;
        parserOptions.push_back({option.name, option.shortName, takesValue, !takesValue});
    }
    vykcli::OptionParser parser(parserOptions, {});
    if (parser.Parse(words) == vykcli::OptionParser::Outcome::Fault) {
        error = FaultMessage(parser, options);
        return false;
    }
    for (const auto& [name, value] : parser.Given()) {
        if (ValueNameOf(options, name)) {
            out.values[name] = value;
        } else {
            out.flags.insert(name);
        }
    }
    out.arguments = parser.Operands();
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
