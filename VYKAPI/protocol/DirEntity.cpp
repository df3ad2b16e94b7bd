#include "VYKAPI/protocol/DirEntity.h"

#include <map>

#include "VYKAPI/buffers/ReadBufferException.h"

#include "VYKAPI/protocol/DirGetFlags.h"

namespace VYKAPI {

using namespace DirGetFlags;

DirEntity::Layout DirEntity::LayoutFor(uint8_t typeOnWire, uint32_t flags) {
    if (typeOnWire == kServiceType || !(flags & kAnyDirectories)) {
        return Layout::Service;
    }
    if (typeOnWire == kDirectoryType || !(flags & kServices)) {
        return Layout::Directory;
    }
    // Both kinds asked for without the type byte (or an unknown type byte): neither
    // group is present.
    return Layout::Neither;
}

void DirEntity::Read(ReadBuffer& reader, uint32_t flags, uint32_t* elementBudget) {
    if (flags & kTypes) {
        type = reader.ReadByte();
    }
    switch (LayoutFor(type, flags)) {
    case Layout::Service:
        if (flags & kServicePath) {
            reader.ReadWString(path, 2);
        }
        if (flags & kServiceName) {
            reader.ReadWString(name, 2);
        }
        if (flags & kServiceAddress) {
            netAddress = reader.ReadByteBuffer(1);
        }
        break;
    case Layout::Directory:
        if (flags & kDirPath) {
            reader.ReadWString(path, 2);
        }
        if (flags & kDirName) {
            reader.ReadWString(name, 2);
        }
        if (flags & kDirFlag) {
            directoryFlag = reader.ReadBool();
        }
        break;
    case Layout::Neither:
        break;
    }
    if (flags & kDisplayName) {
        reader.ReadWString(displayName, 2);
    }
    if (flags & kNumber100) {
        number100 = reader.ReadLong();
    }
    if (flags & kNumber40) {
        number40 = reader.ReadLong();
    }
    if (flags & kNumber80) {
        number80 = reader.ReadLong();
    }
    if (flags & kNumber2000) {
        number2000 = reader.ReadLong();
    }
    if (flags & kPair8000) {
        pair8000First = reader.ReadLong();
        pair8000Second = reader.ReadLong();
    }
    if (flags & kPair4000) {
        pair4000First = reader.ReadLong();
        pair4000Second = reader.ReadLong();
    }
    if (flags & kDataObjects) {
        uint16_t count = reader.ReadShort();
        dataObjects.clear();
        for (uint16_t i = 0; i < count; ++i) {
            if (elementBudget && (*elementBudget)-- == 0) {
                throw ReadBufferException();
            }
            DataObject object;
            if (flags & kDataObjectTypes) {
                reader.ReadString(object.type, 1);
            }
            if (flags & kDataObjectData) {
                object.data = reader.ReadByteBuffer(2);
            }
            dataObjects.push_back(std::move(object));
        }
    }
    if (flags & kPermissions) {
        uint16_t groups = reader.ReadShort();
        permissions.clear();
        for (uint16_t g = 0; g < groups; ++g) {
            uint8_t kind = reader.ReadByte();
            uint16_t entries = reader.ReadShort();
            for (uint16_t e = 0; e < entries; ++e) {
                Permission permission;
                permission.kind = kind;
                permission.first = reader.ReadLong();
                permission.second = reader.ReadLong();
                permission.third = reader.ReadShort();
                permissions.push_back(permission);
            }
        }
    }
}

void DirEntity::Write(WriteBuffer& writer, uint32_t flags,
                      const std::set<std::string>* dataTypes) const {
    uint8_t typeOnWire = 0;
    if (flags & kTypes) {
        typeOnWire = type;
        writer.AppendByte(type);
    }
    switch (LayoutFor(typeOnWire, flags)) {
    case Layout::Service:
        if (flags & kServicePath) {
            writer.AppendWString(path, 2);
        }
        if (flags & kServiceName) {
            writer.AppendWString(name, 2);
        }
        if (flags & kServiceAddress) {
            writer.AppendBuffer(netAddress.get(), 1);
        }
        break;
    case Layout::Directory:
        if (flags & kDirPath) {
            writer.AppendWString(path, 2);
        }
        if (flags & kDirName) {
            writer.AppendWString(name, 2);
        }
        if (flags & kDirFlag) {
            writer.AppendByte(directoryFlag ? 1 : 0);
        }
        break;
    case Layout::Neither:
        break;
    }
    if (flags & kDisplayName) {
        writer.AppendWString(displayName, 2);
    }
    if (flags & kNumber100) {
        writer.AppendLong(number100);
    }
    if (flags & kNumber40) {
        writer.AppendLong(number40);
    }
    if (flags & kNumber80) {
        writer.AppendLong(number80);
    }
    if (flags & kNumber2000) {
        writer.AppendLong(number2000);
    }
    if (flags & kPair8000) {
        writer.AppendLong(pair8000First);
        writer.AppendLong(pair8000Second);
    }
    if (flags & kPair4000) {
        writer.AppendLong(pair4000First);
        writer.AppendLong(pair4000Second);
    }
    if (flags & kDataObjects) {
        const bool filtered = dataTypes && !dataTypes->empty();
        uint32_t countOffset = writer.GetLength();
        writer.AppendShort(0);
        uint16_t count = 0;
        for (const DataObject& object : dataObjects) {
            if (filtered && !dataTypes->count(object.type)) {
                continue;
            }
            if (flags & kDataObjectTypes) {
                writer.AppendString(object.type, 1);
            }
            if (flags & kDataObjectData) {
                writer.AppendBuffer(object.data.get(), 2);
            }
            ++count;
        }
        writer.SetShort(countOffset, count);
    }
    if (flags & kPermissions) {
        // Entries travel in groups of one kind, in the order the kinds first appear.
        std::vector<uint8_t> kinds;
        std::map<uint8_t, std::vector<const Permission*>> byKind;
        for (const Permission& permission : permissions) {
            auto& group = byKind[permission.kind];
            if (group.empty()) {
                kinds.push_back(permission.kind);
            }
            group.push_back(&permission);
        }
        writer.AppendShort(static_cast<uint16_t>(kinds.size()));
        for (uint8_t kind : kinds) {
            const auto& group = byKind[kind];
            writer.AppendByte(kind);
            writer.AppendShort(static_cast<uint16_t>(group.size()));
            for (const Permission* permission : group) {
                writer.AppendLong(permission->first);
                writer.AppendLong(permission->second);
                writer.AppendShort(permission->third);
            }
        }
    }
}

NetAddress DirEntity::GetNetAddress() const {
    NetAddress address;
    if (netAddress && netAddress->GetSize() >= kNetAddressSize) {
        address.SetFromBytes(netAddress->GetData());
    }
    return address;
}

} // namespace VYKAPI
