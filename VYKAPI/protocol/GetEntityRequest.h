#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/DirEntity.h"

namespace VYKAPI {

// One path of a directory multi-get: what is asked (flags, path, data types) and,
// after the request, its answer (entities and status).
class GetEntityRequest : public RefCount {
public:
    // Message types of the directory service (service type 2).
    static constexpr uint16_t kMultiGetRequestType = 113;
    static constexpr uint16_t kMultiGetReplyType = 3;
    // The sequence byte of a reply: set on the last reply for an entity request.
    static constexpr uint8_t kLastReply = 0x80;
    // The kind byte sent with every entity request.
    static constexpr uint8_t kRequestKind = 'D';
    // The path travels with a 2-byte prefix, each data type with a 1-byte prefix.
    static constexpr uint8_t kPathPrefixWidth = 2;
    static constexpr uint8_t kDataTypePrefixWidth = 1;
    static constexpr uint32_t kMaxPathLength = WriteBuffer::MaxPrefixedCount(kPathPrefixWidth);
    static constexpr uint32_t kMaxDataTypeLength =
        WriteBuffer::MaxPrefixedCount(kDataTypePrefixWidth);

    GetEntityRequest() = default;
    GetEntityRequest(uint32_t getFlags, std::u16string path, std::set<std::string> dataTypes = {})
        : getFlags(getFlags), path(std::move(path)), dataTypes(std::move(dataTypes)) {}

    // Whether the path and every data type fit their length prefixes.
    bool FitsOnWire() const;
    // This request's part of a multi-get message: flags (with the type bit added when
    // both kinds are wanted), kind, path, data types in ascending byte order. False
    // (and the writer marked refused) when FitsOnWire does not hold.
    bool WriteRequest(WriteBuffer& writer) const;
    // The daemon's side of WriteRequest; returns the kind byte that was sent. Throws
    // ReadBufferException when the bytes run out.
    uint8_t ReadRequest(ReadBuffer& reader);

    // Parses one reply into this request, appending its entities: returns
    // WS_ServerReq_InvalidReplyHeader for a wrong header, the directory status when it
    // is negative, WS_ServerReq_Recv when more replies follow for this request, else 0.
    // Throws ReadBufferException when the reply is shorter than its own counts.
    StatusCode ParseReply(const uint8_t* data, uint32_t size);

    void ClearEntities() { entities.clear(); }

    uint32_t getFlags = 0x06020837;
    std::u16string path;
    std::set<std::string> dataTypes;
    std::vector<DirEntityPtr> entities;
    StatusCode status = WS_None;
};

using GetEntityRequestPtr = SmartPtr<GetEntityRequest>;

} // namespace VYKAPI
