#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vyk {

// The JSON the commands print with --json: objects keep their keys in the order written,
// and every text arrives whole (RFC 8259 escaping by the JSON library, UTF-8 output).
using Json = nlohmann::ordered_json;

// A 16-bit text of the protocol as a JSON string.
Json WideText(const std::u16string& text);
// An 8-bit text of the protocol as a JSON string. The protocol's 8-bit code page is
// Latin-1 (byte n is character n), so every byte string maps to exactly one string and back.
Json ByteText(const std::string& bytes);
// One line of JSON text, without its line end.
std::string JsonLine(const Json& value);

} // namespace vyk
