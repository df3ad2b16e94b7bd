#include "VYKAPI/requests/DBProxyOp.h"

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace VYKAPI {

DBProxyOp::DBProxyOp(ServerContext* serverContext) : ServerRequestOp(serverContext) {}

DBProxyOp::~DBProxyOp() = default;

StatusCode DBProxyOp::GetNextRequest() {
    WriteBuffer request(mLengthFieldSize, true);
    MsgHeader::AppendSmall(request, MsgHeader::kDBProxyService, mMessageType);
    request.AppendShort(mSubType);
    if (mRequestData) {
        request.AppendBytes(mRequestData->GetData(), mRequestData->GetSize());
    }
    mRequest = request.ToByteBuffer(true);
    return WS_ServerReq_Recv;
}

StatusCode DBProxyOp::CheckResponse() {
    return HandleReplyPart(mReply);
}

StatusCode DBProxyOp::HandleReplyPart(const ByteBuffer* part) {
    ReadBuffer reader;
    if (part) {
        reader.Init(part->GetData(), part->GetSize());
    }
    const uint8_t headerType = reader.ReadByte();
    const uint16_t serviceType = reader.ReadShort();
    const uint16_t messageType = reader.ReadShort();
    const uint16_t subType = reader.ReadShort();
    const int16_t status = static_cast<int16_t>(reader.ReadShort());
    std::string text;
    reader.ReadString(text, 2);
    const uint8_t flags = reader.ReadByte();
    if (headerType != MsgHeader::kSmallHeaderType || serviceType != MsgHeader::kDBProxyService) {
        return InvalidReplyHeader();
    }
    mReplyMessageType = messageType;
    mReplySubType = subType;
    mReplyText = std::move(text);
    if (uint64_t{mReplyAccumulator.GetLength()} + reader.BytesLeft() > mMaxReplyDataBytes) {
        // Nothing more of this answer is kept; the server is given up.
        mReplyAccumulator.Reset();
        RecordServerError(WS_CommServ_MessageExceedsMax);
        return WS_ServerReq_TryNextServer;
    }
    mReplyAccumulator.AppendBytes(reader.GetCurrent(), reader.BytesLeft());
    if ((flags & kLastPartFlag) == 0) {
        return WS_ServerReq_Recv;
    }
    mReplyData = mReplyAccumulator.ToByteBuffer(true);
    return static_cast<StatusCode>(status);
}

void DBProxyOp::ResetForServer() {
    // Parts of an abandoned server's answer never mix with the next server's.
    mReplyAccumulator.Reset();
    mReplyData = nullptr;
}

} // namespace VYKAPI
