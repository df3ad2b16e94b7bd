#pragma once

#include <cstdint>

namespace VYKAPI {

// The result of every operation: 0 is success, server verdicts are negative, socket
// errors keep their Winsock numbers and the library's own statuses start at 100000.
// Server statuses arrive as 16-bit fields and are widened with their sign.
enum StatusCode : int32_t {
#define VYK_STATUS(name, number) name = (number),
#include "VYKAPI/core/StatusCodeList.h"
#undef VYK_STATUS
};

// The code's name. Codes without a name are formatted in decimal, game-specific
// database-proxy codes as "DBProxyServ_GameSpecificError<code>"; those texts live in a
// buffer of the calling thread, valid until that thread's next such call.
const char* StatusToString(int32_t code);

} // namespace VYKAPI
