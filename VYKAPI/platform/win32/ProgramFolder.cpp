#include "VYKAPI/platform/ProgramFolder.h"

#include <windows.h>

namespace VYKAPI {

std::string GetProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A full buffer may hold a truncated path.
    if (length == 0 || length >= MAX_PATH) {
        return std::string();
    }
    std::string folder(path, length);
    const size_t separator = folder.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
}

} // namespace VYKAPI
