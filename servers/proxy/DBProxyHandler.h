#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VYKAPI/protocol/DBProxyProtocol.h"
#include "VYKAPI/protocol/MsgHeader.h"
#include "servers/loop/Service.h"
#include "servers/storage/Storage.h"

namespace vykd {

// The procedures of the database proxy (service 14), for one authenticated account:
//   1005/5  the account's KADREL4 ratings record
//   1005/7  the request data becomes the account's QT7700 ratings record, once
// Requests: [5][u16 14][u16 message type][u16 sub-type][data]. Replies: the same header,
// then [i16 status][u16 text length][text][u8 flags, 0x80 on the last part][data];
// data longer than one part is spread over several.
class DBProxyHandler {
public:
    static constexpr uint16_t kServiceType = VYKAPI::MsgHeader::kDBProxyService;
    static constexpr uint16_t kRatingsMessage = VYKAPI::DBProxyProtocol::kRatingsMessageType;
    static constexpr uint16_t kGetKadrel4 = VYKAPI::DBProxyProtocol::kReadOldRatingsSubType;
    static constexpr uint16_t kTransferToQt7700 = VYKAPI::DBProxyProtocol::kWriteNewRatingsSubType;
    static constexpr uint8_t kLastPart = VYKAPI::DBProxyProtocol::kLastPartFlag;
    // Reply data per part: well inside the 256000-byte frame limit with the
    // encryption's few added bytes.
    static constexpr size_t kDefaultPartBytes = 60000;
    // The largest QT7700 record accepted.
    static constexpr size_t kDefaultMaxRecordBytes = 65536;

    struct Settings {
        size_t maxRecordBytes = kDefaultMaxRecordBytes;
        size_t partBytes = kDefaultPartBytes;
    };

    DBProxyHandler(Storage& store, Settings settings, uint8_t lengthFieldSize)
        : mStore(store), mSettings(settings), mLengthFieldSize(lengthFieldSize) {}

    // Answers one plain request of the account userId with complete plain frames.
    // Every request is answered, a malformed one too; logLine says what was done.
    void Handle(uint32_t userId, const std::vector<uint8_t>& body, uint32_t now,
                std::vector<Frame>& replies, std::string& logLine) const;

    // A one-part reply (also for refusals before the account is known).
    Frame Reply(uint16_t messageType, uint16_t subType, int16_t status, const std::string& text,
                const uint8_t* data = nullptr, size_t size = 0, bool last = true) const;

private:
    void AppendParts(uint16_t messageType, uint16_t subType, int16_t status,
                     const std::string& text, const std::vector<uint8_t>& data,
                     std::vector<Frame>& replies) const;

    Storage& mStore;
    Settings mSettings;
    uint8_t mLengthFieldSize;
};

} // namespace vykd
