#include "VYKAPI/protocol/MsgHeader.h"

namespace VYKAPI {

void MsgHeader::AppendSmall(WriteBuffer& buffer, uint16_t serviceType, uint16_t messageType) {
    buffer.AppendByte(kSmallHeaderType);
    buffer.AppendShort(serviceType);
    buffer.AppendShort(messageType);
}

void MsgHeader::AppendWide(WriteBuffer& buffer, uint32_t serviceType, uint32_t messageType) {
    buffer.AppendLong(serviceType);
    buffer.AppendLong(messageType);
}

bool MsgHeader::ReadSmall(ReadBuffer& reader, uint16_t serviceType, uint16_t messageType) {
    uint8_t headerType = reader.ReadByte();
    uint16_t service = reader.ReadShort();
    uint16_t message = reader.ReadShort();
    return headerType == kSmallHeaderType && service == serviceType && message == messageType;
}

bool MsgHeader::IsSessionExpiredNotice(const ByteBuffer* reply) {
    if (!reply || reply->GetSize() < kSessionExpiredMinSize) {
        return false;
    }
    ReadBuffer reader(*reply);
    uint32_t service = reader.ReadLong();
    uint32_t message = reader.ReadLong();
    return service == kSessionService && message == kSessionExpiredMessage;
}

} // namespace VYKAPI
