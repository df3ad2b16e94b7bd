/*
 * Checks the bytes a write buffer produces, from single values up to whole frames with a length
 * prefix in front. The payload is built first and the prefix is filled in when the frame is made,
 * either by handing the storage over or by copying it. Growth, patching and reset are tested on
 * the way. A second group covers strings and buffers appended with their own prefixes, where a
 * count the prefix cannot carry is refused and the refusal is remembered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"

using namespace VYKAPI;

namespace {

using Bytes = std::vector<uint8_t>;

// Copying into a vector lets gtest compare by content and print both sides on a mismatch.
Bytes ToBytes(const ByteBuffer& buffer) {
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// The count is not checked against the size, so the caller must know that the buffer holds that
// many bytes.
Bytes Prefix(const ByteBuffer& buffer, size_t count) {
    return Bytes(buffer.GetData(), buffer.GetData() + count);
}

// Frames built by the length prefix of every width and form.
struct PrefixCase {
    const char* name;
    uint8_t width;
    // Whether the stored value includes bytes of the prefix as well as the payload.
    bool countsItself;
    uint32_t payload;
    // Its size also tells the test where the payload starts, which differs between the short and
    // long forms.
    Bytes expectedPrefix;
};

class WriteBufferPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(WriteBufferPrefix, PutsThePrefixInFrontOfTheUnmovedPayload) {
    const PrefixCase& c = GetParam();
    // Taking the storage empties the writer, copying leaves it as it was; the frame must be the
    // same either way. Each pass needs a new writer for that reason.
    for (bool take : {true, false}) {
        WriteBuffer writer(c.width, c.countsItself);
        for (uint32_t i = 0; i < c.payload; ++i) {
            // Multiples of 7 modulo 256 repeat only after 256 bytes, so a payload shifted by a few
            // bytes would not match.
            writer.AppendByte(static_cast<uint8_t>(i * 7));
        }
        SmartPtr<ByteBuffer> frame = writer.ToByteBuffer(take);
        // Fatal, because the checks below index into the frame on the strength of this size.
        ASSERT_EQ(frame->GetSize(), c.expectedPrefix.size() + c.payload) << c.name;
        EXPECT_EQ(Prefix(*frame, c.expectedPrefix.size()), c.expectedPrefix) << c.name;
        for (uint32_t i = 0; i < c.payload; ++i) {
            ASSERT_EQ(frame->GetData()[c.expectedPrefix.size() + i], static_cast<uint8_t>(i * 7));
        }
        EXPECT_EQ(writer.GetLength(), take ? 0u : c.payload) << c.name;
    }
}

// With width 2 and the prefix counted, 300 bytes give 302, or 2E 01. The largest short value is
// 0xFFFE, since FF FF marks the long form, where a 32-bit value follows. A counted payload of
// 0xFFFD would come to 0xFFFF and so takes the long form, storing 65533 + 4 = 65537: the four
// value bytes are counted, the marker is not. An uncounted payload of 0xFFFF is stored as it is
// behind the marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBufferPrefix,
    ::testing::Values(PrefixCase{"empty_w2_self", 2, true, 0, {0x02, 0x00}},
                      PrefixCase{"w0", 0, false, 5, {}}, PrefixCase{"w1", 1, false, 5, {0x05}},
                      PrefixCase{"w1_self", 1, true, 254, {0xFF}},
                      PrefixCase{"w2_300_self", 2, true, 300, {0x2E, 0x01}},
                      PrefixCase{"w2_300", 2, false, 300, {0x2C, 0x01}},
                      PrefixCase{"w2_largest_short_self", 2, true, 0xFFFC, {0xFE, 0xFF}},
                      PrefixCase{
                          "w2_long_self", 2, true, 0xFFFD, {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00}},
                      PrefixCase{"w2_largest_short", 2, false, 0xFFFE, {0xFE, 0xFF}},
                      PrefixCase{"w2_long", 2, false, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                      PrefixCase{"w4", 4, false, 3, {0x03, 0x00, 0x00, 0x00}},
                      PrefixCase{"w4_self", 4, true, 5, {0x09, 0x00, 0x00, 0x00}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WriteBuffer, EncodesPrimitivesLittleEndianWithoutGaps) {
    WriteBuffer writer;
    writer.AppendByte(0xAB);
    writer.AppendShort(0x1234);
    writer.AppendLong(0xDEADBEEF);
    writer.AppendString("hi", 2);
    // The prefix holds 3 units, not 6 bytes, and the euro sign comes out as AC 20.
    writer.AppendWString(u"A\u20ACz", 2);
    writer.AppendString("x", 1);
    writer.AppendString("y", 4);
    writer.AppendLength(77, 3); // not a prefix width: nothing
    // A null buffer still writes its prefix, as a count of zero; these are the two zero bytes
    // after 'y' in the expected data.
    writer.AppendBuffer(nullptr, 2);
    SmartPtr<ByteBuffer> payload = MakeRef<ByteBuffer>("\x01\x02\x03", 3);
    writer.AppendBuffer(payload, 1);
    SmartPtr<ByteBuffer> out = writer.ToByteBuffer(true);
    Bytes expected = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0x02, 0x00, 'h', 'i',
                      0x03, 0x00, 0x41, 0x00, 0xAC, 0x20, 0x7A, 0x00, 0x01, 'x', 0x01,
                      0x00, 0x00, 0x00, 'y',  0x00, 0x00, 0x03, 0x01, 0x02, 0x03};
    EXPECT_EQ(ToBytes(*out), expected);
}

TEST(WriteBuffer, GrowsFrom32ByDoublingAndKeepsTheHeadroom) {
    WriteBuffer writer(4, true);
    EXPECT_EQ(writer.GetCapacity(), 0u);
    writer.AppendByte(1);
    // The four bytes of headroom for the prefix are not part of the reported capacity.
    EXPECT_EQ(writer.GetCapacity(), 32u);
    // 1 + 31 fills the 32 bytes exactly, so growth has to wait for the next byte.
    writer.SkipBytes(31);
    EXPECT_EQ(writer.GetCapacity(), 32u);
    writer.AppendByte(2);
    EXPECT_EQ(writer.GetCapacity(), 64u);
    writer.Reserve(200);
    // Doubling goes from 64 over 128 to 256 instead of stopping at the requested size, and the
    // length is untouched.
    EXPECT_EQ(writer.GetCapacity(), 256u);
    EXPECT_EQ(writer.GetLength(), 33u);
    EXPECT_EQ(writer.GetData()[0], 1);
    EXPECT_EQ(writer.GetData()[32], 2);
    // Taken after the last growth, since growing may move the bytes.
    const uint8_t* data = writer.GetData();
    SmartPtr<ByteBuffer> frame = writer.ToByteBuffer(true);
    // The block was handed over: the message did not move.
    EXPECT_EQ(frame->GetData() + 4, data);
    EXPECT_EQ(writer.GetCapacity(), 0u);
}

TEST(WriteBuffer, PatchesWrittenBytesAndRewritesThePrefixOnEachCopy) {
    WriteBuffer writer(2, false);
    // Leaves a slot for a value that is known only later; SetShort fills it below.
    writer.SkipBytes(2);
    writer.AppendLong(0);
    writer.AppendByte(9);
    writer.SetShort(0, 0xBEEF);
    // Offsets count from the start of the message, not of the frame. This puts 04 03 02 01 at
    // offsets 2 to 5, and the SetBytes at 3 then replaces the middle two, giving 04 AA BB 01.
    writer.SetLong(2, 0x01020304);
    writer.SetByte(6, 8);
    writer.SetBytes(3, "\xAA\xBB", 2);
    SmartPtr<ByteBuffer> first = writer.ToByteBuffer(false);
    EXPECT_EQ(ToBytes(*first), (Bytes{0x07, 0x00, 0xEF, 0xBE, 0x04, 0xAA, 0xBB, 0x01, 0x08}));
    writer.AppendByte(5);
    SmartPtr<ByteBuffer> second = writer.ToByteBuffer(false);
    // Only the prefix is compared: seven message bytes have become eight.
    EXPECT_EQ(Prefix(*second, 2), (Bytes{0x08, 0x00}));
    EXPECT_EQ(first->GetData()[0], 0x07); // the copy stays as it was
    writer.Reset();
    EXPECT_EQ(writer.GetLength(), 0u);
    // Reset drops the content but keeps the prefix settings, so an empty message still gets its
    // two-byte prefix.
    EXPECT_EQ(ToBytes(*writer.ToByteBuffer(true)), (Bytes{0x00, 0x00}));
}

// Every prefixed writer at the longest count its prefix carries (readers widen the
// prefix with its sign) and one beyond it.
enum class Writer { String, WString, Buffer };
struct BoundCase {
    const char* name;
    Writer writer;
    uint8_t width;
    // In characters or bytes of the source; a wide character takes two bytes in the buffer.
    uint32_t count;
    bool fits;
};

class WriteBufferPrefixBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(WriteBufferPrefixBound, RefusesWhatThePrefixCannotCarryAndWritesNothing) {
    const BoundCase& c = GetParam();
    WriteBuffer writer;
    // One byte ahead of the append under test, so that a refusal can be seen to leave the length
    // at 1.
    writer.AppendByte(0x5A);
    bool written = false;
    switch (c.writer) {
    case Writer::String:
        written = writer.AppendString(std::string(c.count, 'a'), c.width);
        break;
    case Writer::WString:
        written = writer.AppendWString(std::u16string(c.count, u'a'), c.width);
        break;
    case Writer::Buffer: {
        std::vector<uint8_t> bytes(c.count, 7);
        SmartPtr<ByteBuffer> buffer = MakeRef<ByteBuffer>(bytes.data(), c.count);
        written = writer.AppendBuffer(buffer, c.width);
        break;
    }
    }
    EXPECT_EQ(written, c.fits);
    EXPECT_EQ(writer.HasRefused(), !c.fits);
    const uint32_t unit = c.writer == Writer::WString ? 2 : 1;
    // For 127 wide characters behind a one-byte prefix this is 1 + 1 + 254 = 256.
    EXPECT_EQ(writer.GetLength(), c.fits ? 1 + c.width + c.count * unit : 1u);
    if (c.fits) {
        // The prefix holds the count itself, never a wrapped one.
        uint32_t prefix = 0;
        for (uint8_t i = 0; i < c.width; ++i) {
            // Puts the little-endian prefix together again; index 0 is the byte written before it.
            prefix |= uint32_t{writer.GetData()[1 + i]} << (8 * i);
        }
        EXPECT_EQ(prefix, c.count);
    }
    // The refusal stays visible until the buffer is emptied.
    writer.AppendString("ok", 2);
    EXPECT_EQ(writer.HasRefused(), !c.fits);
    writer.Reset();
    EXPECT_FALSE(writer.HasRefused());
}

// The signed limits, 127 for one byte and 32767 for two, are tried from both sides. The larger
// counts would look plausible if cut off: 300 becomes 44 in one byte, and 70000 becomes 4464 in
// two.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBufferPrefixBound,
    ::testing::Values(BoundCase{"string_w1_127", Writer::String, 1, 127, true},
                      BoundCase{"string_w1_128", Writer::String, 1, 128, false},
                      BoundCase{"string_w1_300", Writer::String, 1, 300, false},
                      BoundCase{"string_w2_32767", Writer::String, 2, 32767, true},
                      BoundCase{"string_w2_32768", Writer::String, 2, 32768, false},
                      BoundCase{"string_w4_70000", Writer::String, 4, 70000, true},
                      BoundCase{"wstring_w1_127", Writer::WString, 1, 127, true},
                      BoundCase{"wstring_w1_128", Writer::WString, 1, 128, false},
                      BoundCase{"wstring_w2_32767", Writer::WString, 2, 32767, true},
                      BoundCase{"wstring_w2_32768", Writer::WString, 2, 32768, false},
                      BoundCase{"wstring_w2_70000", Writer::WString, 2, 70000, false},
                      BoundCase{"wstring_w4_70000", Writer::WString, 4, 70000, true},
                      BoundCase{"buffer_w1_127", Writer::Buffer, 1, 127, true},
                      BoundCase{"buffer_w1_128", Writer::Buffer, 1, 128, false},
                      BoundCase{"buffer_w2_32767", Writer::Buffer, 2, 32767, true},
                      BoundCase{"buffer_w2_32768", Writer::Buffer, 2, 32768, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WriteBuffer, WithoutAPrefixAStringHasNoBound) {
    WriteBuffer writer;
    // With width 0 no count is written, so there is nothing to overflow; 70000 units take 140000
    // bytes.
    EXPECT_TRUE(writer.AppendWString(std::u16string(70000, u'b'), 0));
    EXPECT_EQ(writer.GetLength(), 140000u);
    EXPECT_FALSE(writer.HasRefused());
}

TEST(ByteBuffer, CopiesOrAdoptsItsBytes) {
    uint8_t source[3] = {1, 2, 3};
    SmartPtr<ByteBuffer> copy = MakeRef<ByteBuffer>(source, 3);
    // Changing the source afterwards shows that the buffer has its own copy.
    source[0] = 9;
    EXPECT_EQ(copy->GetData()[0], 1);
    uint8_t* block = ByteBuffer::AllocateBlock(2);
    block[0] = 4;
    block[1] = 5;
    // Passing true adopts the block without copying, so the test gives up its ownership.
    SmartPtr<ByteBuffer> adopted = MakeRef<ByteBuffer>(block, 2, true);
    EXPECT_EQ(adopted->GetData(), block);
    // A null source is accepted together with a size of zero.
    SmartPtr<ByteBuffer> empty = MakeRef<ByteBuffer>(nullptr, 0);
    EXPECT_EQ(empty->GetSize(), 0u);
}

} // namespace
