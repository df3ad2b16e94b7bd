// Arbitrary reply parts through DBProxyOp::CheckResponse, as the request operation
// feeds them: the input is cut into parts (2-byte little-endian length, then the
// bytes). A part may continue the answer, end it, or throw the parse-time exception
// that sends the request to the next server (which forgets the parts so far).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/requests/DBProxyOp.h"

namespace {

class ReplyFeeder : public VYKAPI::DBProxyOp {
public:
    void SetReply(VYKAPI::ByteBuffer* reply) { mReply = reply; }
};

// Bytes after the fixed fields of a part: header, sub-type, status, text length, flags.
constexpr size_t kFixedPartBytes = 12;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYKAPI::SmartPtr<ReplyFeeder> op = VYKAPI::MakeRef<ReplyFeeder>();
    op->SetMessageType(VYKAPI::DBProxyOp::kRatingsMessageType);
    op->SetSubType(VYKAPI::DBProxyOp::kReadOldRatingsSubType);
    op->GetNextRequest();
    // The most the collected data can hold: every byte of the parts since the reset.
    size_t sinceReset = 0;
    size_t pos = 0;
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
            if (length >= kFixedPartBytes && data[pos - length + 9] == 0 &&
                data[pos - length + 10] == 0) {
                std::abort(); // a part with an empty text and its flags is long enough
            }
            op->ResetForServer();
            sinceReset = 0;
            continue;
        }
        if (result == VYKAPI::WS_ServerReq_TryNextServer) {
            op->ResetForServer();
            sinceReset = 0;
            continue;
        }
        sinceReset += length;
        if (result == VYKAPI::WS_ServerReq_Recv) {
            continue;
        }
        // The answer ended with the status of its last part, in 16 bits.
        if (result < -32768 || result > 32767 || !op->GetReplyData() ||
            op->GetReplyData()->GetSize() > sinceReset) {
            std::abort();
        }
        op->ResetForServer();
        sinceReset = 0;
    }
    return 0;
}
