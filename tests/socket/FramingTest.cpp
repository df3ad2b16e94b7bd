/*
 * Checks message framing from both ends: what BlockingSocket accepts from the wire and what Frame
 * builds for sending. The receive cases come from the table in FrameCases, whose outcomes are
 * turned into status codes here. The send tests first compare exact header bytes, then pass frames
 * through the socket and back by way of the peer. A length counts its own field as well as the
 * body, and a two-byte field switches to an escaped form when the length would reach 0xFFFF.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "tests/support/FrameCases.h"
#include "tests/support/ScriptedPeer.h"

using namespace VYKAPI;
using namespace VYKAPI::test;

namespace {

constexpr uint32_t kLimitMs = 20000;

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Low byte first, whatever the byte order of the machine: 65537 gives 01 00 01 00.
Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// A truncated frame leaves the switch and expects WS_AsyncSocket_Shutdown, because the peer closes
// while the rest of the frame is still awaited.
StatusCode ExpectedStatus(FrameCase::Outcome outcome) {
    switch (outcome) {
    case FrameCase::Outcome::Body:
        return WS_Success;
    case FrameCase::Outcome::InvalidLength:
        return WS_RecvMsg_InvalidMessageLength;
    case FrameCase::Outcome::InvalidFieldSize:
        return WS_RecvMsg_InvalidLengthFieldSize;
    case FrameCase::Outcome::Truncated:
        break;
    }
    return WS_AsyncSocket_Shutdown;
}

class FramingReceive : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FramingReceive, EnforcesEveryLimitOfTheLengthField) {
    const FrameCase& c = GetParam();
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    ASSERT_EQ(socket->BlockingConnect(peer.GetAddress(), kLimitMs), WS_Success);
    // Nothing on the wire announces the width of the length field, so the socket has to be told
    // before it reads the first message.
    socket->SetLengthFieldSize(c.fieldSize);
    // Closing straight after the bytes makes a truncated frame end at once instead of running into
    // the time limit.
    peer.Send(c.wire).Close();
    SmartPtr<ByteBuffer> message;
    EXPECT_EQ(socket->BlockingRecvMsg(message, kLimitMs), ExpectedStatus(c.outcome));
    if (c.outcome == FrameCase::Outcome::Body) {
        ASSERT_FALSE(message.IsNull());
        // The body is the tail of the wire bytes, so counting back from the end finds it without
        // knowing which header form was used.
        Bytes expectedBody(c.wire.end() - static_cast<long>(c.bodySize), c.wire.end());
        EXPECT_EQ(ToBytes(message), expectedBody);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FramingReceive, ::testing::ValuesIn(FrameCases()),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST(FramingSend, BuildsFramesWithTheLengthCountingItsOwnField) {
    // Five body bytes plus the four of the field give 9.
    EXPECT_EQ(Frame(Pattern(5), 4), Concat(Le32(9), Pattern(5)));
    // 65532 + 2 is 65534, or 0xFFFE, the largest length the plain two-byte form can hold, since
    // 0xFFFF is the marker.
    Bytes plain = Frame(Pattern(65532), 2);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 2), (Bytes{0xFE, 0xFF}));
    // One byte more would give 65535, the marker itself, so the frame escapes: FF FF, then a
    // 32-bit length. That length is 65533 + 4 = 65537; it counts its own four bytes but not the
    // marker, so the whole frame is two bytes longer.
    Bytes escaped = Frame(Pattern(65533), 2);
    EXPECT_EQ(Bytes(escaped.begin(), escaped.begin() + 6), Concat({0xFF, 0xFF}, Le32(65537)));
    EXPECT_EQ(escaped.size(), 65533u + 6);
    EXPECT_EQ(Frame({0x41}, 1), (Bytes{0x02, 0x41}));
}

// Frames go out through the same socket they are read back from (through the peer's
// echo), so that sender and receiver agree on every form.
TEST(FramingSend, WhatIsSentIsReceivedInEveryForm) {
    for (uint8_t fieldSize : {1, 2, 4}) {
        for (size_t size : {size_t{1}, size_t{200}, size_t{65532}, size_t{65533}, size_t{255995}}) {
            // A one-byte field tops out at 254 + 1 = 255, so the larger sizes are skipped for it.
            if ((fieldSize == 1 && size > 254) || (fieldSize == 2 && size > 255995)) {
                continue;
            }
            ScriptedPeer peer;
            SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
            ASSERT_EQ(socket->BlockingConnect(peer.GetAddress(), kLimitMs), WS_Success);
            socket->SetLengthFieldSize(fieldSize);
            Bytes frame = Frame(Pattern(size), fieldSize);
            // The read is scripted before the send, so the peer drains the stream meanwhile; a
            // large frame could otherwise fill the buffers and stall the blocking send.
            peer.Read(frame.size());
            ASSERT_EQ(socket->BlockingSendMsg(ToBuffer(frame), kLimitMs), WS_Success);
            ASSERT_TRUE(peer.WaitIdle());
            // Equality with the frame shows that BlockingSendMsg puts the given bytes on the wire
            // unchanged and adds no header of its own.
            ASSERT_EQ(peer.Received(), frame);
            peer.Send(peer.Received());
            SmartPtr<ByteBuffer> message;
            ASSERT_EQ(socket->BlockingRecvMsg(message, kLimitMs), WS_Success)
                << int(fieldSize) << " " << size;
            EXPECT_EQ(ToBytes(message), Pattern(size));
        }
    }
}

TEST(FramingReceive, AppliesReceiveTransformsToTheBodyAlone) {
    struct Reverser : MsgTransform {
        StatusCode TransformRecv(SmartPtr<ByteBuffer>& body) override {
            Bytes bytes = ToBytes(body);
            std::reverse(bytes.begin(), bytes.end());
            body = ToBuffer(bytes);
            return WS_Success;
        }
    };
    struct Refuser : MsgTransform {
        StatusCode TransformRecv(SmartPtr<ByteBuffer>&) override {
            return WS_CommServ_DecryptionFailed;
        }
    };
    ScriptedPeer peer;
    SmartPtr<BlockingSocket> socket = MakeRef<BlockingSocket>();
    ASSERT_EQ(socket->BlockingConnect(peer.GetAddress(), kLimitMs), WS_Success);
    socket->AddTransform(std::make_unique<Reverser>());
    // Both frames go out in one piece, so the first receive must stop at its frame's end and leave
    // the second intact for the next call.
    peer.Send(Concat(Frame({1, 2, 3}), Frame({4, 5})));
    SmartPtr<ByteBuffer> message;
    ASSERT_EQ(socket->BlockingRecvMsg(message, kLimitMs), WS_Success);
    EXPECT_EQ(ToBytes(message), (Bytes{3, 2, 1}));
    socket->AddTransform(std::make_unique<Refuser>()); // runs first on receive
    EXPECT_EQ(socket->BlockingRecvMsg(message, kLimitMs), WS_CommServ_DecryptionFailed);
}

} // namespace
