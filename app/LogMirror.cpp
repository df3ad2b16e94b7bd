/*
 * Copies the window's texts to files named by an environment variable, replacing the whole file on
 * each change.
 */
#include "app/LogMirror.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vyktransfer {

void LogMirror::MessageChanged(const std::string& text) {
    Write("", text);
}

void LogMirror::StatusChanged(const std::string& text) {
    Write(".status", text);
}

void LogMirror::Write(const std::string& suffix, const std::string& text) {
    const char* base = std::getenv("VYKAPP_LOG_MIRROR");
    if (!base || !*base) {
        return;
    }
    // Written beside and renamed over, so that a reader never sees half a text.
    const std::string path = std::string(base) + suffix;
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A file that could not be opened ends here too, and the text mirrored before stays in
        // place.
        if (!out) {
            return;
        }
    }
    // The stream's scope has ended, so the file is closed before it is renamed.
    std::rename(partial.c_str(), path.c_str());
}

} // namespace vyktransfer
