#include "VYKAPI/gui/win32/MSClipboard.h"

#include <cstring>
#include <string>

namespace VYKAPI {

namespace {

// Whether the system took 16-bit text on the probe (decided on the first write).
bool gProbed = false;
bool gUnicodeText = false;

// Places bytes as clipboard data of the format; the system owns the memory once it took it.
bool Place(UINT format, const void* bytes, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    if (!memory) {
        return false;
    }
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    if (!SetClipboardData(format, memory)) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

// The units of a clipboard block up to its terminator, never past its end.
template <class Unit> std::basic_string<Unit> ReadBlock(HANDLE data) {
    std::basic_string<Unit> text;
    const size_t capacity = GlobalSize(data) / sizeof(Unit);
    const Unit* units = static_cast<const Unit*>(GlobalLock(data));
    if (!units) {
        return text;
    }
    size_t length = 0;
    while (length < capacity && units[length] != 0) {
        ++length;
    }
    text.assign(units, length);
    GlobalUnlock(data);
    return text;
}

} // namespace

SmartPtr<GUIStringData> ReadClipboardText() {
    std::u16string units;
    if (OpenClipboard(nullptr)) {
        if (HANDLE wide = GetClipboardData(CF_UNICODETEXT)) {
            std::basic_string<WCHAR> text = ReadBlock<WCHAR>(wide);
            units.assign(text.begin(), text.end());
        } else if (HANDLE narrow = GetClipboardData(CF_TEXT)) {
            // Narrow text is read as the ANSI code page's bytes, byte n being code unit n.
            std::string text = ReadBlock<char>(narrow);
            for (char byte : text) {
                units.push_back(static_cast<char16_t>(static_cast<uint8_t>(byte)));
            }
        }
        CloseClipboard();
    }
    if (units.size() > static_cast<size_t>(GUIStringData::kMaxLength)) {
        units.resize(GUIStringData::kMaxLength);
    }
    return new GUIStringData(units);
}

bool WriteClipboardText(GUIStringData* text, HWND owner) {
    if (!OpenClipboard(owner)) {
        return false;
    }
    EmptyClipboard();
    if (!gProbed) {
        const WCHAR empty = 0;
        gUnicodeText = Place(CF_UNICODETEXT, &empty, sizeof empty);
        gProbed = true;
    }
    bool placed;
    if (gUnicodeText) {
        std::basic_string<WCHAR> units;
        if (text && text->GetLength() > 0) {
            units.assign(reinterpret_cast<const WCHAR*>(text->GetChars()), text->GetLength());
        }
        placed = Place(CF_UNICODETEXT, units.c_str(), (units.size() + 1) * sizeof(WCHAR));
    } else {
        const std::string narrow = text ? text->ToNarrow() : std::string();
        placed = Place(CF_TEXT, narrow.c_str(), narrow.size() + 1);
    }
    CloseClipboard();
    return placed;
}

} // namespace VYKAPI
