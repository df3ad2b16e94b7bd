#include "tools/JsonText.h"

#include "VYKAPI/buffers/Utf8Text.h"

namespace vyk {

Json WideText(const std::u16string& text) {
    return VYKAPI::Utf16ToUtf8(text);
}

Json ByteText(const std::string& bytes) {
    std::u16string wide;
    wide.reserve(bytes.size());
    for (char c : bytes) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return VYKAPI::Utf16ToUtf8(wide);
}

std::string JsonLine(const Json& value) {
    // Every string put in is UTF-8 made above, so nothing is replaced in practice; the
    // handler only keeps a stray invalid byte from throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vyk
