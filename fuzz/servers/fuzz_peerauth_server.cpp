// The daemon's end of the peer authentication over arbitrary messages. The first byte
// picks the point of the exchange that the rest of the input meets: a fresh connection
// (the input is the first message) or one that a valid authentication request (of
// either certificate form) has brought to challenge 2. Every answer must be one frame
// that reads as challenge 1 or a completion, and a refusal must close the connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "VYKAPI/buffers/WriteBuffer.h"
#include "fuzz/servers/FuzzProxy.h"
#include "servers/proxy/PeerAuthServer.h"

namespace {

std::vector<uint8_t> AuthRequestBody(const std::vector<uint8_t>& certificate, uint8_t authMode) {
    VYKAPI::WriteBuffer body;
    body.AppendLong(203);
    body.AppendLong(50);
    body.AppendByte(authMode);
    body.AppendByte(1);
    body.AppendShort(authMode == 2 ? 0 : 1);
    body.AppendShort(static_cast<uint16_t>(certificate.size()));
    body.AppendBytes(certificate.data(), static_cast<uint32_t>(certificate.size()));
    return std::vector<uint8_t>(body.GetData(), body.GetData() + body.GetLength());
}

void CheckReply(const vykd::PeerAuthServer::Result& result) {
    if (!result.reply) {
        std::abort(); // every message is answered
    }
    const std::vector<uint8_t>& frame = *result.reply;
    if (frame.size() < 14) {
        std::abort();
    }
    uint32_t length = frame[0] | (frame[1] << 8) | (frame[2] << 16) | (uint32_t(frame[3]) << 24);
    uint32_t messageType = frame[8] | (frame[9] << 8);
    if (length != frame.size() || frame[4] != 203 || (messageType != 51 && messageType != 53)) {
        std::abort();
    }
    if (result.status != 0 && (!result.close || messageType != 53)) {
        std::abort();
    }
}

// Servers brought to challenge 2 once per process (the request costs two public-key
// encryptions); each input meets a copy.
struct Prepared {
    Prepared() {
        fuzzproxy::FuzzProxy& proxy = fuzzproxy::Shared();
        const uint64_t nowMs = proxy.service->NowMs();
        for (int mode = 1; mode < 4; ++mode) {
            servers.emplace_back(proxy.identity, &proxy.service->Sessions(), 4,
                                 &proxy.service->Verifier());
            const std::vector<uint8_t> request = AuthRequestBody(
                mode == 1 ? proxy.clientCertificate : proxy.clientCertificate2, mode == 3 ? 2 : 1);
            vykd::PeerAuthServer::Result first =
                servers.back().HandleMessage(request.data(), request.size(), nowMs);
            CheckReply(first);
            if (first.close) {
                std::abort(); // a valid request is accepted
            }
        }
    }
    std::vector<vykd::PeerAuthServer> servers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzproxy::FuzzProxy& proxy = fuzzproxy::Shared();
    static Prepared prepared;
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0] % 4;
    const uint64_t nowMs = proxy.service->NowMs();
    vykd::PeerAuthServer server =
        mode == 0 ? vykd::PeerAuthServer(proxy.identity, &proxy.service->Sessions(), 4,
                                         &proxy.service->Verifier())
                  : prepared.servers[mode - 1];
    vykd::PeerAuthServer::Result result = server.HandleMessage(data + 1, size - 1, nowMs);
    CheckReply(result);
    if (result.authenticated && server.UserId() != proxy.userId) {
        std::abort();
    }
    return 0;
}
