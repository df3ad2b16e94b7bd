#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vykcli {

// The options of one command, read by the conventions that the daemon and the command-line
// client share: "--name value" and "--name=value" mean the same, an option with a short
// form takes "-n value" or "-nvalue", "--" ends the options, and every other word that does
// not start with '-' (or is "-" alone) is an operand. Parsing stops at the first fault and
// keeps which fault it was and in which word; each program words its own messages.
class OptionParser {
public:
    struct Option {
        const char* name;        // the long form without its dashes
        char shortName = 0;      // 0: none
        bool takesValue = false; // false: a flag
        bool repeatable = true;  // false: a second "--name value" is a fault
    };
    struct Rules {
        // "-h" and "--help", as words where an option may stand, end the parse with Help.
        bool helpWords = false;
        // False: the first operand is a fault.
        bool operandsAllowed = true;
    };
    enum class Outcome { Run, Help, Fault };
    enum class Fault {
        None,
        UnknownOption,   // no option of that name
        MissingValue,    // the last word names an option that takes a value
        UnwantedValue,   // "--flag=value" or "-fvalue" for a flag
        GivenTwice,      // a value for an option that is not repeatable, again
        UnwantedOperand, // an operand where the rules allow none
    };

    OptionParser(std::vector<Option> options, Rules rules);

    Outcome Parse(const std::vector<std::string>& words);

    Fault GetFault() const { return mFault; }
    // The word the fault is in, as it was given.
    const std::string& FaultWord() const { return mFaultWord; }
    // How that word names its option: "--name" of "--name=value", else the whole word.
    const std::string& FaultSpelling() const { return mFaultSpelling; }
    // The option that the fault is about; null for an unknown option or an operand.
    const Option* FaultOption() const { return mFaultOption; }

    bool Has(const std::string& name) const;
    // The last value given, or null.
    const std::string* Last(const std::string& name) const;
    // Every value given, in order.
    std::vector<std::string> Values(const std::string& name) const;
    // Every option given, by long name, with its value ("" for a flag), in order.
    const std::vector<std::pair<std::string, std::string>>& Given() const { return mGiven; }
    const std::vector<std::string>& Operands() const { return mOperands; }

private:
    Outcome Refuse(Fault fault, const std::string& word, const std::string& spelling,
                   const Option* option);

    std::vector<Option> mOptions;
    Rules mRules;
    std::vector<std::pair<std::string, std::string>> mGiven;
    std::vector<std::string> mOperands;
    Fault mFault = Fault::None;
    std::string mFaultWord;
    std::string mFaultSpelling;
    const Option* mFaultOption = nullptr;
};

} // namespace vykcli
