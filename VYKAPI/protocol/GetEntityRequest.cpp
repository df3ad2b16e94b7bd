#include "VYKAPI/protocol/GetEntityRequest.h"

#include "VYKAPI/buffers/ReadBufferException.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "VYKAPI/protocol/MsgHeader.h"

namespace VYKAPI {

bool GetEntityRequest::FitsOnWire() const {
    if (path.size() > kMaxPathLength || dataTypes.size() > 0xFFFF) {
        return false;
    }
    for (const std::string& dataType : dataTypes) {
        if (dataType.size() > kMaxDataTypeLength) {
            return false;
        }
    }
    return true;
}

bool GetEntityRequest::WriteRequest(WriteBuffer& writer) const {
    writer.AppendLong(DirGetFlags::ForWire(getFlags));
    writer.AppendByte(kRequestKind);
    bool written = writer.AppendWString(path, kPathPrefixWidth);
    if (dataTypes.size() > 0xFFFF) {
        return false;
    }
    writer.AppendShort(static_cast<uint16_t>(dataTypes.size()));
    for (const std::string& dataType : dataTypes) {
        written = writer.AppendString(dataType, kDataTypePrefixWidth) && written;
    }
    return written;
}

uint8_t GetEntityRequest::ReadRequest(ReadBuffer& reader) {
    getFlags = reader.ReadLong();
    uint8_t kind = reader.ReadByte();
    reader.ReadWString(path, kPathPrefixWidth);
    uint16_t count = reader.ReadShort();
    dataTypes.clear();
    for (uint16_t i = 0; i < count; ++i) {
        std::string dataType;
        reader.ReadString(dataType, kDataTypePrefixWidth);
        dataTypes.insert(std::move(dataType));
    }
    return kind;
}

StatusCode GetEntityRequest::ParseReply(const uint8_t* data, uint32_t size) {
    ReadBuffer reader(data, size);
    if (!MsgHeader::ReadSmall(reader, MsgHeader::kDirectoryService, kMultiGetReplyType)) {
        return WS_ServerReq_InvalidReplyHeader;
    }
    int16_t replyStatus = static_cast<int16_t>(reader.ReadShort());
    if (replyStatus < 0) {
        return static_cast<StatusCode>(replyStatus);
    }
    uint8_t sequence = reader.ReadByte();
    uint32_t flags = reader.ReadLong();
    uint16_t count = reader.ReadShort();
    // Parse the whole reply before keeping any of it, so that an unreadable reply
    // adds nothing to the answer.
    std::vector<DirEntityPtr> parsed;
    // Under some flags an entity or a data object takes no bytes at all, so a short
    // reply could announce millions of them. Every element must be backed by at
    // least one byte of the reply; a reply announcing more is unreadable.
    uint32_t elementBudget = size;
    for (uint16_t i = 0; i < count; ++i) {
        if (elementBudget-- == 0) {
            throw ReadBufferException();
        }
        DirEntityPtr entity = MakeRef<DirEntity>();
        entity->Read(reader, flags, &elementBudget);
        parsed.push_back(entity);
    }
    entities.insert(entities.end(), parsed.begin(), parsed.end());
    return (sequence & kLastReply) ? WS_Success : WS_ServerReq_Recv;
}

} // namespace VYKAPI
