#pragma once

#include <windows.h>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"

namespace VYKAPI {

// The system clipboard's text (GUI thread only). Reading prefers the 16-bit form and falls back
// to the narrow one; no text gives an empty string.
SmartPtr<GUIStringData> ReadClipboardText();
// Replaces the clipboard's content with the text (null: empty text). The first write of the
// process probes once whether the system takes 16-bit text; later writes use the 16-bit form
// when it did, the narrow form otherwise. `owner` is the window that owns the clipboard's new
// content (null: none). False when the clipboard could not be opened or took no text.
bool WriteClipboardText(GUIStringData* text, HWND owner = nullptr);

} // namespace VYKAPI
