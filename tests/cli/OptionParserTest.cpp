// The option parser that vykd and vyk share, on the words that neither program's own
// command-line tests give it: what "--" and "-" do, values that look like options, short
// forms, repeated values, and which word a fault is reported in.
#include "cli/OptionParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vykcli::OptionParser;
using Fault = OptionParser::Fault;
using Outcome = OptionParser::Outcome;

// "name=value" for each option given, in order, then "| operand" for each operand.
std::string Summary(const OptionParser& parser) {
    std::string text;
    for (const auto& [name, value] : parser.Given()) {
        text += (text.empty() ? "" : " ") + name + "=" + value;
    }
    for (const std::string& operand : parser.Operands()) {
        text += " | " + operand;
    }
    return text;
}

TEST(OptionParser, ReadsTheSharedConventionsAndNamesTheFaultyWord) {
    const std::vector<OptionParser::Option> options = {
        {"server", 's', true, true}, // repeatable, with a short form
        {"config", 'c', true, false},
        {"json", 'j', false, true},
    };
    const struct {
        std::vector<std::string> words;
        bool helpWords;
        bool operandsAllowed;
        Outcome outcome;
        std::string summary;  // on Run
        Fault fault;          // on Fault
        std::string word;     // the fault's word
        std::string spelling; // how the word names its option
    } cases[] = {
        // "--" ends the options; "-" and "" are operands; help after "--" is an operand.
        {{"--", "-x", "--json", "-h"},
         true,
         true,
         Outcome::Run,
         " | -x | --json | -h",
         Fault::None,
         "",
         ""},
        {{"-", "", "--json"}, false, true, Outcome::Run, "json= | - | ", Fault::None, "", ""},
        // A value is the next word whatever it looks like, "-h" and "--" included.
        {{"--server", "-h", "-s", "--", "-j"},
         true,
         true,
         Outcome::Run,
         "server=-h server=-- json=",
         Fault::None,
         "",
         ""},
        {{"--server=", "-sa=b", "--config=x=y"},
         false,
         true,
         Outcome::Run,
         "server= server=a=b config=x=y",
         Fault::None,
         "",
         ""},
        // Repeatable values keep their order; a second value of the other is refused
        // in whichever spelling it comes.
        {{"-s", "a", "--server=b", "-sc"},
         false,
         true,
         Outcome::Run,
         "server=a server=b server=c",
         Fault::None,
         "",
         ""},
        {{"-c", "a", "--config=b"},
         false,
         true,
         Outcome::Fault,
         "",
         Fault::GivenTwice,
         "--config=b",
         "--config"},
        {{"--config=a", "-cb"}, false, true, Outcome::Fault, "", Fault::GivenTwice, "-cb", "-cb"},
        // Help words only where the rules take them; before them the first fault wins.
        {{"x", "--help"}, true, true, Outcome::Help, "", Fault::None, "", ""},
        {{"--frob", "-h"},
         true,
         true,
         Outcome::Fault,
         "",
         Fault::UnknownOption,
         "--frob",
         "--frob"},
        {{"-h"}, false, true, Outcome::Fault, "", Fault::UnknownOption, "-h", "-h"},
        // The spelling drops an inline value of a long option only.
        {{"--json=1"}, false, true, Outcome::Fault, "", Fault::UnwantedValue, "--json=1", "--json"},
        {{"-jx"}, false, true, Outcome::Fault, "", Fault::UnwantedValue, "-jx", "-jx"},
        {{"--frob=1"}, false, true, Outcome::Fault, "", Fault::UnknownOption, "--frob=1", "--frob"},
        {{"-x=1"}, false, true, Outcome::Fault, "", Fault::UnknownOption, "-x=1", "-x=1"},
        {{"--=1"}, false, true, Outcome::Fault, "", Fault::UnknownOption, "--=1", "--"},
        {{"--json", "-s"}, false, true, Outcome::Fault, "", Fault::MissingValue, "-s", "-s"},
        // Without operands the first one is refused, before a later fault.
        {{"--json", "a", "--frob"},
         false,
         false,
         Outcome::Fault,
         "",
         Fault::UnwantedOperand,
         "a",
         "a"},
        {{"--", "-j"}, false, false, Outcome::Fault, "", Fault::UnwantedOperand, "-j", "-j"},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& word : c.words) {
            words += "[" + word + "]";
        }
        OptionParser parser(options, {c.helpWords, c.operandsAllowed});
        const Outcome outcome = parser.Parse(c.words);
        EXPECT_EQ(outcome, c.outcome) << words;
        if (outcome == Outcome::Run) {
            EXPECT_EQ(Summary(parser), c.summary) << words;
        }
        if (outcome == Outcome::Fault) {
            EXPECT_EQ(parser.GetFault(), c.fault) << words;
            EXPECT_EQ(parser.FaultWord(), c.word) << words;
            EXPECT_EQ(parser.FaultSpelling(), c.spelling) << words;
        }
    }
}

TEST(OptionParser, AnswersByNameAndStartsAfreshOnEachParse) {
    OptionParser parser({{"server", 0, true, true}, {"json", 0, false, true}}, {});
    ASSERT_EQ(parser.Parse({"--server", "a", "--server=b", "p"}), Outcome::Run);
    EXPECT_EQ(parser.Values("server"), (std::vector<std::string>{"a", "b"}));
    ASSERT_NE(parser.Last("server"), nullptr);
    EXPECT_EQ(*parser.Last("server"), "b");
    EXPECT_FALSE(parser.Has("json"));
    EXPECT_EQ(parser.Last("json"), nullptr);
    ASSERT_EQ(parser.Parse({"--json"}), Outcome::Run);
    EXPECT_TRUE(parser.Has("json"));
    EXPECT_FALSE(parser.Has("server"));
    EXPECT_TRUE(parser.Operands().empty());
    EXPECT_EQ(parser.GetFault(), Fault::None);
}

} // namespace
