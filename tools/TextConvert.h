#pragma once

#include <string>

namespace vyk {

// Command lines and terminals speak UTF-8; the directory speaks UTF-16.
// False for bytes that are not well-formed UTF-8.
bool Utf8ToUtf16(const std::string& in, std::u16string& out);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& in);

} // namespace vyk
