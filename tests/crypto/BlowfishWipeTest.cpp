// A cipher's key is a login's session key: with it, the request sent reads as the
// password. No block the cipher gives back may still hold it. This program replaces the
// global allocation functions (the freed-memory watch), which is why it is a test
// program of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VYKAPI/crypto/Blowfish.h"
#include "tests/support/FreedMemoryWatch.h"

namespace {

using VYKAPI::Blowfish;
using VYKAPI::test::FreedMemoryWatch;

const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// A key replaced by a longer one, a copy, a wiped key and the ciphers' ends.
TEST(BlowfishWipe, NoKeyOutlivesItsCipherInFreedMemory) {
    const std::string first = "Sk1-first key.";
    const std::string second = "Sk2-a longer second key!";
    const std::string plain = "a frame to encrypt";
    const std::vector<std::string> needles = {first, second};
    FreedMemoryWatch watch(needles);
    {
        Blowfish cipher;
        ASSERT_TRUE(cipher.setKey(Bytes(first), first.size()));
        ASSERT_TRUE(cipher.setKey(Bytes(second), second.size()));
        Blowfish copy = cipher;
        auto sealed = cipher.encrypt(Bytes(plain), plain.size());
        auto opened = copy.decrypt(sealed->GetData(), sealed->GetSize());
        ASSERT_TRUE(opened);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->GetData()), opened->GetSize()),
                  plain);
        copy.wipeKey();
        EXPECT_FALSE(copy.isKeySet());
        EXPECT_FALSE(copy.encrypt(Bytes(plain), plain.size()));
    }
    EXPECT_EQ(watch.Hits(), 0) << watch.FirstHit();
}

} // namespace
