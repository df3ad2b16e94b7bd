#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "VYKAPI/platform/Entropy.h"
#include "VYKAPI/platform/PrivateFile.h"
#include "VYKAPI/platform/SystemTime.h"

using namespace VYKAPI;

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), by the era method:
// an oracle independent of the system's calendar functions.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

TEST(SystemTime, CalendarFieldsFileTimeAndUnixTimeTellTheSameTime) {
    // Read the three in a loop until two readings of the Unix time agree, so that a
    // second boundary between the readings cannot make them differ.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int64_t unixBefore = GetUnixTime();
        const SystemTime parts = GetSystemTime();
        const uint64_t fileTime = GetSystemTimeAsFileTime();
        const int64_t unixAfter = GetUnixTime();
        if (unixBefore != unixAfter) {
            continue;
        }
        ASSERT_GE(parts.year, 2020);
        ASSERT_GE(parts.month, 1);
        ASSERT_LE(parts.month, 12);
        ASSERT_GE(parts.day, 1);
        ASSERT_LE(parts.day, 31);
        EXPECT_LE(parts.hour, 23);
        EXPECT_LE(parts.minute, 59);
        EXPECT_LE(parts.second, 60);
        EXPECT_LE(parts.milliseconds, 999);
        const int64_t days = DaysFromCivil(parts.year, parts.month, parts.day);
        const int64_t fromParts =
            days * 86400 + parts.hour * 3600 + parts.minute * 60 + parts.second;
        EXPECT_EQ(fromParts, unixBefore);
        // 1970-01-01 was a Thursday (4).
        EXPECT_EQ(parts.dayOfWeek, static_cast<uint16_t>((days % 7 + 7 + 4) % 7));
        // 100-nanosecond intervals since 1601: 11644473600 seconds before 1970.
        EXPECT_EQ(static_cast<int64_t>(fileTime / 10000000u) - 11644473600, unixBefore);
        return;
    }
    FAIL() << "the Unix time never read the same twice in a row";
}

TEST(DiskFreeSpace, DescribesTheCurrentDrive) {
    const DiskFreeSpace disk = GetCurrentDiskFreeSpace();
    EXPECT_GT(disk.sectorsPerCluster, 0u);
    EXPECT_GT(disk.bytesPerSector, 0u);
    EXPECT_GT(disk.totalClusters, 0u);
    EXPECT_LE(disk.freeClusters, disk.totalClusters);
}

TEST(Entropy, FillsLargeAndTinyBuffersWithFreshBytes) {
    std::vector<uint8_t> first(4096, 0);
    std::vector<uint8_t> second(4096, 0);
    ASSERT_TRUE(GetOSEntropy(first.data(), first.size()));
    ASSERT_TRUE(GetOSEntropy(second.data(), second.size()));
    EXPECT_NE(first, second);
    // Every byte value should appear in 4096 random bytes (missing one has odds
    // of about 256 * e^-16).
    std::array<bool, 256> seen{};
    for (uint8_t byte : first) {
        seen[byte] = true;
    }
    for (int value = 0; value < 256; ++value) {
        EXPECT_TRUE(seen[value]) << value;
    }
    uint8_t one = 0;
    EXPECT_TRUE(GetOSEntropy(&one, 1));
    EXPECT_TRUE(GetOSEntropy(nullptr, 0));
}

std::string ReadWhole(const std::string& path) {
    std::string content;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            content.append(buffer, got);
        }
        std::fclose(file);
    }
    return content;
}

TEST(PrivateFile, ReplacesTheWholeFileAndLeavesNoTemporaryBehind) {
    const std::string path = "platform-private-file.bin";
    std::remove(path.c_str());
    const std::string first = "first content, longer than the second";
    ASSERT_TRUE(
        PrivateFile::Replace(path, reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    EXPECT_EQ(ReadWhole(path), first);
    const std::string second("second\0bytes", 12);
    ASSERT_TRUE(
        PrivateFile::Replace(path, reinterpret_cast<const uint8_t*>(second.data()), second.size()));
    EXPECT_EQ(ReadWhole(path), second);
    ASSERT_TRUE(PrivateFile::Replace(path, nullptr, 0));
    EXPECT_EQ(ReadWhole(path), "");
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.size() > path.size() && name.compare(0, path.size() + 1, path + ".") == 0)
            << "left behind: " << name;
    }
    EXPECT_EQ(std::remove(path.c_str()), 0);
}

TEST(PrivateFile, FailsInAFolderThatDoesNotExist) {
    const std::string path = "no-such-folder-here/private.bin";
    const uint8_t byte = 7;
    EXPECT_FALSE(PrivateFile::Replace(path, &byte, 1));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(file, nullptr);
    if (file) {
        std::fclose(file);
    }
}

} // namespace
