#pragma once

#include <string>

#include "VYKAPI/core/StatusCode.h"
#include "VYKAPI/protocol/GetEntityRequest.h"

namespace vyk {

// Text safe for a terminal: valid UTF-8 is kept, control characters and bytes that
// are not part of a valid UTF-8 sequence become \xNN.
std::string EscapeForTerminal(const std::string& bytes);

// The answer to one path of a lookup, as "vyk dir" prints it: a line with the path
// and its status, then one line per entry with the fields the flags asked for.
// A path the lookup never got to is "not answered".
std::string DirAnswerAsText(const VYKAPI::GetEntityRequest& request, uint32_t sentFlags);
// The same as one JSON object on one line (for scripts).
std::string DirAnswerAsJson(const VYKAPI::GetEntityRequest& request, uint32_t sentFlags,
                            VYKAPI::StatusCode lookupStatus);

} // namespace vyk
