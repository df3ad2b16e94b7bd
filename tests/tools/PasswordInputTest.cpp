// The password as vyk reads it and hands it to the library: no block freed on the way
// still holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/core/SecureWipe.h"
#include "tests/support/FreedMemoryWatch.h"
#include "tools/platform/PasswordInput.h"

namespace {

using VYKAPI::test::FreedMemoryWatch;
using VYKAPI::test::Utf16Bytes;

// Read a byte at a time and converted to 16-bit units, a long password outgrows the first
// blocks of both strings.
TEST(PasswordInput, ReadingAndConvertingLeaveNoCopyInFreedMemory) {
    const std::string typed = "Kv8-long enough to outgrow the first blocks \xc3\xa9";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string line = typed + "\r\n";
    ASSERT_EQ(write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fds[1]);
    std::string password;
    std::u16string wide;
    std::string error;
    const std::vector<std::string> needles = {"Kv8-long", Utf16Bytes(u"Kv8-long")};
    {
        FreedMemoryWatch watch(needles);
        ASSERT_TRUE(vyk::PasswordInput::FromDescriptor(fds[0], password, error)) << error;
        EXPECT_EQ(password, typed);
        ASSERT_TRUE(VYKAPI::Utf8ToUtf16(password, wide));
        EXPECT_EQ(wide, u"Kv8-long enough to outgrow the first blocks \u00e9");
        std::string back = VYKAPI::Utf16ToUtf8(wide);
        EXPECT_EQ(back, typed);
        for (std::string* narrow : {&password, &back}) {
            VYKAPI::SecureWipe(*narrow);
            narrow->shrink_to_fit();
        }
        VYKAPI::SecureWipe(wide);
        wide.shrink_to_fit();
        EXPECT_EQ(watch.Hits(), 0) << watch.FirstHit();
    }
    close(fds[0]);
}

} // namespace
