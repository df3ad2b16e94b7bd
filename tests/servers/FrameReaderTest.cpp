#include <gtest/gtest.h>

#include "servers/FrameReader.h"

using vykd::FrameReader;

namespace {

struct Outcome {
    FrameReader::Result result;
    size_t bodySize;
};

Outcome Read(uint8_t fieldSize, const std::vector<uint8_t>& bytes) {
    FrameReader reader(fieldSize);
    reader.Feed(bytes.data(), bytes.size());
    std::vector<uint8_t> body;
    FrameReader::Result result = reader.Next(body);
    return {result, body.size()};
}

std::vector<uint8_t> WithBody(std::vector<uint8_t> prefix, size_t bodySize) {
    prefix.resize(prefix.size() + bodySize, 0xAA);
    return prefix;
}

} // namespace

TEST(FrameReader, LengthFieldLimits) {
    using R = FrameReader::Result;
    struct Case {
        const char* name;
        uint8_t field;
        std::vector<uint8_t> bytes;
        R result;
        size_t body;
    };
    const std::vector<Case> cases = {
        {"4: value 9, five bytes", 4, WithBody({9, 0, 0, 0}, 5), R::Frame, 5},
        {"4: empty body", 4, {4, 0, 0, 0}, R::Invalid, 0},
        {"4: zero", 4, {0, 0, 0, 0}, R::Invalid, 0},
        {"4: three", 4, {3, 0, 0, 0}, R::Invalid, 0},
        {"4: 256000", 4, {0x00, 0xE8, 0x03, 0x00}, R::Invalid, 0},
        {"4: 255999 waits for its body", 4, {0xFF, 0xE7, 0x03, 0x00}, R::NeedMore, 0},
        {"4: partial length", 4, {9, 0}, R::NeedMore, 0},
        {"2: plain 65534", 2, WithBody({0xFE, 0xFF}, 65532), R::Frame, 65532},
        {"2: escape 65537", 2, WithBody({0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}, 65533), R::Frame,
         65533},
        {"2: escape of 4", 2, {0xFF, 0xFF, 4, 0, 0, 0}, R::Invalid, 0},
        {"2: escape waits for its length", 2, {0xFF, 0xFF, 4}, R::NeedMore, 0},
        {"1: value 1", 1, {1}, R::Invalid, 0},
        {"1: value 2", 1, {2, 0x55}, R::Frame, 1},
        {"size 3 is refused", 3, {9, 0, 0, 0, 0, 0, 0, 0, 0}, R::Invalid, 0},
    };
    for (const Case& c : cases) {
        Outcome outcome = Read(c.field, c.bytes);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.bodySize, c.body) << c.name;
    }
}

TEST(FrameReader, SplitAndJoinedFrames) {
    // Two frames fed one byte at a time come out whole, then two in one chunk.
    const std::vector<uint8_t> stream = {6, 0, 0, 0, 'a', 'b', 5, 0, 0, 0, 'c'};
    FrameReader reader(4);
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint8_t> body;
    for (uint8_t byte : stream) {
        reader.Feed(&byte, 1);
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
