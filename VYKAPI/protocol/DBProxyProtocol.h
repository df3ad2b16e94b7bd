#pragma once

#include <cstdint>

namespace VYKAPI {

// The database proxy (service type 14), as both ends see it. Requests:
// [5][u16 14][u16 message type][u16 sub-type][data]. Replies: the same header, then
// [i16 status][u16 text length][text][u8 flags][data], possibly in several parts.
namespace DBProxyProtocol {

// Procedure family and sub-types that read the old game's ratings and write the new
// game's.
constexpr uint16_t kRatingsMessageType = 1005;
constexpr uint16_t kReadOldRatingsSubType = 5;
constexpr uint16_t kWriteNewRatingsSubType = 7;
// Bit of a reply part's flags that marks the last part.
constexpr uint8_t kLastPartFlag = 0x80;

} // namespace DBProxyProtocol

} // namespace VYKAPI
