#include "VYKAPI/core/StatusCode.h"

#include <cstdio>

namespace VYKAPI {

namespace {

const char* NamedStatus(int32_t code) {
    switch (code) {
#define VYK_STATUS(name, number)                                                                   \
    case (number):                                                                                 \
        return #name;
#include "VYKAPI/core/StatusCodeList.h"
#undef VYK_STATUS
    default:
        return nullptr;
    }
}

// Per thread, so that two threads formatting numbers never see each other's text.
// Large enough for the prefix and any 32-bit decimal.
thread_local char tFormatted[64];

} // namespace

const char* StatusToString(int32_t code) {
    if (const char* name = NamedStatus(code)) {
        return name;
    }
    if (code >= WS_DBProxyServ_GameSpecificErrorEnd + 1 &&
        code <= WS_DBProxyServ_GameSpecificErrorStart - 1) {
        std::snprintf(tFormatted, sizeof tFormatted, "DBProxyServ_GameSpecificError%d", code);
    } else {
        std::snprintf(tFormatted, sizeof tFormatted, "%d", code);
    }
    return tFormatted;
}

} // namespace VYKAPI
