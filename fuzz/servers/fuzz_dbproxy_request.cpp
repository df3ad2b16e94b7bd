// The database proxy's request side over arbitrary bytes: the procedures (plain
// requests of an authenticated account), the session frames of both modes with a
// fixed key, and what a connection does with a first message that is neither. The
// first byte picks which. Replies must be frames that the client reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "fuzz/servers/FuzzProxy.h"
#include "servers/proxy/DBProxyConnection.h"
#include "servers/proxy/PeerSession.h"

namespace {

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A reply part as the client reads it: small header 5/14, status, text, flags, data.
void CheckProxyReply(const vykd::Frame& frame) {
    if (frame.size() < 4) {
        std::abort();
    }
    try {
        VYKAPI::ReadBuffer reader(frame.data() + 4, static_cast<uint32_t>(frame.size() - 4));
        if (reader.ReadByte() != 5 || reader.ReadShort() != 14) {
            std::abort();
        }
        reader.ReadShort();
        reader.ReadShort();
        reader.ReadShort();
        std::string text;
        reader.ReadString(text, 2);
        reader.ReadByte();
    } catch (const VYKAPI::ReadBufferException&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzproxy::FuzzProxy& proxy = fuzzproxy::Shared();
    if (size < 1) {
        return 0;
    }
    const std::vector<uint8_t> body(data + 1, data + size);
    const uint64_t nowMs = proxy.service->NowMs();
    switch (data[0] % 4) {
    case 0: {
        std::vector<vykd::Frame> replies;
        std::string logLine;
        proxy.service->Handler().Handle(proxy.userId, body, static_cast<uint32_t>(nowMs / 1000),
                                        replies, logLine);
        if (replies.empty()) {
            std::abort();
        }
        for (const vykd::Frame& reply : replies) {
            CheckProxyReply(reply);
        }
        // Keep the account transferable, so later inputs meet the same state.
        std::string error;
        proxy.storage.ResetTransfer(proxy.userId, error);
        break;
    }
    case 1:
    case 2: {
        const int mode =
            data[0] % 4 == 1 ? vykd::PeerSession::kReusable : vykd::PeerSession::kPerConnection;
        vykd::PeerSession session(mode, 7, kKey, sizeof kKey, 4, nowMs);
        std::vector<uint8_t> plain;
        if (session.Open(body, plain, nowMs) == 0) {
            // What opens seals again and opens to the same bytes on a twin session.
            vykd::Frame frame = {0, 0, 0, 0};
            frame.insert(frame.end(), plain.begin(), plain.end());
            uint32_t length = static_cast<uint32_t>(frame.size());
            for (int i = 0; i < 4; ++i) {
                frame[i] = static_cast<uint8_t>(length >> (8 * i));
            }
            vykd::Frame sealed;
            if (session.Seal(frame, sealed, nowMs) != 0) {
                std::abort();
            }
            vykd::PeerSession twin(mode, 7, kKey, sizeof kKey, 4, nowMs);
            std::vector<uint8_t> again;
            std::vector<uint8_t> sealedBody(sealed.begin() + 4, sealed.end());
            if (twin.Open(sealedBody, again, nowMs) != 0 || again != plain) {
                std::abort();
            }
        }
        break;
    }
    default: {
        vykd::DBProxyConnection connection(*proxy.service);
        std::vector<vykd::Frame> replies;
        std::string logLine;
        connection.OnMessage(body, replies, logLine);
        break;
    }
    }
    return 0;
}
