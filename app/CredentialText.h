#pragma once

#include <string>

namespace VYKAPI {
class GUIStringData;
}

namespace vyktransfer {

// What the auth context receives for the text of an input box: narrowed to 8 bits (units
// above 255 become '?'), then widened again through the ANSI code page (Latin-1 here).
std::u16string CredentialText(const VYKAPI::GUIStringData* text);
// An 8-bit text widened through the ANSI code page.
std::u16string WidenAnsi(const std::string& narrow);
// Overwrites a secret with zeros before its memory goes back to the allocator, and
// empties it.
void WipeSecret(std::u16string& secret);
void WipeSecret(std::string& secret);
// Overwrites the units of a toolkit string with zeros (its length stays).
void WipeSecret(VYKAPI::GUIStringData* secret);

} // namespace vyktransfer
