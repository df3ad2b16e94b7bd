// Feeds an arbitrary byte stream through a real loopback connection to successive
// RecvMsgOps and checks each outcome against a plain model of the framing rules:
// every body must match the model, the first refusal must carry the model's status,
// and a stream that ends inside a frame must end with WS_AsyncSocket_Shutdown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VYKAPI/VYKSocket/BlockingSocket.h"
#include "VYKAPI/VYKSocket/FrameLength.h"
#include "VYKAPI/platform/PlatformSocket.h"

using namespace VYKAPI;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Failure limit of one receive: the data is all there before the receive starts.
constexpr uint32_t kLimitMs = 10000;
// Every receive reads at most one frame; a stream of n bytes has at most n frames.
constexpr size_t kMaxFrames = 1 << 16;

struct Expected {
    std::vector<std::vector<uint8_t>> bodies;
    StatusCode end;
};

uint32_t Le(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return value;
}

Expected Model(uint8_t fieldSize, const uint8_t* data, size_t size) {
    Expected result;
    if (fieldSize != 1 && fieldSize != 2 && fieldSize != 4) {
        result.end = WS_RecvMsg_InvalidLengthFieldSize;
        return result;
    }
    size_t at = 0;
    for (;;) {
        size_t n = fieldSize;
        if (size - at < n) {
            result.end = WS_AsyncSocket_Shutdown;
            return result;
        }
        uint32_t value = Le(data + at, n);
        at += n;
        if (value <= n || value >= FrameLength::kLengthLimit) {
            result.end = WS_RecvMsg_InvalidMessageLength;
            return result;
        }
        if (value == 0xFFFF && n == 2) {
            n = 4;
            if (size - at < n) {
                result.end = WS_AsyncSocket_Shutdown;
                return result;
            }
            value = Le(data + at, n);
            at += n;
            if (value <= n || value >= FrameLength::kLengthLimit) {
                result.end = WS_RecvMsg_InvalidMessageLength;
                return result;
            }
        }
        size_t body = value - n;
        if (size - at < body) {
            result.end = WS_AsyncSocket_Shutdown;
            return result;
        }
        result.bodies.emplace_back(data + at, data + at + body);
        at += body;
    }
}

struct Loopback {
    SmartPtr<AsyncSocket> listener = MakeRef<AsyncSocket>();
    NetAddress address;
    Loopback() {
        Check(listener->Bind(NetAddress("127.0.0.1", 0), true) == WS_Success);
        Check(listener->Listen(16) == WS_Success);
        address = NetAddress("127.0.0.1", listener->GetLocalPort());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static Loopback loopback;
    // Larger streams would not fit into the socket buffers before the receive starts.
    if (size < 1 || size > (256u << 10)) {
        return 0;
    }
    // Byte 0: the length-field size (1, 2 or 4 mostly, anything else now and then).
    const uint8_t sizes[8] = {1, 2, 4, 4, 2, 1, 0, 3};
    uint8_t fieldSize = sizes[input[0] & 7];
    const uint8_t* stream = input + 1;
    size_t streamSize = size - 1;

    SmartPtr<BlockingSocket> client = MakeRef<BlockingSocket>();
    client->Open();
    client->SetReceiveBufferSize(1 << 20);
    Check(client->BlockingConnect(loopback.address, kLimitMs) == WS_Success);
    loopback.listener->WaitForReadable(kLimitMs);
    SmartPtr<AsyncSocket> server;
    Check(loopback.listener->Accept(server) == WS_Success);
    server->SetSendBufferSize(1 << 20);
    // The peer sends the whole stream and closes.
    size_t sent = 0;
    while (sent < streamSize) {
        uint32_t count = 0;
        StatusCode status = server->Send(stream + sent, uint32_t(streamSize - sent), count);
        sent += count;
        if (status != WS_Success && status != WS_TimedOut) {
            break;
        }
        if (sent < streamSize) {
            server->WaitForWritable(kLimitMs);
        }
    }
    Check(sent == streamSize);
    server->Close();

    client->SetLengthFieldSize(fieldSize);
    Expected expected = Model(fieldSize, stream, streamSize);
    size_t frame = 0;
    for (; frame < kMaxFrames; ++frame) {
        SmartPtr<ByteBuffer> message;
        StatusCode status = client->BlockingRecvMsg(message, kLimitMs);
        if (status != WS_Success) {
            Check(frame == expected.bodies.size());
            Check(status == expected.end);
            break;
        }
        Check(frame < expected.bodies.size());
        const std::vector<uint8_t>& body = expected.bodies[frame];
        Check(message->GetSize() == body.size());
        Check(std::memcmp(message->GetData(), body.data(), body.size()) == 0);
    }
    // An abortive close leaves no connection waiting out its time on either side, so
    // that millions of runs do not use up the loopback ports.
    PlatformSetLinger(client->GetHandle(), true, 0);
    client->Close();
    return 0;
}
