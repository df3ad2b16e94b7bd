#include "app/LogMirror.h"

#include <filesystem>

#include <fstream>
#include <string>

namespace vyktransfer {

void LogMirror::MessageChanged(const std::string& text) const {
    Write("", text);
}

void LogMirror::StatusChanged(const std::string& text) const {
    Write(".status", text);
}

void LogMirror::StatusShown(bool shown) {
    Write(".shown", std::string(shown ? "1 " : "0 ") + std::to_string(mToggles++));
}

void LogMirror::Write(const std::string& suffix, const std::string& text) const {
    if (mBase.empty()) {
        return;
    }
    // Written beside and renamed over, so that a reader never sees half a text.
    const std::string path = mBase + suffix;
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) {
            return;
        }
    }
    // std::filesystem's rename replaces an existing file on every system (C's rename does not
    // on Windows, where the mirror would keep its first text).
    std::error_code ignored;
    std::filesystem::rename(partial, path, ignored);
}

} // namespace vyktransfer
