/*
 * Reads a command's words in one pass from left to right, sorting them into options and operands
 * and stopping at the first fault or help word. Parse fills mGiven, and the lookups scan that
 * list, which Parse itself also does to notice a repeat. Whatever was collected before a fault or
 * help word stays in place, so the results are complete only after Outcome::Run.
 */
#include "cli/OptionParser.h"

namespace vykcli {

OptionParser::OptionParser(std::vector<Option> options, Rules rules)
    : mOptions(std::move(options)), mRules(rules) {}

// The option points into mOptions, so it must not be used after this parser is gone.
OptionParser::Outcome OptionParser::Refuse(Fault fault, const std::string& word,
                                           const std::string& spelling, const Option* option) {
    mFault = fault;
    mFaultWord = word;
    mFaultSpelling = spelling;
    mFaultOption = option;
    return Outcome::Fault;
}

OptionParser::Outcome OptionParser::Parse(const std::vector<std::string>& words) {
    mGiven.clear();
    mOperands.clear();
    // The word, spelling and option of an earlier fault are not cleared, so they mean something
    // only when this call returns Outcome::Fault.
    mFault = Fault::None;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The size test makes "-" and an empty word operands, and it lets the code below read
        // word[1].
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            if (!mRules.operandsAllowed) {
                return Refuse(Fault::UnwantedOperand, word, word, nullptr);
            }
            mOperands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (mRules.helpWords && (word == "-h" || word == "--help")) {
            return Outcome::Help;
        }
        const Option* option = nullptr;
        std::string spelling = word;
        std::string value;
        bool hasInlineValue = false;
        if (word[1] == '-') {
            const size_t equals = word.find('=');
            // Only the first '=' splits: "--a=b=c" gives "--a" and "b=c". "--a=" carries an empty
            // value, which still counts as one.
            if (equals != std::string::npos) {
                spelling = word.substr(0, equals);
                value = word.substr(equals + 1);
                hasInlineValue = true;
            }
            for (const Option& candidate : mOptions) {
                if (spelling.compare(2, std::string::npos, candidate.name) == 0) {
                    option = &candidate;
                    break;
                }
            }
        } else {
            // Just one letter is matched, so flags cannot be bundled: "-ab" is option a with the
            // value "b".
            for (const Option& candidate : mOptions) {
                if (candidate.shortName != 0 && candidate.shortName == word[1]) {
                    option = &candidate;
                    break;
                }
            }
            if (option && word.size() > 2) {
                value = word.substr(2);
                hasInlineValue = true;
            }
        }
        if (!option) {
            return Refuse(Fault::UnknownOption, word, spelling, nullptr);
        }
        if (!option->takesValue) {
            if (hasInlineValue) {
                return Refuse(Fault::UnwantedValue, word, spelling, option);
            }
            mGiven.emplace_back(option->name, std::string());
            continue;
        }
        if (!hasInlineValue) {
            if (i + 1 >= words.size()) {
                return Refuse(Fault::MissingValue, word, spelling, option);
            }
            // The next word is taken whatever it looks like, even "--" or "-h", and the increment
            // keeps the loop from reading it again.
            value = words[++i];
        }
        // Both forms are stored under the long name, so "-n 1 --name 2" is a repeat too. Flags
        // never get here and may recur.
        if (!option->repeatable && Has(option->name)) {
            return Refuse(Fault::GivenTwice, word, spelling, option);
        }
        mGiven.emplace_back(option->name, value);
    }
    return Outcome::Run;
}

bool OptionParser::Has(const std::string& name) const {
    return Last(name) != nullptr;
}

// The pointer leads into mGiven, so the next Parse invalidates it.
const std::string* OptionParser::Last(const std::string& name) const {
    const std::string* value = nullptr;
    for (const auto& given : mGiven) {
        if (given.first == name) {
            value = &given.second;
        }
    }
    return value;
}

std::vector<std::string> OptionParser::Values(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& given : mGiven) {
        if (given.first == name) {
            values.push_back(given.second);
        }
    }
    return values;
}

} // namespace vykcli
