#pragma once

#include <string>

namespace VYKAPI {

// Finds font files by face name through fontconfig.
class SdlFontFinder {
public:
    // Where Debian's fonts-wine puts its metric-compatible classic faces ("Tahoma",
    // "MS Sans Serif"); fontconfig does not search it by default.
    static constexpr const char* kWineFontsFolder = "/usr/share/wine/fonts";

    struct Match {
        std::string file;
        int faceIndex = 0;
        // The file's own face is bold / italic (otherwise the style is made up when drawing).
        bool bold = false;
        bool italic = false;
    };

    // Adds the folder to the program's fontconfig configuration (not the system's); true when
    // the folder was added. Once per process is enough; later calls for the same folder are
    // harmless.
    static bool AddFontFolder(const std::string& folder);
    // The file of the face with that family name (case-insensitive) nearest to the style;
    // false when no installed family has that name (fontconfig would substitute another
    // family, which the caller does not want).
    static bool Find(const std::string& face, bool bold, bool italic, Match& match);
};

} // namespace VYKAPI
