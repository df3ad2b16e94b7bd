// Feeds arbitrary bytes to the daemon's directory service the way a connection
// does: through the frame reader, then each body to the request handler. Every
// reply must be a well-formed frame that the client library can parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/protocol/GetEntityRequest.h"
#include "servers/config/Config.h"
#include "servers/directory/DirectoryService.h"
#include "servers/loop/FrameReader.h"

namespace {

const char* kTree = R"(
[directory]
listen = 127.0.0.1:0
reply_entities = 2
reply_bytes = 200
[dir /QT7700]
display = New game
permission = 1 2 3 4
permission = 2 5 6 7
data_text = a:hello
[service /QT7700/UserID Server]
address = 127.0.0.1:15301
display = User ids
data = raw:00ff
[service /QT7700/Rankings Server]
address = 127.0.0.1:15302
[service /QT7700/Third]
address = 127.0.0.1:15303
[service /HelixServers/Auth/AuthServer]
address = 127.0.0.1:15401
)";

vykd::DirectoryService& Service() {
    static vykd::DirectoryService* service = [] {
        auto* s = new vykd::DirectoryService();
        vykd::Config config;
        std::string error;
        if (!config.Parse(kTree, error) || !s->Load(config, error)) {
            std::abort();
        }
        return s;
    }();
    return *service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vykd::DirectoryService& service = Service();
    vykd::FrameReader reader(vykd::DirectoryService::kLengthFieldSize);
    reader.Feed(data, size);
    std::vector<uint8_t> body;
    // The raw input is also tried as one body, so that the fuzzer needs no framing.
    std::vector<std::vector<uint8_t>> bodies = {std::vector<uint8_t>(data, data + size)};
    while (reader.Next(body) == vykd::FrameReader::Result::Frame) {
        bodies.push_back(body);
    }
    for (const auto& one : bodies) {
        std::vector<vykd::Frame> replies;
        std::string log;
        if (!service.HandleRequest(one.data(), one.size(), replies, log)) {
            if (!replies.empty()) {
                std::abort();
            }
            continue;
        }
        VYKAPI::GetEntityRequest check;
        for (const vykd::Frame& frame : replies) {
            if (frame.size() < 5 || frame.size() >= vykd::FrameReader::kLengthLimit) {
                std::abort();
            }
            try {
                VYKAPI::StatusCode status =
                    check.ParseReply(frame.data() + 4, static_cast<uint32_t>(frame.size() - 4));
                if (status == VYKAPI::WS_ServerReq_InvalidReplyHeader) {
                    std::abort();
                }
            } catch (const VYKAPI::ReadBufferException&) {
                std::abort(); // the daemon wrote a reply its clients cannot read
            }
        }
    }
    return 0;
}
