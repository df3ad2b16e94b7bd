#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/protocol/DBProxyProtocol.h"
#include "VYKAPI/requests/ServerRequestOp.h"

namespace VYKAPI {

// One call of a database-proxy procedure, named by a message type and a sub-type, with
// an opaque block of request data. The reply may come in several parts; their data is
// collected, and the last part's status, text, message type and sub-type are the
// result. The operation finishes with the procedure's status (0 or a negative
// database-proxy status); broken connections and unreadable replies go to the next
// server instead.
class DBProxyOp : public ServerRequestOp {
public:
    // Procedure family and sub-types that read the old game's ratings and write the
    // new game's.
    static constexpr uint16_t kRatingsMessageType = DBProxyProtocol::kRatingsMessageType;
    static constexpr uint16_t kReadOldRatingsSubType = DBProxyProtocol::kReadOldRatingsSubType;
    static constexpr uint16_t kWriteNewRatingsSubType = DBProxyProtocol::kWriteNewRatingsSubType;
    // Bit of a reply part's flags that marks the last part.
    static constexpr uint8_t kLastPartFlag = DBProxyProtocol::kLastPartFlag;
    // The most reply data one answer may bring, over all its parts: 16 MiB, 256 times
    // the stand-in service's default record limit (max_record_bytes) and far more than a
    // ratings record holds, whose copy must fit one request frame (under 256000 bytes).
    // A server whose parts pass it is abandoned with WS_CommServ_MessageExceedsMax
    // (the next server is tried; alone, the operation ends with that status), so a
    // server that never sends its last part cannot make the client buffer without end.
    static constexpr uint32_t kDefaultMaxReplyDataBytes = 16u * 1024u * 1024u;

    explicit DBProxyOp(ServerContext* serverContext = nullptr);
    ~DBProxyOp() override;
    StatusCode GetNextRequest() override;
    StatusCode CheckResponse() override;
    void ResetForServer() override;

    // One reply part, as CheckResponse judges it; throws ReadBufferException for a part
    // too short for its fields.
    StatusCode HandleReplyPart(const ByteBuffer* part);

    void SetMessageType(uint16_t type) { mMessageType = type; }
    uint16_t GetMessageType() const { return mMessageType; }
    void SetSubType(uint16_t subType) { mSubType = subType; }
    uint16_t GetSubType() const { return mSubType; }
    // Sent unchanged after the header; null sends none.
    void SetRequestData(ByteBuffer* data) { mRequestData = data; }
    SmartPtr<ByteBuffer> GetRequestData() const { return mRequestData; }

    // The bound on the reply data of one answer (see kDefaultMaxReplyDataBytes).
    void SetMaxReplyDataBytes(uint32_t bytes) { mMaxReplyDataBytes = bytes; }
    uint32_t GetMaxReplyDataBytes() const { return mMaxReplyDataBytes; }

    uint16_t GetReplyMessageType() const { return mReplyMessageType; }
    uint16_t GetReplySubType() const { return mReplySubType; }
    // The data of every part of the answer that ended the operation; null until then.
    SmartPtr<ByteBuffer> GetReplyData() const { return mReplyData; }
    const std::string& GetReplyText() const { return mReplyText; }

private:
    uint16_t mMessageType = 0;
    uint16_t mReplyMessageType = 0;
    uint16_t mSubType = 0;
    uint16_t mReplySubType = 0;
    SmartPtr<ByteBuffer> mRequestData;
    uint32_t mMaxReplyDataBytes = kDefaultMaxReplyDataBytes;
    WriteBuffer mReplyAccumulator;
    SmartPtr<ByteBuffer> mReplyData;
    std::string mReplyText;
};

using DBProxyOpPtr = SmartPtr<DBProxyOp>;

} // namespace VYKAPI
