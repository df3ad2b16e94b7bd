/*
 * Runs one seven-byte sample through a reader opened on a file and on a memory block, with the
 * same reads for both. The modes part ways in the text of their end-of-data errors, and the memory
 * tests also pin down who owns the block. ReadSample leaves the position at the end, which its
 * callers use to probe the first read beyond it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "VYKAPI/buffers/FileReader.h"

using namespace VYKAPI;

namespace {

// The exact text is compared because the failures share one exception type, so the type alone
// would not tell a closed file from a read past the end.
void ExpectFailure(const std::function<void()>& action, const char* text) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const FileReaderException& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

// One byte, a short and a long, both little-endian: 34 12 reads as 0x1234 and 78 56 34 12 as
// 0x12345678.
const uint8_t kSample[7] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};

// Both modes read the same sample the same way.
void ReadSample(FileReader& reader) {
    EXPECT_EQ(reader.GetSize(), 7u);
    EXPECT_EQ(reader.ReadByte(), 0x01);
    EXPECT_EQ(reader.ReadShort(), 0x1234);
    EXPECT_EQ(reader.GetPos(), 3u);
    EXPECT_EQ(reader.ReadLong(), 0x12345678u);
    EXPECT_EQ(reader.GetPos(), 7u);
    // 1 + 2 lands on offset 3, so the four-byte read ends exactly at 7.
    reader.SetPos(1);
    reader.Skip(2);
    uint8_t bytes[4];
    reader.Read(bytes, 4);
    EXPECT_EQ(bytes[3], 0x12);
}

class FileReaderFile : public ::testing::Test {
protected:
    void SetUp() override {
        mPath = (std::filesystem::temp_directory_path() /
                 ("vykapi_filereader_" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        std::FILE* file = std::fopen(mPath.c_str(), "wb");
        // A fatal failure here makes gtest skip the test body, and it keeps fwrite from getting a
        // null file.
        ASSERT_NE(file, nullptr);
        std::fwrite(kSample, 1, sizeof kSample, file);
        std::fclose(file);
    }
    void TearDown() override { std::remove(mPath.c_str()); }
    std::string mPath;
};

TEST_F(FileReaderFile, ReadsAFileAsRawBytes) {
    FileReader reader;
    ASSERT_TRUE(reader.Open(mPath));
    ReadSample(reader);
    EXPECT_EQ(reader.GetPos(), 7u);
    ExpectFailure([&] { reader.ReadByte(); }, "Attempt to read past end of file.");
    // The size is measured once and remembered, without moving the position.
    reader.SetPos(2);
    EXPECT_EQ(reader.GetSize(), 7u);
    EXPECT_EQ(reader.GetPos(), 2u);
    reader.Close();
    EXPECT_EQ(reader.GetPos(), 0u);
    ExpectFailure([&] { reader.ReadByte(); }, "NULL File.");
}

TEST_F(FileReaderFile, RefusesEmptyAndMissingPaths) {
    FileReader reader(mPath);
    EXPECT_TRUE(reader.IsOpen());
    // A failed open reports false instead of throwing; only the later calls on the closed reader
    // throw.
    EXPECT_FALSE(reader.Open(""));
    EXPECT_FALSE(reader.IsOpen()); // the old file was closed first
    EXPECT_FALSE(reader.Open(mPath + ".missing"));
    ExpectFailure([&] { reader.Skip(1); }, "NULL File.");
    uint8_t byte;
    ExpectFailure([&] { reader.Read(&byte, 1); }, "NULL File.");
}

TEST(FileReaderMemory, ReadsAMemoryBlockAndRefusesToPassItsEnd) {
    FileReader reader(kSample, sizeof kSample);
    ReadSample(reader);
    ExpectFailure([&] { reader.ReadByte(); }, "Attempt to read past end of mem buffer.");
    // One byte is left, so a two-byte read must fail as a whole, without handing out the byte that
    // is there.
    reader.SetPos(6);
    uint8_t bytes[2] = {0, 0};
    ExpectFailure([&] { reader.Read(bytes, 2); }, "Attempt to read past end of mem buffer.");
    EXPECT_EQ(reader.GetPos(), 6u); // a failed read leaves the position
    EXPECT_EQ(bytes[0], 0);
    ExpectFailure([&] { reader.Skip(2); }, "Attempt to read past end of mem buffer.");
    reader.Skip(1); // up to the end is allowed
    // ...but a position at the end is not.
    ExpectFailure([&] { reader.SetPos(7); }, "Attempt to setpos past end of mem buffer.");
    EXPECT_EQ(reader.GetPos(), 7u);
}

TEST(FileReaderMemory, OwnsOrSharesItsMemory) {
    uint8_t* block = ByteBuffer::AllocateBlock(2);
    block[0] = 0xCD;
    block[1] = 0xAB;
    // Passing true hands the block over, so the test must not free it.
    FileReader owner(block, 2, true); // freed by the reader (checked by the leak sanitizer)
    EXPECT_EQ(owner.ReadShort(), 0xABCD);

    FileReader sharer;
    {
        // The test's own reference ends with this scope; the reads below work only if the reader
        // holds one too.
        SmartPtr<ByteBuffer> buffer = MakeRef<ByteBuffer>(kSample, sizeof kSample);
        sharer.OpenMemory(buffer);
    }
    ReadSample(sharer);
    sharer.Close();
    EXPECT_EQ(sharer.GetSize(), 0u);
}

} // namespace
