#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "VYKAPI/VYKSocket/NetAddress.h"
#include "VYKAPI/buffers/ByteBuffer.h"
#include "VYKAPI/buffers/ReadBuffer.h"
#include "VYKAPI/buffers/WriteBuffer.h"
#include "VYKAPI/core/RefCount.h"
#include "VYKAPI/core/SmartPtr.h"

namespace VYKAPI {

// One entry of a directory answer: a directory or a service. Each field is present
// only when the reply's get flags contain its bit; absent fields stay empty or zero.
class DirEntity : public RefCount {
public:
    static constexpr uint8_t kDirectoryType = 'D';
    static constexpr uint8_t kServiceType = 'S';
    // Bytes of a network address: port, then IPv4 address, both in network byte order.
    static constexpr uint32_t kNetAddressSize = 6;

    struct DataObject {
        std::string type;
        SmartPtr<ByteBuffer> data;
    };
    struct Permission {
        uint8_t kind = 0;
        uint32_t first = 0;
        uint32_t second = 0;
        uint16_t third = 0;
    };

    // Reads one entity laid out under the given flags; throws ReadBufferException
    // when the bytes run out or a length prefix is out of range. Each data object
    // takes one from elementBudget (when given); none left also throws (see
    // GetEntityRequest::ParseReply).
    void Read(ReadBuffer& reader, uint32_t flags, uint32_t* elementBudget = nullptr);
    // Writes the entity as Read expects it under the flags. With a non-empty set of
    // data types only the data objects of those types are written.
    void Write(WriteBuffer& writer, uint32_t flags,
               const std::set<std::string>* dataTypes = nullptr) const;

    // The service's address; invalid when fewer than 6 bytes were sent.
    NetAddress GetNetAddress() const;

    bool IsDirectory() const { return type == kDirectoryType; }
    bool IsService() const { return type == kServiceType; }

    uint8_t type = 0;
    std::u16string path;
    std::u16string name;
    std::u16string displayName;
    uint32_t number100 = 0;
    uint32_t number2000 = 0;
    uint32_t number40 = 0;
    uint32_t pair8000First = 0;
    uint32_t pair4000First = 0;
    uint32_t number80 = 0;
    uint32_t pair8000Second = 0;
    uint32_t pair4000Second = 0;
    bool directoryFlag = false;
    SmartPtr<ByteBuffer> netAddress;
    std::vector<DataObject> dataObjects;
    std::vector<Permission> permissions;

private:
    // Which of the two field groups the entity carries under these flags.
    enum class Layout { Service, Directory, Neither };
    static Layout LayoutFor(uint8_t typeOnWire, uint32_t flags);
};

using DirEntityPtr = SmartPtr<DirEntity>;

} // namespace VYKAPI
