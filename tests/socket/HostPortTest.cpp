/*
 * Exercises HostPort with text such as a user would type. Parse runs over a table of cases, each
 * under client or listener rules, and must either fill in host and port or give an error that
 * quotes the whole text. Resolve goes on to an address, and its error shows which stage failed: it
 * quotes the host when the lookup fails and the full text when the port is out of range.
 */
#include <gtest/gtest.h>

#include <string>

#include "VYKAPI/VYKSocket/HostPort.h"

using namespace VYKAPI;

namespace {

// For rows that are not valid, host and port are placeholders that the test does not compare.
struct HostPortCase {
    const char* name;
    const char* text;
    bool listener; // port 0 and any host allowed
    bool valid;
    const char* host;
    uint16_t port;
};

class HostPortText : public ::testing::TestWithParam<HostPortCase> {};

TEST_P(HostPortText, AcceptsOnlyAHostAndAPortOfOneTo65535) {
    const HostPortCase& c = GetParam();
    HostPort::Rules rules;
    // One flag switches both rules together, so no row covers a listener rule on its own.
    rules.allowPortZero = c.listener;
    rules.allowAnyHost = c.listener;
    HostPort parsed;
    std::string error;
    // The text is also streamed into the failure message, since many rows differ only in a
    // character or two.
    EXPECT_EQ(HostPort::Parse(c.text, parsed, error, rules), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_TRUE(error.empty()) << error;
    } else {
        // The error names the text as given.
        EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostPortText,
    ::testing::Values(
        HostPortCase{"dotted", "10.1.2.3:15101", false, true, "10.1.2.3", 15101},
        HostPortCase{"name", "dir.example:80", false, true, "dir.example", 80},
        HostPortCase{"lowest_port", "10.1.2.3:1", false, true, "10.1.2.3", 1},
        HostPortCase{"highest_port", "10.1.2.3:65535", false, true, "10.1.2.3", 65535},
        HostPortCase{"leading_zeros", "10.1.2.3:00080", false, true, "10.1.2.3", 80},
        HostPortCase{"port_zero", "10.1.2.3:0", false, false, "", 0},
        HostPortCase{"port_zero_listener", "10.1.2.3:0", true, true, "10.1.2.3", 0},
        HostPortCase{"port_65536", "10.1.2.3:65536", false, false, "", 0},
        HostPortCase{"port_70000", "10.1.2.3:70000", false, false, "", 0},
        HostPortCase{"port_six_digits", "10.1.2.3:000080", false, false, "", 0},
        HostPortCase{"port_huge", "10.1.2.3:99999999999999999999", false, false, "", 0},
        HostPortCase{"port_letters", "10.1.2.3:abc", false, false, "", 0},
        HostPortCase{"port_trailing_letters", "10.1.2.3:12ab", false, false, "", 0},
        HostPortCase{"port_plus", "10.1.2.3:+80", false, false, "", 0},
        HostPortCase{"port_minus", "10.1.2.3:-1", false, false, "", 0},
        HostPortCase{"port_blank", "10.1.2.3: 80", false, false, "", 0},
        HostPortCase{"port_empty", "10.1.2.3:", false, false, "", 0},
        HostPortCase{"no_colon", "10.1.2.3", false, false, "", 0},
        HostPortCase{"two_colons", "10.1.2.3:7:8", false, false, "", 0},
        HostPortCase{"empty_host", ":80", false, false, "", 0},
        HostPortCase{"empty_host_listener", ":80", true, true, "0.0.0.0", 80},
        HostPortCase{"star_listener", "*:0", true, true, "0.0.0.0", 0},
        HostPortCase{"star_client", "*:80", false, false, "", 0},
        HostPortCase{"blank_in_host", "1.2.3.4 x:80", false, false, "", 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(HostPort, ResolveGivesTheAddressOrNamesTheHostItCannotFind) {
    NetAddress address;
    std::string error;
    ASSERT_TRUE(HostPort::Resolve("localhost:15101", address, error)) << error;
    EXPECT_EQ(address.ToString(), "127.0.0.1:15101");
    // The .invalid top-level domain is reserved and never registered, so this lookup should fail
    // on any properly set up resolver.
    EXPECT_FALSE(HostPort::Resolve("no-such-host.invalid:80", address, error));
    EXPECT_NE(error.find("'no-such-host.invalid'"), std::string::npos) << error;
    // 70000 is above 65535, so the text is refused for its port even though the host is a valid
    // address.
    EXPECT_FALSE(HostPort::Resolve("127.0.0.1:70000", address, error));
    EXPECT_NE(error.find("'127.0.0.1:70000'"), std::string::npos) << error;
}

} // namespace
