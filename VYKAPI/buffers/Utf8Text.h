#pragma once

#include <string>

namespace VYKAPI {

// Wire strings are UTF-16; files, command lines and terminals speak UTF-8.
// False for bytes that are not well-formed UTF-8.
bool Utf8ToUtf16(const std::string& in, std::u16string& out);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& in);

} // namespace VYKAPI
