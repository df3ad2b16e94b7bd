// The configuration file's parser and its numeric settings, as the daemon reads them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "servers/commands/Daemon.h"
#include "servers/config/Config.h"
#include "servers/metrics/MetricsEndpoint.h"

namespace {

using vykd::Config;

TEST(ConfigParser, CommentsMarksAndRepeats) {
    const struct {
        const char* text;
        const char* section;
        const char* key;
        const char* value; // null: refused, with message
        const char* message;
    } cases[] = {
        {"[daemon]\npid_file = a.pid   # where it goes\n", "daemon", "pid_file", "a.pid", nullptr},
        {"[daemon]\npid_file = a.pid\t# a tab before it\n", "daemon", "pid_file", "a.pid", nullptr},
        // '#' inside a value (no space before it) is the value's.
        {"[daemon]\npid_file = a#b.pid\n", "daemon", "pid_file", "a#b.pid", nullptr},
        {"[daemon]   # the daemon's own\npid_file = a\n", "daemon", "pid_file", "a", nullptr},
        {"\xEF\xBB\xBF[daemon]\npid_file = bom\n", "daemon", "pid_file", "bom", nullptr},
        {"[daemon]\npid_file = a\n\npid_file = b\n", nullptr, nullptr, nullptr,
         "line 4: pid_file given again in this section (first on line 2)"},
        {"[daemon]\npid_file = a\n[auth]\nlisten = :1\n[daemon]\n", nullptr, nullptr, nullptr,
         "line 5: section [daemon] given again (first on line 1)"},
        {"[dir /A]\n[dir /B]\n[dir  /A ]\n", nullptr, nullptr, nullptr,
         "line 3: section [dir /A] given again (first on line 1)"},
        // Repeatable keys and sections, and one key in two sections.
        {"[directory]\nlisten = :1\nlisten = :2\n", "directory", "listen", ":2", nullptr},
        {"[dir /A]\ndata_text = a:1\ndata_text = b:2\npermission = 1 2 3 4\npermission = 5 6 7 8\n",
         "dir", "data_text", "b:2", nullptr},
        {"[service /A/b]\naddress = 1.2.3.4:5\n[service /A/b]\naddress = 1.2.3.4:6\n", "service",
         "address", "1.2.3.4:5", nullptr},
        {"[metrics]\nmax_connections = 1\n[daemon]\nmax_connections = 2\n", "daemon",
         "max_connections", "2", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Config config;
        std::string error;
        const bool parsed = config.Parse(c.text, error);
        if (!c.value) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(error, c.message);
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        const vykd::ConfigSection* section = config.FindSection(c.section);
        ASSERT_NE(section, nullptr);
        const vykd::ConfigEntry* entry = section->Find(c.key);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, c.value);
    }
}

// README's own example of the section parses as it is printed, comments and all.
TEST(ConfigParser, TheReadmesMetricsExampleIsValid) {
    std::ifstream file(VYKD_README);
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const size_t begin = readme.find("```\n[metrics]\n");
    ASSERT_NE(begin, std::string::npos) << "README has no [metrics] example";
    const size_t end = readme.find("```", begin + 3);
    const std::string example = readme.substr(begin + 4, end - begin - 4);
    ASSERT_NE(example.find("   # "), std::string::npos) << "the example has no comment to test";
    Config config;
    std::string error;
    ASSERT_TRUE(config.Parse(example, error)) << error;
    vykd::MetricsEndpoint::Settings settings;
    ASSERT_TRUE(vykd::MetricsEndpoint::LoadSettings(config, settings, error)) << error;
    EXPECT_EQ(settings.listen, std::vector<std::string>{"127.0.0.1:9464"});
    EXPECT_EQ(settings.maxConnections, 16u);
}

// A word, a negative number, one too large and one below the least allowed all get
// one message per setting, stating its range.
TEST(ConfigNumbers, EveryNumericSettingStatesItsRangeAlike) {
    const std::map<std::string, std::string> sections = {
        {"daemon", ""},
        {"storage", ""},
        {"directory", "listen = 127.0.0.1:0\n"},
        {"auth", "listen = 127.0.0.1:0\n"},
        {"dbproxy", "listen = 127.0.0.1:0\n"},
        {"metrics", "listen = 127.0.0.1:0\n"},
    };
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"daemon", "idle_timeout_ms"},
        {"daemon", "max_connections"},
        {"daemon", "max_pending_output_bytes"},
        {"storage", "connections"},
        {"directory", "reply_entities"},
        {"directory", "reply_bytes"},
        {"auth", "certificate_lifetime_s"},
        {"auth", "password_operations"},
        {"auth", "password_memory_bytes"},
        {"auth", "workers"},
        {"auth", "max_queued_logins"},
        {"dbproxy", "session_idle_ms"},
        {"dbproxy", "max_record_bytes"},
        {"dbproxy", "reply_part_bytes"},
        {"metrics", "timeout_ms"},
        {"metrics", "max_connections"},
    };
    const std::string path = (std::filesystem::path(::testing::TempDir()) /
                              ("vykd-numbers-" + std::to_string(getpid()) + ".conf"))
                                 .string();
    for (const auto& [sectionName, key] : settings) {
        SCOPED_TRACE(sectionName + " " + key);
        std::vector<std::string> messages;
        for (const char* value : {"lots", "0", "-1", "99999999999999999999999", "12abc"}) {
            std::string text;
            for (const auto& [name, lines] : sections) {
                text += "[" + name + "]\n" + lines;
                if (name == sectionName) {
                    text += key + " = " + value + "\n";
                }
            }
            std::ofstream(path, std::ios::trunc) << text;
            vykd::Daemon daemon;
            std::string error;
            const bool loaded = daemon.Load(path, error, false);
            if (std::string(value) == "0" && loaded) {
                continue; // 0 is in this setting's range
            }
            ASSERT_FALSE(loaded) << value;
            // The value given is quoted at the end; the rest is the same for each.
            const size_t got = error.find(", got '");
            ASSERT_NE(got, std::string::npos) << error;
            EXPECT_NE(error.find(key + ": expected a number from "), std::string::npos) << error;
            messages.push_back(error.substr(0, got));
        }
        for (const std::string& message : messages) {
            EXPECT_EQ(message, messages.front());
        }
    }
    std::filesystem::remove(path);
}

} // namespace
