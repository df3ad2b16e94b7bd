/*
 * Checks that a read buffer gives back what a write buffer encoded, and that it refuses to run
 * past its end. A failed read throws and leaves the position and the caller's strings as they
 * were. The later tests concentrate on length prefixes, which are widened with their sign, so a
 * corrupt prefix turns into a huge count that the bounds check has to catch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"

using namespace VYKAPI;

namespace {

using Bytes = std::vector<uint8_t>;

void ExpectPastEnd(const std::function<void()>& read) {
    try {
        read();
        ADD_FAILURE() << "no exception";
    } catch (const ReadBufferException& e) {
        EXPECT_STREQ(e.what(), "Attempt to read past end of buffer.");
    }
}

TEST(ReadBuffer, ReadsWhatWriteBufferWrote) {
    WriteBuffer writer;
    writer.AppendByte(0xFE);
    writer.AppendShort(0xBEEF);
    writer.AppendLong(0x89ABCDEF);
    // Read back below as a bool: 2 counts as true, not just 1.
    writer.AppendByte(2);
    writer.AppendString("abc", 2);
    // The prefix counts UTF-16 units, so it holds 2 although four bytes follow.
    writer.AppendWString(u"\u00E9\uFFFF", 4);
    SmartPtr<ByteBuffer> payload = MakeRef<ByteBuffer>("xyz", 3);
    writer.AppendBuffer(payload, 1);
    SmartPtr<ByteBuffer> bytes = writer.ToByteBuffer(true);

    ReadBuffer reader(*bytes);
    EXPECT_EQ(reader.ReadByte(), 0xFE);
    EXPECT_EQ(reader.ReadShort(), 0xBEEF);
    EXPECT_EQ(reader.ReadLong(), 0x89ABCDEFu);
    EXPECT_TRUE(reader.ReadBool());
    // Filled beforehand to show that reading replaces the text instead of appending to it.
    std::string text = "old content";
    reader.ReadString(text, 2);
    EXPECT_EQ(text, "abc");
    std::u16string wide;
    reader.ReadWString(wide, 4);
    EXPECT_EQ(wide, u"\u00E9\uFFFF");
    SmartPtr<ByteBuffer> copy = reader.ReadByteBuffer(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->GetData()), copy->GetSize()), "xyz");
    EXPECT_EQ(reader.BytesLeft(), 0u);
    EXPECT_EQ(reader.GetPos(), reader.GetLength());
}

TEST(ReadBuffer, ReadingExactlyToTheEndWorksAndOneMoreThrowsWithoutMoving) {
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ReadBuffer reader(data, 5);
    reader.ReadByte();
    const uint8_t* rest = reader.ReadBytes(4);
    // The data must therefore outlive the use of the returned pointer.
    EXPECT_EQ(rest, data + 1); // a pointer into the data, not a copy
    EXPECT_EQ(reader.BytesLeft(), 0u);
    ExpectPastEnd([&] { reader.ReadByte(); });
    EXPECT_EQ(reader.GetPos(), 5u);
    // Init points the same reader at new data and starts again at 0. Three bytes are too few for a
    // long, and none of them is consumed.
    reader.Init(data, 3);
    ExpectPastEnd([&] { reader.ReadLong(); });
    EXPECT_EQ(reader.GetPos(), 0u);
    EXPECT_EQ(reader.ReadBytes(0), data);
}

// Length prefixes are signed: their high half yields counts that cannot be read.
struct LengthCase {
    // Becomes part of the test's name, so gtest allows only letters, digits and underscores.
    const char* name;
    uint8_t width;
    Bytes bytes;
    uint32_t expected;
};

class ReadBufferLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReadBufferLength, SignExtendsThePrefix) {
    const LengthCase& c = GetParam();
    ReadBuffer reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    // With width 1, 0x80 is -128 and widens to 0xFFFFFF80, while 0x7F stays 127.
    EXPECT_EQ(reader.ReadLength(c.width), c.expected);
}

// The last case shows that a width other than 1, 2 or 4 gives 0 even though a byte is available.
INSTANTIATE_TEST_SUITE_P(Cases, ReadBufferLength,
                         ::testing::Values(LengthCase{"w1_127", 1, {0x7F}, 127},
                                           LengthCase{"w1_128", 1, {0x80}, 0xFFFFFF80u},
                                           LengthCase{"w1_255", 1, {0xFF}, 0xFFFFFFFFu},
                                           LengthCase{"w2_32767", 2, {0xFF, 0x7F}, 32767},
                                           LengthCase{"w2_32768", 2, {0x00, 0x80}, 0xFFFF8000u},
                                           LengthCase{
                                               "w4_big", 4, {0x01, 0x00, 0x00, 0x80}, 0x80000001u},
                                           LengthCase{"w3_reads_nothing", 3, {0x05}, 0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ReadBuffer, HugeCountsFromPrefixesThrow) {
    std::string text = "kept";
    std::u16string wide = u"kept";
    // The prefixes widen to 0xFFFFFF80 and 0x80000001, yet just two letters follow. Doubled in 32
    // bits, the second count would wrap to 2, which those letters would satisfy.
    const Bytes cases[] = {{0x80, 'a', 'b'}, {0x01, 0x00, 0x00, 0x80, 'a', 'b'}};
    const uint8_t widths[] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        ReadBuffer reader(cases[i].data(), static_cast<uint32_t>(cases[i].size()));
        ExpectPastEnd([&] { reader.ReadString(text, widths[i]); });
        // Starts over at the prefix, so each kind of read meets the same bytes.
        reader.Init(cases[i].data(), static_cast<uint32_t>(cases[i].size()));
        // 0x80000001 units would be 2 bytes if doubled in 32 bits.
        ExpectPastEnd([&] { reader.ReadWString(wide, widths[i]); });
        reader.Init(cases[i].data(), static_cast<uint32_t>(cases[i].size()));
        ExpectPastEnd([&] { reader.ReadByteBuffer(widths[i]); });
    }
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(wide, u"kept");
    const Bytes odd = {0x02, 0x00, 'a', 'b', 'c'}; // two units need four bytes
    ReadBuffer reader(odd.data(), static_cast<uint32_t>(odd.size()));
    // Three bytes remain after the prefix. Comparing units with bytes, 2 against 3, would wrongly
    // let this through.
    ExpectPastEnd([&] { reader.ReadWString(wide, 2); });
}

} // namespace
