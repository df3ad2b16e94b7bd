#pragma once

#include <cstdint>
#include <string>

#include "VYKAPI/buffers/FileReader.h"
#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/graphics/DisplayContext.h"
#include "VYKAPI/gui/images/Animation.h"
#include "VYKAPI/gui/images/NativeImage.h"
#include "VYKAPI/gui/images/RawImage.h"

namespace VYKAPI {

// Turns an image file, read through a FileReader, into a raw image or straight into a native
// one. Not reference-counted: owned by whoever creates it (or by the MultiImageDecoder it is
// registered with). One decoder serves one decode at a time; a bad file gives null, never an
// exception.
class ImageDecoder {
public:
    ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // Opens the file, decodes it with DecodeRaw(reader) and closes it; null when it does not
    // open.
    SmartPtr<RawImage> DecodeRaw(const std::string& path);
    // Null for a reader with neither a file nor memory behind it.
    SmartPtr<RawImage> DecodeRaw(FileReader& reader);
    SmartPtr<NativeImage> DecodeNative(FileReader& reader, DisplayContext* context);
    // Opens the file and decodes it with DecodeNative(reader, context).
    SmartPtr<NativeImage> DecodeNative(const std::string& path, DisplayContext* context);

    // Base: decodes raw, then converts with CreateNative; null without a raw image.
    virtual SmartPtr<NativeImage> DecodeNativeHook(DisplayContext* context);
    virtual SmartPtr<RawImage> DecodeRawHook() = 0;
    virtual ~ImageDecoder();
    // The animation found by the last decode; base: none.
    virtual SmartPtr<Animation> GetAnimation();
    // A new, idle decoder of the same class, owned by the caller.
    virtual ImageDecoder* Duplicate() = 0;

protected:
    // The bytes between the reader's position and its end (0 past the end).
    uint32_t BytesLeft();

    // The reader of the decode in progress; not owned.
    FileReader* mReader = nullptr;
    // The file name of the decode in progress when the caller gave a path (a registry picks
    // its decoder from it, whichever pointer the caller holds); null for a reader.
    const std::string* mPath = nullptr;

private:
    // Points mReader (and mPath) at the decode's reader (and path) for the length of one
    // decode.
    class ReaderScope;
};

} // namespace VYKAPI
