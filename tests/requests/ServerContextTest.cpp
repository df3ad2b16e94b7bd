/*
 * Checks the server list that requests work through: which addresses it accepts, how a failure
 * reorders it and when it is shuffled. Addresses go in through AddAddress, NotifyFailed changes
 * their order, and CopyAddresses gives the order to try. Passing false to the constructor keeps
 * insertion order, which the tests with fixed expectations need.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "VYKAPI/requests/ServerContext.h"

using namespace VYKAPI;

TEST(ServerContext, RefusesDuplicatesAndInvalidAddresses) {
    ServerContextPtr context = MakeRef<ServerContext>(false);
    EXPECT_TRUE(context->AddAddress(NetAddress("127.0.0.1:15101")));
    EXPECT_FALSE(context->AddAddress(NetAddress("127.0.0.1:15101")));
    // 0x3AFD is port 15101, high byte first, so this equals the address parsed from text above and
    // must be refused as a duplicate.
    uint8_t bytes[6] = {0x3A, 0xFD, 127, 0, 0, 1};
    NetAddress fromBytes;
    fromBytes.SetFromBytes(bytes);
    EXPECT_FALSE(context->AddAddress(fromBytes)) << "same key from its wire bytes";
    EXPECT_FALSE(context->AddAddress(NetAddress()));
    EXPECT_FALSE(context->AddAddress(NetAddress("no-colon")));
    EXPECT_TRUE(context->AddAddress(NetAddress("127.0.0.1:15102")));
    EXPECT_EQ(context->Count(), 2u);
}

TEST(ServerContext, FailedServerMovesToTheEnd) {
    ServerContextPtr context = MakeRef<ServerContext>(false);
    for (int port = 1; port <= 3; ++port) {
        ASSERT_TRUE(context->AddAddress(NetAddress("10.0.0.1", static_cast<uint16_t>(port))));
    }
    // The order goes from 1, 2, 3 to 2, 3, 1; the later failure of 2 makes it 3, 1, 2.
    context->NotifyFailed(NetAddress("10.0.0.1", 1));
    context->NotifyFailed(NetAddress("10.0.0.9", 1)); // not listed: nothing happens
    std::vector<NetAddress> order;
    context->CopyAddresses(order);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].GetPort(), 2);
    EXPECT_EQ(order[1].GetPort(), 3);
    EXPECT_EQ(order[2].GetPort(), 1);
    // The index follows the move: failing the new first moves it behind 1.
    context->NotifyFailed(NetAddress("10.0.0.1", 2));
    context->CopyAddresses(order);
    EXPECT_EQ(order[0].GetPort(), 3);
    EXPECT_EQ(order[2].GetPort(), 2);
}

TEST(ServerContext, ShufflesOnceBeforeFirstUse) {
    // Every order of three servers turns up over many contexts, and a context keeps
    // its order from one copy to the next.
    std::set<std::vector<uint16_t>> seen;
    for (int round = 0; round < 300; ++round) {
        ServerContextPtr context = MakeRef<ServerContext>();
        for (int port = 1; port <= 3; ++port) {
            context->AddAddress(NetAddress("10.0.0.1", static_cast<uint16_t>(port)));
        }
        std::vector<NetAddress> first;
        std::vector<NetAddress> second;
        context->CopyAddresses(first);
        context->CopyAddresses(second);
        ASSERT_EQ(first, second);
        std::vector<uint16_t> ports;
        for (const NetAddress& a : first) {
            ports.push_back(a.GetPort());
        }
        std::vector<uint16_t> sorted = ports;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, (std::vector<uint16_t>{1, 2, 3}));
        seen.insert(ports);
    }
    // Three servers have 3! = 6 orders. With an even shuffle, the chance that 300 rounds miss one
    // of them is about 6 × (5/6)^300, roughly 10^-23.
    EXPECT_EQ(seen.size(), 6u);
}
