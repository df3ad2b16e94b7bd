/*
 * Checks how AuthContext keeps login keys in a list and a store file, and what it writes into the
 * login data. Expected bytes are spelled out by hand, so file and record layouts are compared
 * exactly. A new key has time 0, which marks it as unconfirmed; UpdateLoginKeys gives such keys a
 * time stamp and drops outdated ones, and a change to the list rewrites the store. The last test
 * covers the peer data and the server addresses.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "VYKAPI/auth/AuthContext.h"
#include "tests/auth/LoginTestSupport.h"

using namespace VYKAPI;
using logintest::Bytes;

namespace {

// Gives eight consecutive values from the seed, wrapping past 255. Different seeds give different
// first bytes, so the keys differ too.
std::array<uint8_t, 8> Key(uint8_t seed) {
    std::array<uint8_t, 8> key{};
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(seed + i);
    }
    return key;
}

// The store's layout written out by hand: a count byte, then per entry the time
// (little-endian) and the 8 key bytes.
Bytes StoreBytes(const std::vector<std::pair<uint32_t, uint8_t>>& entries) {
    logintest::Writer w;
    w.U8(static_cast<uint8_t>(entries.size()));
    for (const auto& [time, seed] : entries) {
        w.U32(time);
        const auto key = Key(seed);
        w.Raw(Bytes(key.begin(), key.end()));
    }
    return w.bytes;
}

// gtest builds a new fixture for each test, and the tests count on starting without a store file.
class AuthContextTest : public ::testing::Test {
protected:
    LoginDirectory mDirectory;
    const std::string mStore = AuthContext::kLoginKeyStoreName;
};

} // namespace

TEST_F(AuthContextTest, ConfirmedKeysAreStampedAndForgottenOnesDropped) {
    const uint32_t issue = 1'700'000'000;
    // The times cover both sides of the limit: unconfirmed, just before the issue time, equal to
    // it and just after it.
    LoginDirectory::Write(mStore,
                          StoreBytes({{0, 1}, {issue - 1, 2}, {issue, 3}, {issue + 1, 4}, {0, 5}}));
    AuthContextPtr context = MakeRef<AuthContext>();
    context->LoadLoginKeys();
    ASSERT_EQ(context->GetLoginKeys().size(), 5u);

    context->UpdateLoginKeys(issue, 3600);
    const uint32_t stamp = issue + 3600 + 120;
    // Keys 1 and 5 had time 0 and get the stamp, which is the issue time plus the 3600 passed in
    // plus 120. Keys 2 and 3 are dropped, as a time equal to the issue time is already too old.
    // Key 4 keeps its own time, and the order is unchanged.
    EXPECT_EQ(LoginDirectory::Read(mStore), StoreBytes({{stamp, 1}, {issue + 1, 4}, {stamp, 5}}));
    EXPECT_EQ(LoginDirectory::Mode(mStore), 0600u);
}

TEST_F(AuthContextTest, AddAndRemoveRewriteTheStoreWhole) {
    AuthContextPtr context = MakeRef<AuthContext>();
    context->LoadLoginKeys(); // no file: an empty list
    EXPECT_TRUE(context->GetLoginKeys().empty());
    EXPECT_FALSE(LoginDirectory::Exists(mStore));
    // Nothing to update, nothing written.
    context->UpdateLoginKeys(100, 100);
    EXPECT_FALSE(LoginDirectory::Exists(mStore));

    context->AddLoginKey(Key(10).data());
    context->AddLoginKey(Key(20).data());
    // New keys go to the front, so the one added last comes first.
    EXPECT_EQ(LoginDirectory::Read(mStore), StoreBytes({{0, 20}, {0, 10}}));
    EXPECT_EQ(LoginDirectory::Mode(mStore), 0600u);

    // Only an unconfirmed entry is removed; a confirmed one with the same key stays.
    context->UpdateLoginKeys(1000, 10);
    // The list now holds key 10 twice, once with time 0 and once with 1130, which is 1000 + 10 +
    // 120.
    context->AddLoginKey(Key(10).data());
    context->RemoveLoginKey(Key(10).data());
    EXPECT_EQ(LoginDirectory::Read(mStore), StoreBytes({{1130, 20}, {1130, 10}}));
    // Removing what is not there leaves the file alone.
    std::filesystem::remove(mStore);
    context->RemoveLoginKey(Key(99).data());
    EXPECT_FALSE(LoginDirectory::Exists(mStore));

    // No temporary file is left beside the store.
    context->AddLoginKey(Key(30).data());
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mDirectory.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(AuthContextTest, AFullStoreGivesUpItsOldestKeyForANewOne) {
    AuthContextPtr context = MakeRef<AuthContext>();
    // 255 is the largest number the store's count byte can express.
    for (int i = 0; i < 255; ++i) {
        context->AddLoginKey(Key(static_cast<uint8_t>(i)).data());
    }
    ASSERT_EQ(context->GetLoginKeys().size(), 255u);
    EXPECT_EQ(context->GetLoginKeys().back().key, Key(0));
    // Key 200 is already in the list and is added again, not merged. The oldest entry, key 0,
    // makes room for it, which leaves key 1 at the back.
    context->AddLoginKey(Key(200).data());
    const auto keys = context->GetLoginKeys();
    ASSERT_EQ(keys.size(), 255u);
    EXPECT_EQ(keys.front().key, Key(200));
    EXPECT_EQ(keys.back().key, Key(1));
    const Bytes file = LoginDirectory::Read(mStore);
    ASSERT_EQ(file.size(), 1u + 255u * 12u);
    EXPECT_EQ(file[0], 255);

    // The login request carries them all behind one count byte.
    WriteBuffer keysRecord;
    context->WriteLoginKeys(keysRecord);
    // The request leaves out the times, so an entry takes 8 bytes here against 12 in the store.
    ASSERT_EQ(keysRecord.GetLength(), 1u + 255u * 8u);
    EXPECT_EQ(keysRecord.GetData()[0], 255);
}

TEST_F(AuthContextTest, LoadingReplacesTheListAndKeepsTheWholeEntriesOfACutStore) {
    AuthContextPtr context = MakeRef<AuthContext>();
    context->AddLoginKey(Key(1).data());
    Bytes cut = StoreBytes({{5, 2}, {6, 3}, {7, 4}});
    // Of 37 bytes 34 remain: the count, two whole entries and 9 bytes of the third. The count byte
    // still says 3, so the reader must go by the bytes present.
    cut.resize(cut.size() - 3);
    LoginDirectory::Write(mStore, cut);
    context->LoadLoginKeys();
    const auto keys = context->GetLoginKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].time, 5u);
    EXPECT_EQ(keys[0].key, Key(2));
    EXPECT_EQ(keys[1].key, Key(3));

    // The file exists but lacks even the count byte, and it must still clear the list.
    LoginDirectory::Write(mStore, {});
    context->LoadLoginKeys();
    EXPECT_TRUE(context->GetLoginKeys().empty());
}

TEST_F(AuthContextTest, AStoreReplacedOverAReadableFileBecomesPrivate) {
    LoginDirectory::Write(mStore, StoreBytes({}));
    // The wider mode of the old file must not carry over to the one that replaces it.
    std::filesystem::permissions(mStore, std::filesystem::perms(0644));
    AuthContextPtr context = MakeRef<AuthContext>();
    context->AddLoginKey(Key(1).data());
    EXPECT_EQ(LoginDirectory::Mode(mStore), 0600u);
}

TEST_F(AuthContextTest, AStoreThatCannotBeWrittenKeepsTheListInMemory) {
    AuthContextPtr context = MakeRef<AuthContext>();
    context->SetKeyStorePath("missing-directory/_vyklogin.ks");
    context->AddLoginKey(Key(1).data());
    EXPECT_EQ(context->GetLoginKeys().size(), 1u);
    EXPECT_FALSE(LoginDirectory::Exists("missing-directory"));
}

TEST_F(AuthContextTest, TheLoginDataNamesTheCommunityAndTheKeys) {
    AuthContextPtr context = MakeRef<AuthContext>();
    context->SetCommunity(u"first");
    // The second call replaces the first name, so only QT appears in the data.
    context->SetCommunity(u"QT");
    WriteBuffer plain;
    context->WriteLoginData(plain);
    EXPECT_EQ(Bytes(plain.GetData(), plain.GetData() + plain.GetLength()),
              logintest::Writer().U8(0).U8(1).Wide(u"QT").U16(0).bytes);

    context->AddLoginKey(Key(7).data());
    WriteBuffer withKeys;
    context->WriteLoginData(withKeys);
    const auto key = Key(7);
    // The key record is a count byte followed by the keys, 9 bytes for one key. It raises the
    // number of records from 0 to 1.
    Bytes record = logintest::Writer().U8(1).Raw(Bytes(key.begin(), key.end())).bytes;
    EXPECT_EQ(Bytes(withKeys.GetData(), withKeys.GetData() + withKeys.GetLength()),
              logintest::Writer().U8(0).U8(1).Wide(u"QT").U16(1).Record(6, record).bytes);
}

TEST_F(AuthContextTest, PeerDataStartsEmptyAndNullMeansEmpty) {
    AuthContextPtr context = MakeRef<AuthContext>();
    EXPECT_EQ(context->GetLastStatus(), WS_None);
    AuthPeerDataPtr empty = context->GetPeerData();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->IsValid());
    EXPECT_TRUE(empty->IsExpired(-1000000));
    EXPECT_EQ(empty->SecondsLeft(), 0u);
    EXPECT_FALSE(empty->GetKeyBlock()->IsValid());
    context->SetPeerData(nullptr);
    ASSERT_TRUE(context->GetPeerData());
    // The variable empty still holds the earlier object, so a different pointer proves that a new
    // one was made.
    EXPECT_NE(context->GetPeerData().get(), empty.get());
    // A default address is refused, and so is a repeated one, which leaves a single server in the
    // list.
    EXPECT_FALSE(context->AddAddress(NetAddress()));
    EXPECT_TRUE(context->AddAddress(NetAddress("127.0.0.1:15101")));
    EXPECT_FALSE(context->AddAddress(NetAddress("127.0.0.1:15101")));
    EXPECT_EQ(context->GetServers()->Count(), 1u);
}
