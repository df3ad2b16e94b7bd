// Arbitrary reply bodies through GetMultiDirOp::CheckResponse, as the request
// operation feeds them: the input is cut into bodies (2-byte little-endian length,
// then the bytes), each becomes the reply, and CheckResponse judges it until it ends
// the exchange or throws the parse-time exception the request operation catches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/requests/GetMultiDirOp.h"

namespace {

class ReplyFeeder : public VYKAPI::GetMultiDirOp {
public:
    void SetReply(VYKAPI::ByteBuffer* reply) { mReply = reply; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    VYKAPI::SmartPtr<ReplyFeeder> op = VYKAPI::MakeRef<ReplyFeeder>();
    op->SetGetFlags(VYKAPI::DirGetFlags::kUtilityLookup);
    const int paths = data[0] % 4; // 0 to 3 entity requests (0: the throw-away request)
    for (int i = 0; i < paths; ++i) {
        op->AddPath(u"/QT7700");
    }
    op->GetNextRequest();
    size_t pos = 1;
    while (pos + 2 <= size) {
        size_t length = data[pos] | static_cast<size_t>(data[pos + 1]) << 8;
        pos += 2;
        if (length > size - pos) {
            length = size - pos;
        }
        VYKAPI::SmartPtr<VYKAPI::ByteBuffer> reply =
            VYKAPI::MakeRef<VYKAPI::ByteBuffer>(data + pos, static_cast<uint32_t>(length));
        pos += length;
        op->SetReply(reply);
        VYKAPI::StatusCode result;
        try {
            result = op->CheckResponse();
        } catch (const VYKAPI::ReadBufferException&) {
            op->ResetForServer();
            op->GetNextRequest();
            continue;
        }
        if (result == VYKAPI::WS_ServerReq_Recv) {
            continue;
        }
        // The exchange ended: every request has a final status, and the verdict
        // matches the count of failed ones.
        uint32_t failed = 0;
        for (const auto& request : op->GetRequests()) {
            if (request->status == VYKAPI::WS_ServerReq_Recv ||
                request->status == VYKAPI::WS_None) {
                std::abort();
            }
            failed += request->status != VYKAPI::WS_Success;
        }
        if (paths > 0 && failed != op->GetFailedRequests()) {
            std::abort();
        }
        op->ResetForServer();
        op->GetNextRequest();
    }
    return 0;
}
