#include "tools/DirOutput.h"

#include <cstdio>

#include "VYKAPI/buffers/Utf8Text.h"
#include "VYKAPI/protocol/DirGetFlags.h"
#include "tools/JsonText.h"

namespace vyk {

using namespace VYKAPI;
namespace Flags = VYKAPI::DirGetFlags;

namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when there is none.
size_t Utf8SequenceAt(const std::string& bytes, size_t i) {
    // Read as unsigned, since a plain char may be negative from 0x80 up and would break the shifts
    // and comparisons.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    // A sequence cut off by the end of the string is refused here, which also keeps the loop below
    // within bounds.
    if (length == 0 || i + length > bytes.size()) {
        return 0;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, the smallest code that needs so many bytes. C0 80 decodes to 0, which is
    // below 0x80, so it is refused as overlong.
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool overlong = code < kSmallest[length];
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

// True when the bytes are valid UTF-8 without control characters. Tabs and line breaks count as
// control characters, so data with several lines is shown in hex only. Empty input gives true,
// which the text output has to exclude itself.
bool IsPrintableText(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t length = Utf8SequenceAt(bytes, i);
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
            return false;
        }
        i += length;
    }
    return true;
}

// Two lowercase digits per byte, high half first: 0x0A becomes "0a". Size 0 gives an empty string
// without reading the data.
std::string Hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

std::string Quoted(const std::string& text) {
    return "\"" + EscapeForTerminal(text) + "\"";
}

struct EntityFields {
    bool path = false;
    bool name = false;
    bool address = false;
    bool directoryFlag = false;
};

// Which of the kind-specific fields the flags put in this entity.
EntityFields FieldsOf(const DirEntity& entity, uint32_t flags) {
    // The entry's own type decides first. For another type the flags do: without any directory
    // flag it is read as a service, without any service flag as a directory. If both kinds were
    // asked for and the type is neither, no kind-specific field is shown.
    bool asService = entity.type == DirEntity::kServiceType || !(flags & Flags::kAnyDirectories);
    bool asDirectory =
        !asService && (entity.type == DirEntity::kDirectoryType || !(flags & Flags::kServices));
    EntityFields fields;
    if (asService) {
        fields.path = flags & Flags::kServicePath;
        fields.name = flags & Flags::kServiceName;
        fields.address = flags & Flags::kServiceAddress;
    } else if (asDirectory) {
        fields.path = flags & Flags::kDirPath;
        fields.name = flags & Flags::kDirName;
        fields.directoryFlag = flags & Flags::kDirFlag;
    }
    return fields;
}

// One numeric field or pair: the flag that asks for it, its printed name and pointers to the
// members that hold it. A null second pointer marks a single number.
struct Number {
    uint32_t flag;
    const char* name;
    uint32_t DirEntity::*first;
    uint32_t DirEntity::*second;
};

// Both output formats walk this table, so a new row appears in text and JSON alike, in this order.
// A pair4000 of 1 and 2 prints as pair4000=1,2 in text and as [1,2] in JSON.
const Number kNumbers[] = {
    {Flags::kNumber40, "number40", &DirEntity::number40, nullptr},
    {Flags::kNumber80, "number80", &DirEntity::number80, nullptr},
    {Flags::kNumber100, "number100", &DirEntity::number100, nullptr},
    {Flags::kNumber2000, "number2000", &DirEntity::number2000, nullptr},
    {Flags::kPair4000, "pair4000", &DirEntity::pair4000First, &DirEntity::pair4000Second},
    {Flags::kPair8000, "pair8000", &DirEntity::pair8000First, &DirEntity::pair8000Second},
};

// Callers check netAddress first: an entry without one has no address field, while one that does
// not convert to a valid address shows "invalid".
std::string AddressText(const DirEntity& entity) {
    NetAddress address = entity.GetNetAddress();
    return address.IsValid() ? address.ToString() : std::string("invalid");
}

std::string EntityAsText(const DirEntity& entity, uint32_t flags) {
    const EntityFields fields = FieldsOf(entity, flags);
    std::string line = "  ";
    // A type of 0 has no character to print, so a dash takes its place.
    line += entity.type ? static_cast<char>(entity.type) : '-';
    if (fields.path) {
        line += "  path=" + Quoted(Utf16ToUtf8(entity.path));
    }
    if (fields.name) {
        line += "  name=" + Quoted(Utf16ToUtf8(entity.name));
    }
    if (flags & Flags::kDisplayName) {
        line += "  display=" + Quoted(Utf16ToUtf8(entity.displayName));
    }
    if (fields.address && entity.netAddress) {
        line += "  address=" + AddressText(entity);
    }
    if (fields.directoryFlag) {
        line += entity.directoryFlag ? "  flag=yes" : "  flag=no";
    }
    for (const Number& number : kNumbers) {
        if (flags & number.flag) {
            line += "  " + std::string(number.name) + "=" + std::to_string(entity.*number.first);
            if (number.second) {
                line += "," + std::to_string(entity.*number.second);
            }
        }
    }
    // Data objects and permissions are printed whenever the entry has them; only the type label
    // depends on a flag.
    for (const DirEntity::DataObject& object : entity.dataObjects) {
        line += "  data";
        if (flags & Flags::kDataObjectTypes) {
            line += "[" + EscapeForTerminal(object.type) + "]";
        }
        if (object.data) {
            std::string bytes(reinterpret_cast<const char*>(object.data->GetData()),
                              object.data->GetSize());
            line += "=" + Hex(object.data->GetData(), object.data->GetSize());
            // Text is added after the hex only when there is something readable: the bytes 41 42
            // print as =4142 "AB".
            if (!bytes.empty() && IsPrintableText(bytes)) {
                line += " " + Quoted(bytes);
            }
        }
    }
    for (const DirEntity::Permission& p : entity.permissions) {
        line += "  permission=" + std::to_string(p.kind) + "," + std::to_string(p.first) + "," +
                std::to_string(p.second) + "," + std::to_string(p.third);
    }
    return line + "\n";
}

bool IsUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = Utf8SequenceAt(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

Json EntityAsJson(const DirEntity& entity, uint32_t flags) {
    const EntityFields fields = FieldsOf(entity, flags);
    Json out = Json::object();
    out["type"] = entity.type ? Json(std::string(1, static_cast<char>(entity.type))) : Json();
    if (fields.path) {
        out["path"] = WideText(entity.path);
    }
    if (fields.name) {
        out["name"] = WideText(entity.name);
    }
    if (flags & Flags::kDisplayName) {
        out["display"] = WideText(entity.displayName);
    }
    if (fields.address && entity.netAddress) {
        out["address"] = AddressText(entity);
    }
    if (fields.directoryFlag) {
        out["flag"] = entity.directoryFlag;
    }
    for (const Number& number : kNumbers) {
        if (flags & number.flag) {
            out[number.name] = number.second
                                   ? Json::array({entity.*number.first, entity.*number.second})
                                   : Json(entity.*number.first);
        }
    }
    if (flags & Flags::kDataObjects) {
        Json data = Json::array();
        for (const DirEntity::DataObject& object : entity.dataObjects) {
            Json item = Json::object();
            if (flags & Flags::kDataObjectTypes) {
                item["type"] = ByteText(object.type);
            }
            if (object.data) {
                const std::string bytes(reinterpret_cast<const char*>(object.data->GetData()),
                                        object.data->GetSize());
                item["hex"] = Hex(object.data->GetData(), object.data->GetSize());
                if (IsUtf8(bytes)) {
                    item["text"] = bytes;
                }
            }
            data.push_back(std::move(item));
        }
        out["data"] = std::move(data);
    }
    if (flags & Flags::kPermissions) {
        Json permissions = Json::array();
        for (const DirEntity::Permission& p : entity.permissions) {
            permissions.push_back(Json::array({p.kind, p.first, p.second, p.third}));
        }
        out["permissions"] = std::move(permissions);
    }
    return out;
}

} // namespace

std::string EscapeForTerminal(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t length = Utf8SequenceAt(bytes, i);
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Only the one offending byte is escaped, and decoding resumes at the next. E2 followed by
        // "A" therefore gives \xe2A, and the letter is not swallowed.
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
            // Four characters and the terminator fit, because c is unsigned and never needs more
            // than two hex digits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string DirAnswerAsText(const GetEntityRequest& request, uint32_t sentFlags) {
    std::string text = EscapeForTerminal(Utf16ToUtf8(request.path)) + ": ";
    // WS_None marks a request that has received no status, which is different from one that
    // failed.
    if (request.status == WS_None) {
        return text + "not answered\n";
    }
    text += StatusToString(request.status);
    if (request.status != WS_Success) {
        return text + "\n";
    }
    size_t count = request.entities.size();
    text += " (" + std::to_string(count) + (count == 1 ? " entry)\n" : " entries)\n");
    for (const DirEntityPtr& entity : request.entities) {
        text += EntityAsText(*entity, sentFlags);
    }
    return text;
}

std::string DirAnswerAsJson(const GetEntityRequest& request, uint32_t sentFlags,
                            StatusCode lookupStatus) {
    Json out = Json::object();
    out["path"] = WideText(request.path);
    const bool answered = request.status != WS_None;
    out["answered"] = answered;
    out["status"] = answered ? Json(StatusToString(request.status)) : Json();
    out["lookup_status"] = StatusToString(lookupStatus);
    Json entries = Json::array();
    if (request.status == WS_Success) {
        for (const DirEntityPtr& entity : request.entities) {
            entries.push_back(EntityAsJson(*entity, sentFlags));
        }
    }
    out["entries"] = std::move(entries);
    return JsonLine(out);
}

} // namespace vyk
