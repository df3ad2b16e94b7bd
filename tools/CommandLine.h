#pragma once

#include <string>
#include <vector>

#include "cli/OptionParser.h"

namespace vyk {

// The options of one vyk command, read the same way by every command: "--name value"
// and "--name=value" mean the same, "--" ends the options, "-h" and "--help" ask for the
// usage, and an unknown option, a missing value or a value given to a flag are refused
// with the same messages everywhere.
class CommandLine {
public:
    struct Option {
        const char* name; // "--server"
        bool takesValue;
    };
    enum class Outcome {
        Run,
        Help,       // print the usage on standard output, exit 0
        UsageError, // Error() says what is wrong
    };

    // operandsAllowed: whether arguments that are not options are taken (vyk dir's paths).
    CommandLine(const std::vector<Option>& options, bool operandsAllowed);

    Outcome Parse(const std::vector<std::string>& arguments);
    const std::string& Error() const { return mError; }
    // Parse for a command's run: true when the command is to run; otherwise the help or
    // the usage fault is printed (PrintHelp, UsageError) and exitCode is 0 or 2.
    bool ParseToRun(const std::vector<std::string>& arguments, const char* command,
                    const char* usage, int& exitCode);

    bool Has(const char* name) const;
    // The last value given, or the fallback.
    std::string Value(const char* name, const std::string& fallback = {}) const;
    // Every value given, in order.
    std::vector<std::string> Values(const char* name) const;
    const std::vector<std::string>& Operands() const { return mParser.Operands(); }

private:
    vykcli::OptionParser mParser;
    std::string mError;
};

// "vyk COMMAND: message" and the usage on standard error; returns the usage exit code 2.
int UsageError(const char* command, const std::string& message, const char* usage);
// The usage on standard output; returns 0 (main reports a failed write).
int PrintHelp(const char* command, const char* usage);

} // namespace vyk
