/*
 * Converts between UTF-8 and UTF-16 one code point at a time, each passing through a 32-bit value.
 * The directions treat malformed input differently: Utf8ToUtf16 stops with false and leaves the
 * units converted so far in the output, while Utf16ToUtf8 cannot fail and substitutes a character.
 * Empty input gives empty output in both.
 */
#include "VYKAPI/buffers/Utf8Text.h"

#include <cstdint>

namespace VYKAPI {

bool Utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    // Never more units than bytes: sized once, so a password converted here leaves no
    // outgrown block behind.
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        uint8_t lead = static_cast<uint8_t>(in[i]);
        uint32_t code;
        size_t extra;
        if (lead < 0x80) {
            code = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so this must precede the reads
        // below: a three-byte lead at index 1 of 3 bytes gives 1 + 2 >= 3 and is refused.
        if (i + extra >= in.size()) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t next = static_cast<uint8_t>(in[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by extra, the smallest code that needs that length; it refuses overlong forms
        // such as C0 80, which decodes to 0, below 0x80.
        static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
        // DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return true;
}

std::string Utf16ToUtf8(const std::u16string& in) {
    // Sized once from a bound (a surrogate pair's 4 bytes are within its units' 3 + 3), so a
    // password converted here leaves no outgrown block behind.
    size_t bound = 0;
    for (char16_t unit : in) {
        bound += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    std::string out;
    out.reserve(bound);
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t code = in[i];
        // The length test comes before the look at the next unit, so a high surrogate at the very
        // end falls through to the replacement.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // U+FFFD takes three bytes, the same as the bound counted for this unit.
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // For example, U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

} // namespace VYKAPI
