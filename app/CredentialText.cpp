/*
 * Reduces input-box text to 8-bit characters and widens them again; a null text gives an empty
 * string.
 */
#include "app/CredentialText.h"

#include "VYKAPI/gui/graphics/GUIStringData.h"

namespace vyktransfer {

std::u16string WidenAnsi(const std::string& narrow) {
    std::u16string wide;
    wide.reserve(narrow.size());
    for (char byte : narrow) {
        // Where char is signed, byte 0xE9 would become 0xFFE9 without the step through unsigned
        // char; with it the result is 0x00E9.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return wide;
}

std::u16string CredentialText(const VYKAPI::GUIStringData* text) {
    return text ? WidenAnsi(text->ToNarrow()) : std::u16string();
}

} // namespace vyktransfer
