/*
 * Streams of bytes go into FrameReader through Feed and come out through Next, and the checks
 * compare the result code, the body and the count of bytes left in the buffer. The table-driven
 * test builds a new reader for each case and makes one Feed and one Next. The two plain tests keep
 * one reader across several Feed calls, so they also check what it carries over from one call to
 * the next.
 */
#include <gtest/gtest.h>

#include "servers/loop/FrameReader.h"
#include "tests/support/FrameCases.h"

using VYKAPI::test::FrameCase;
using VYKAPI::test::FrameCases;
using vykd::FrameReader;

namespace {

FrameReader::Result Expected(FrameCase::Outcome outcome) {
    switch (outcome) {
    case FrameCase::Outcome::Body:
        return FrameReader::Result::Frame;
    case FrameCase::Outcome::InvalidLength:
    case FrameCase::Outcome::InvalidFieldSize:
        return FrameReader::Result::Invalid;
    case FrameCase::Outcome::Truncated:
        break;
    }
    // Truncated leaves the switch by its break and ends here. Without a default label, a compiler
    // can warn when a new outcome is not handled.
    return FrameReader::Result::NeedMore;
}

class FrameReaderCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameReaderCases, FollowsTheFramingRule) {
    const FrameCase& c = GetParam();
    FrameReader reader(c.fieldSize);
    reader.Feed(c.wire.data(), c.wire.size());
    std::vector<uint8_t> body;
    EXPECT_EQ(reader.Next(body), Expected(c.outcome));
    if (c.outcome == FrameCase::Outcome::Body) {
        // The expected body is the last bodySize bytes of the wire, so a Body case must hold
        // exactly one frame with nothing after it.
        EXPECT_EQ(body,
                  std::vector<uint8_t>(c.wire.end() - static_cast<long>(c.bodySize), c.wire.end()));
        EXPECT_EQ(reader.Buffered(), 0u);
    } else if (c.outcome == FrameCase::Outcome::Truncated) {
        // Nothing is taken out of an incomplete frame.
        EXPECT_EQ(reader.Buffered(), c.wire.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameReaderCases, ::testing::ValuesIn(FrameCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

} // namespace

TEST(FrameReader, SplitAndJoinedFrames) {
    // Two frames fed one byte at a time come out whole, then two in one chunk.
    const std::vector<uint8_t> stream = {6, 0, 0, 0, 'a', 'b', 5, 0, 0, 0, 'c'};
    // The length field is 4 bytes, low byte first, and counts itself: 6 is 4 plus "ab", 5 is 4
    // plus "c".
    FrameReader reader(4);
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint8_t> body;
    for (uint8_t byte : stream) {
        reader.Feed(&byte, 1);
        // Most single bytes give NeedMore here. The first body appears at byte 6 and the second at
        // byte 11.
        while (reader.Next(body) == FrameReader::Result::Frame) {
            bodies.push_back(body);
        }
    }
    reader.Feed(stream.data(), stream.size());
    while (reader.Next(body) == FrameReader::Result::Frame) {
        bodies.push_back(body);
    }
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0], (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(bodies[1], (std::vector<uint8_t>{'c'}));
    EXPECT_EQ(bodies[3], (std::vector<uint8_t>{'c'}));
    EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(FrameReader, UnframedHandsOverEachArrivalWhole) {
    FrameReader reader = FrameReader::Unframed();
    std::vector<uint8_t> body;
    // With nothing fed, the answer is NeedMore and not an empty frame.
    EXPECT_EQ(reader.Next(body), FrameReader::Result::NeedMore);
    // Bytes that would be a length field of a framed stream are data here.
    const std::vector<uint8_t> first = {0xFF, 0xFF, 0xFF, 0xFF, 'G'};
    reader.Feed(first.data(), first.size());
    const std::vector<uint8_t> second = {'E', 'T'};
    reader.Feed(second.data(), second.size());
    // The two arrivals of 5 and 2 bytes were not read in between, so they come out joined as one
    // body of 7.
    ASSERT_EQ(reader.Next(body), FrameReader::Result::Frame);
    EXPECT_EQ(body, std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFF, 'G', 'E', 'T'}));
    EXPECT_EQ(reader.Buffered(), 0u);
    EXPECT_EQ(reader.Next(body), FrameReader::Result::NeedMore);
}
