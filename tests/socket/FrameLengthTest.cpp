#include <gtest/gtest.h>

#include <vector>

#include "VYKAPI/VYKSocket/FrameLength.h"
#include "tests/support/FrameCases.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

class FrameLengthCases : public ::testing::TestWithParam<FrameCase> {};

// The decoder sees the wire's first bytes only: it never needs the body.
TEST_P(FrameLengthCases, DecodesTheLengthFieldAtTheStartOfTheBytes) {
    const FrameCase& c = GetParam();
    const FrameLength::Decoded decoded =
        FrameLength::Decode(c.wire.data(), c.wire.size(), c.fieldSize);
    switch (c.outcome) {
    case FrameCase::Outcome::Body:
        ASSERT_EQ(decoded.verdict, FrameLength::Verdict::Frame);
        EXPECT_EQ(decoded.bodyBytes, c.bodySize);
        EXPECT_EQ(decoded.headerBytes + decoded.bodyBytes, c.wire.size());
        break;
    case FrameCase::Outcome::InvalidLength:
    case FrameCase::Outcome::InvalidFieldSize:
        EXPECT_EQ(decoded.verdict, FrameLength::Verdict::Invalid);
        break;
    case FrameCase::Outcome::Truncated:
        // Either the header is incomplete, or it announces more than arrived.
        if (decoded.verdict == FrameLength::Verdict::NeedMore) {
            EXPECT_GT(decoded.headerBytes, c.wire.size());
        } else {
            ASSERT_EQ(decoded.verdict, FrameLength::Verdict::Frame);
            EXPECT_GT(size_t{decoded.headerBytes} + decoded.bodyBytes, c.wire.size());
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLengthCases, ::testing::ValuesIn(FrameCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(FrameLength, AskForTheHeaderBytesOneStepAtATime) {
    const uint8_t escaped[6] = {0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00};
    // Nothing yet: the field itself; the marker: the four bytes after it as well.
    EXPECT_EQ(FrameLength::Decode(escaped, 0, 2).headerBytes, 2u);
    EXPECT_EQ(FrameLength::Decode(escaped, 2, 2).verdict, FrameLength::Verdict::NeedMore);
    EXPECT_EQ(FrameLength::Decode(escaped, 2, 2).headerBytes, 6u);
    EXPECT_EQ(FrameLength::Decode(escaped, 5, 2).headerBytes, 6u);
    const FrameLength::Decoded whole = FrameLength::Decode(escaped, 6, 2);
    EXPECT_EQ(whole.verdict, FrameLength::Verdict::Frame);
    EXPECT_EQ(whole.headerBytes, 6u);
    EXPECT_EQ(whole.bodyBytes, 3u);
    // With a four-byte field, FF FF is an ordinary (and far too large) length.
    const uint8_t plain[4] = {0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(FrameLength::Decode(plain, 4, 4).verdict, FrameLength::Verdict::Invalid);
}

} // namespace
