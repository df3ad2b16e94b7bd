/*
 * Resolves a face name and style to a font file by taking fontconfig's nearest match and rejecting
 * it unless it carries the requested family name. Both functions use fontconfig's current
 * configuration (the null argument), so a folder added first is searched by later lookups. The
 * caller's match is written only when the lookup succeeds.
 */
#include "VYKAPI/gui/sdl/SdlFontFinder.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

namespace VYKAPI {

bool SdlFontFinder::AddFontFolder(const std::string& folder) {
    if (!FcInit()) {
        return false;
    }
    return FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder.c_str())) ==
           FcTrue;
}

bool SdlFontFinder::Find(const std::string& face, bool bold, bool italic, Match& match) {
    if (face.empty() || !FcInit()) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        return false;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Substitution and defaults complete the pattern, which FcFontMatch needs. They may also add
    // alias families, so a match alone does not prove that the requested face exists.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) {
        return false;
    }
    bool ok = false;
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    // A match must carry the family asked for under one of its names; fontconfig otherwise
    // hands out its default face.
    for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (strcasecmp(reinterpret_cast<const char*>(family), face.c_str()) == 0) {
            ok = true;
            break;
        }
    }
    if (ok && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        // The string belongs to the found pattern, so it is copied before that pattern is
        // destroyed.
        match.file = reinterpret_cast<const char*>(file);
        int index = 0;
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        match.faceIndex = index;
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        // Semi-bold and heavier count as bold, oblique counts as italic. A missing weight or slant
        // leaves the regular or roman default.
        match.bold = weight >= FC_WEIGHT_DEMIBOLD;
        match.italic = slant != FC_SLANT_ROMAN;
    } else {
        ok = false;
    }
    FcPatternDestroy(found);
    return ok;
}

} // namespace VYKAPI
