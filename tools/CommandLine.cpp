#include "tools/CommandLine.h"

#include <cstdio>

#include "tools/DirOutput.h"

namespace vyk {

namespace {

// vyk's options are written as they are typed ("--server"); the parser knows them by name.
const char* LongName(const char* spelled) {
    return spelled + 2;
}

std::vector<vykcli::OptionParser::Option>
ParserOptions(const std::vector<CommandLine::Option>& options) {
    std::vector<vykcli::OptionParser::Option> parserOptions;
    for (const CommandLine::Option& option : options) {
        parserOptions.push_back({LongName(option.name), 0, option.takesValue, true});
    }
    return parserOptions;
}

} // namespace

CommandLine::CommandLine(const std::vector<Option>& options, bool operandsAllowed)
    : mParser(ParserOptions(options), {true, operandsAllowed}) {}

CommandLine::Outcome CommandLine::Parse(const std::vector<std::string>& arguments) {
    using Fault = vykcli::OptionParser::Fault;
    switch (mParser.Parse(arguments)) {
    case vykcli::OptionParser::Outcome::Run:
        return Outcome::Run;
    case vykcli::OptionParser::Outcome::Help:
        return Outcome::Help;
    case vykcli::OptionParser::Outcome::Fault:
        break;
    }
    const std::string& spelling = mParser.FaultSpelling();
    switch (mParser.GetFault()) {
    case Fault::UnwantedOperand:
        mError = "unexpected argument '" + EscapeForTerminal(spelling) + "'";
        break;
    case Fault::UnknownOption:
        mError = "unknown option '" + EscapeForTerminal(spelling) + "'";
        break;
    case Fault::MissingValue:
        mError = spelling + " needs a value";
        break;
    case Fault::UnwantedValue:
        mError = spelling + " takes no value";
        break;
    case Fault::GivenTwice: // every vyk option may be given again
    case Fault::None:
        mError = "cannot read '" + EscapeForTerminal(mParser.FaultWord()) + "'";
        break;
    }
    return Outcome::UsageError;
}

bool CommandLine::ParseToRun(const std::vector<std::string>& arguments, const char* command,
                             const char* usage, int& exitCode) {
    switch (Parse(arguments)) {
    case Outcome::Run:
        return true;
    case Outcome::Help:
        exitCode = PrintHelp(command, usage);
        return false;
    case Outcome::UsageError:
        exitCode = UsageError(command, mError, usage);
        return false;
    }
    return true;
}

bool CommandLine::Has(const char* name) const {
    return mParser.Has(LongName(name));
}

std::string CommandLine::Value(const char* name, const std::string& fallback) const {
    const std::string* value = mParser.Last(LongName(name));
    return value ? *value : fallback;
}

std::vector<std::string> CommandLine::Values(const char* name) const {
    return mParser.Values(LongName(name));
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
