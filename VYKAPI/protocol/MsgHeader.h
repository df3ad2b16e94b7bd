#pragma once

#include <cstdint>

#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"

namespace VYKAPI {

// The headers that start every message body, and the service types they name.
class MsgHeader {
public:
    // First byte of a message with the small header (service and message type as u16).
    static constexpr uint8_t kSmallHeaderType = 5;
    // First byte of every message on a connection with an encrypted session.
    static constexpr uint8_t kEncryptedHeaderType = 12;
    // Bytes of the small header: type byte, service type, message type.
    static constexpr uint32_t kSmallHeaderSize = 5;
    // Bytes of the wide header: service type and message type as u32, no type byte.
    static constexpr uint32_t kWideHeaderSize = 8;

    static constexpr uint16_t kDirectoryService = 2;
    static constexpr uint16_t kAuthService = 12;
    static constexpr uint16_t kDBProxyService = 14;
    static constexpr uint32_t kPeerAuthService = 203;
    // The notice that a server no longer knows a cached session: wide header 1, 15.
    static constexpr uint32_t kSessionService = 1;
    static constexpr uint32_t kSessionExpiredMessage = 15;
    static constexpr uint32_t kSessionExpiredMinSize = 10;

    static void AppendSmall(WriteBuffer& buffer, uint16_t serviceType, uint16_t messageType);
    static void AppendWide(WriteBuffer& buffer, uint32_t serviceType, uint32_t messageType);
    // Reads a small header and tells whether it names the expected service and
    // message; throws ReadBufferException when the bytes are too few.
    static bool ReadSmall(ReadBuffer& reader, uint16_t serviceType, uint16_t messageType);
    // A reply of at least 10 bytes starting with the wide header 1, 15.
    static bool IsSessionExpiredNotice(const ByteBuffer* reply);
};

} // namespace VYKAPI
