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
    if (!text) {
        return std::u16string();
    }
    std::string narrow = text->ToNarrow();
    std::u16string wide = WidenAnsi(narrow);
    WipeSecret(narrow);
    return wide;
}

void WipeSecret(std::u16string& secret) {
    volatile char16_t* units = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) {
        units[i] = 0;
    }
    secret.clear();
}

void WipeSecret(std::string& secret) {
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) {
        bytes[i] = 0;
    }
    secret.clear();
}

void WipeSecret(VYKAPI::GUIStringData* secret) {
    if (secret && secret->GetLength() > 0) {
        secret->Fill(0, 0, secret->GetLength());
    }
}

} // namespace vyktransfer
