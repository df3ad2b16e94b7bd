#include "servers/directory/DirectoryTree.h"

#include <algorithm>

#include "VYKAPI/buffers/Utf8Text.h"
#include "servers/config/AddressText.h"

namespace vykd {

using VYKAPI::ByteBuffer;
using VYKAPI::DirEntity;
using VYKAPI::DirEntityPtr;

namespace {

std::string Where(const ConfigSection& section) {
    return "line " + std::to_string(section.line) + ": [" + section.kind + " " + section.argument +
           "]: ";
}

std::string Where(const ConfigEntry& entry) {
    return "line " + std::to_string(entry.line) + ": " + entry.key + ": ";
}

bool ParseHex(const std::string& text, std::string& out) {
    if (text.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            char c = text[i + k];
            int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + digit;
        }
        out.push_back(static_cast<char>(value));
    }
    return true;
}

bool ParseNumbers(const ConfigEntry& entry, size_t count, uint64_t maxValue,
                  std::vector<uint64_t>& out, std::string& error) {
    out.clear();
    size_t pos = 0;
    const std::string& text = entry.value;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(" \t", pos);
        if (start == std::string::npos) {
            break;
        }
        size_t end = text.find_first_of(" \t", start);
        ConfigEntry part{entry.key, text.substr(start, end - start), entry.line};
        uint64_t value = 0;
        if (!ParseUnsigned(part, maxValue, value, error)) {
            return false;
        }
        out.push_back(value);
        pos = end == std::string::npos ? text.size() : end;
    }
    if (out.size() != count) {
        error = Where(entry) + "expected " + std::to_string(count) + " numbers";
        return false;
    }
    return true;
}

bool ToWide(const std::string& text, const std::string& where, std::u16string& out,
            std::string& error) {
    if (!VYKAPI::Utf8ToUtf16(text, out)) {
        error = where + "not valid UTF-8";
        return false;
    }
    if (out.size() > DirectoryTree::kMaxWideUnits) {
        error = where + "longer than " + std::to_string(DirectoryTree::kMaxWideUnits) + " units";
        return false;
    }
    return true;
}

// Splits "/a/b/name" into "/a/b" and "name"; false when the path is not absolute or
// has an empty part.
bool SplitPath(const std::u16string& path, std::u16string& parent, std::u16string& name) {
    if (path.size() < 2 || path[0] != u'/' || path.back() == u'/') {
        return false;
    }
    if (path.find(u"//") != std::u16string::npos) {
        return false;
    }
    size_t slash = path.rfind(u'/');
    parent = slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}

bool SameBytes(const ByteBuffer& a, const ByteBuffer& b) {
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetSize(), b.GetData());
}

// Every field that Write can send, so that the size check sees the largest form.
constexpr uint32_t kAllFields = 0xFFFFFFFFu;

} // namespace

DirectoryTree::DirectoryTree() {
    mDirectories[u"/"];
}

std::u16string DirectoryTree::Normalize(const std::u16string& path) {
    std::u16string normal = path;
    while (normal.size() > 1 && normal.back() == u'/') {
        normal.pop_back();
    }
    if (normal.empty()) {
        return std::u16string(1, u'/');
    }
    return normal;
}

DirectoryTree::Directory& DirectoryTree::MakeDirectory(const std::u16string& path) {
    auto found = mDirectories.find(path);
    if (found != mDirectories.end()) {
        return found->second;
    }
    std::u16string parentPath;
    std::u16string name;
    SplitPath(path, parentPath, name);
    Directory& parent = MakeDirectory(parentPath);
    DirEntityPtr entity = VYKAPI::MakeRef<DirEntity>();
    entity->type = DirEntity::kDirectoryType;
    entity->path = parentPath;
    entity->name = name;
    parent.directories.push_back(entity);
    Directory& directory = mDirectories[path];
    directory.self = entity;
    return directory;
}

bool DirectoryTree::Load(const Config& config, std::string& error) {
    for (const ConfigSection& section : config.Sections()) {
        if (section.kind == "dir" || section.kind == "service") {
            if (!LoadEntry(section, section.kind == "service", error)) {
                return false;
            }
        }
    }
    return true;
}

bool DirectoryTree::LoadEntry(const ConfigSection& section, bool isService, std::string& error) {
    std::u16string fullPath;
    if (!ToWide(section.argument, Where(section), fullPath, error)) {
        return false;
    }
    std::u16string parentPath;
    std::u16string name;
    if (!SplitPath(fullPath, parentPath, name)) {
        error = Where(section) + "expected an absolute path such as /QT7700/Name";
        return false;
    }
    DirEntityPtr entity;
    if (isService) {
        // Several equivalent servers may share one name; only the same name at the same
        // address twice is a mistake (checked once the address is known).
        Directory& parent = MakeDirectory(parentPath);
        entity = VYKAPI::MakeRef<DirEntity>();
        entity->type = DirEntity::kServiceType;
        entity->path = parentPath;
        entity->name = name;
        parent.services.push_back(entity);
    } else {
        if (!mConfiguredDirectories.insert(fullPath).second) {
            error = Where(section) + "directory listed twice";
            return false;
        }
        entity = MakeDirectory(fullPath).self;
    }

    bool hasAddress = false;
    for (const ConfigEntry& entry : section.entries) {
        const std::string& key = entry.key;
        std::vector<uint64_t> numbers;
        if (key == "display") {
            if (!ToWide(entry.value, Where(entry), entity->displayName, error)) {
                return false;
            }
        } else if (key == "number_40" || key == "number_80" || key == "number_100" ||
                   key == "number_2000") {
            if (!ParseNumbers(entry, 1, 0xFFFFFFFFu, numbers, error)) {
                return false;
            }
            uint32_t value = static_cast<uint32_t>(numbers[0]);
            (key == "number_40"    ? entity->number40
             : key == "number_80"  ? entity->number80
             : key == "number_100" ? entity->number100
                                   : entity->number2000) = value;
        } else if (key == "pair_4000" || key == "pair_8000") {
            if (!ParseNumbers(entry, 2, 0xFFFFFFFFu, numbers, error)) {
                return false;
            }
            bool is4000 = key == "pair_4000";
            (is4000 ? entity->pair4000First : entity->pair8000First) =
                static_cast<uint32_t>(numbers[0]);
            (is4000 ? entity->pair4000Second : entity->pair8000Second) =
                static_cast<uint32_t>(numbers[1]);
        } else if (key == "data" || key == "data_text") {
            size_t colon = entry.value.find(':');
            if (colon == std::string::npos) {
                error = Where(entry) + "expected TYPE:VALUE";
                return false;
            }
            DirEntity::DataObject object;
            object.type = entry.value.substr(0, colon);
            std::string bytes = entry.value.substr(colon + 1);
            if (key == "data") {
                std::string decoded;
                if (!ParseHex(bytes, decoded)) {
                    error = Where(entry) + "the value is not hexadecimal";
                    return false;
                }
                bytes = std::move(decoded);
            }
            if (object.type.size() > kMaxDataTypeBytes || bytes.size() > kMaxDataBytes) {
                error = Where(entry) + "type above 127 bytes or data above 32767 bytes";
                return false;
            }
            object.data =
                VYKAPI::MakeRef<ByteBuffer>(bytes.data(), static_cast<uint32_t>(bytes.size()));
            entity->dataObjects.push_back(object);
        } else if (key == "permission") {
            if (!ParseNumbers(entry, 4, 0xFFFFFFFFu, numbers, error)) {
                return false;
            }
            if (numbers[0] > 0xFF || numbers[3] > 0xFFFF) {
                error = Where(entry) + "kind above 255 or last number above 65535";
                return false;
            }
            DirEntity::Permission permission;
            permission.kind = static_cast<uint8_t>(numbers[0]);
            permission.first = static_cast<uint32_t>(numbers[1]);
            permission.second = static_cast<uint32_t>(numbers[2]);
            permission.third = static_cast<uint16_t>(numbers[3]);
            entity->permissions.push_back(permission);
        } else if (key == "flag" && !isService) {
            if (!ParseBool(entry, entity->directoryFlag, error)) {
                return false;
            }
        } else if (key == "address" && isService) {
            VYKAPI::NetAddress address;
            if (!ParseAddressText(entry.value, address, error)) {
                error = Where(entry) + error;
                return false;
            }
            uint8_t bytes[DirEntity::kNetAddressSize];
            address.GetBytes(bytes);
            entity->netAddress = VYKAPI::MakeRef<ByteBuffer>(bytes, sizeof bytes);
            hasAddress = true;
        } else {
            error = Where(entry) + "unknown setting";
            return false;
        }
    }
    if (isService && !hasAddress) {
        error = Where(section) + "a service needs an address";
        return false;
    }
    if (isService) {
        const Directory& parent = mDirectories.at(parentPath);
        for (const DirEntityPtr& existing : parent.services) {
            if (existing != entity && existing->name == name &&
                SameBytes(*existing->netAddress, *entity->netAddress)) {
                error = Where(section) + "service listed twice at the same address";
                return false;
            }
        }
    }
    if (entity->dataObjects.size() > 0xFFFF || entity->permissions.size() > 0xFFFF) {
        error = Where(section) + "too many data objects or permissions";
        return false;
    }
    VYKAPI::WriteBuffer sizing;
    entity->Write(sizing, kAllFields);
    if (sizing.GetLength() > kMaxEntityBytes) {
        error = Where(section) + "the entry is too large for one reply";
        return false;
    }
    return true;
}

bool DirectoryTree::AddService(const std::string& directoryPath, const std::string& name,
                               const uint8_t address[6], std::string& error) {
    std::u16string path;
    std::u16string wideName;
    if (!ToWide(directoryPath, "", path, error) || !ToWide(name, "", wideName, error)) {
        return false;
    }
    path = Normalize(path);
    if (path[0] != u'/' || wideName.empty() || wideName.find(u'/') != std::u16string::npos) {
        error = "invalid service path";
        return false;
    }
    Directory& parent = MakeDirectory(path);
    DirEntityPtr entity = VYKAPI::MakeRef<DirEntity>();
    entity->type = DirEntity::kServiceType;
    entity->path = path;
    entity->name = wideName;
    entity->netAddress = VYKAPI::MakeRef<ByteBuffer>(address, DirEntity::kNetAddressSize);
    parent.services.push_back(entity);
    return true;
}

size_t DirectoryTree::ServiceCount() const {
    size_t count = 0;
    for (const auto& [path, directory] : mDirectories) {
        count += directory.services.size();
    }
    return count;
}

const DirectoryTree::Directory* DirectoryTree::Find(const std::u16string& path) const {
    auto found = mDirectories.find(Normalize(path));
    return found == mDirectories.end() ? nullptr : &found->second;
}

} // namespace vykd
