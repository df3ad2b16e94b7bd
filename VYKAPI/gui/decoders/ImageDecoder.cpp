/*
 * Runs a decode by lending the decoder a file reader for the length of one hook call. The path
 * overloads open and close a reader of their own, while the others borrow the caller's. Either way
 * a reader that is not open gives null before a hook runs. Subclasses supply the hooks, which find
 * their input in mReader.
 */
#include "VYKAPI/gui/decoders/ImageDecoder.h"

namespace VYKAPI {

// Clears the reader and path even when a hook throws. It resets them to null instead of restoring
// earlier values, so decodes on one decoder must not nest.
class ImageDecoder::ReaderScope {
public:
    ReaderScope(ImageDecoder& decoder, FileReader& reader, const std::string* path = nullptr)
        : mDecoder(decoder) {
        mDecoder.mReader = &reader;
        mDecoder.mPath = path;
    }
    ~ReaderScope() {
        mDecoder.mReader = nullptr;
        mDecoder.mPath = nullptr;
    }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

private:
    ImageDecoder& mDecoder;
};

ImageDecoder::~ImageDecoder() = default;

SmartPtr<RawImage> ImageDecoder::DecodeRaw(const std::string& path) {
    FileReader reader;
    if (!reader.Open(path)) {
        return nullptr;
    }
    SmartPtr<RawImage> image;
    {
        // The inner block ends the loan before the reader is closed; image is declared outside it
        // to survive.
        ReaderScope scope(*this, reader, &path);
        image = DecodeRawHook();
    }
    reader.Close();
    return image;
}

SmartPtr<RawImage> ImageDecoder::DecodeRaw(FileReader& reader) {
    if (!reader.IsOpen()) {
        return nullptr;
    }
    // The caller's reader is neither rewound nor closed here, and mPath stays null.
    ReaderScope scope(*this, reader);
    return DecodeRawHook();
}

SmartPtr<NativeImage> ImageDecoder::DecodeNative(FileReader& reader, DisplayContext* context) {
    if (!reader.IsOpen()) {
        return nullptr;
    }
    ReaderScope scope(*this, reader);
    return DecodeNativeHook(context);
}

SmartPtr<NativeImage> ImageDecoder::DecodeNative(const std::string& path, DisplayContext* context) {
    FileReader reader;
    if (!reader.Open(path)) {
        return nullptr;
    }
    SmartPtr<NativeImage> image;
    {
        ReaderScope scope(*this, reader, &path);
        image = DecodeNativeHook(context);
    }
    reader.Close();
    return image;
}

// Fallback for formats without a native path of their own: decodes raw, then converts.
SmartPtr<NativeImage> ImageDecoder::DecodeNativeHook(DisplayContext* context) {
    SmartPtr<RawImage> raw = DecodeRawHook();
    if (!raw) {
        return nullptr;
    }
    return raw->CreateNative(context);
}

SmartPtr<Animation> ImageDecoder::GetAnimation() {
    return nullptr;
}

uint32_t ImageDecoder::BytesLeft() {
    if (!mReader) {
        return 0;
    }
    uint32_t size = mReader->GetSize();
    uint32_t position = mReader->GetPos();
    // Guards the unsigned subtraction: size 10 at position 12 gives 0, not a huge wrapped count.
    return position < size ? size - position : 0;
}

} // namespace VYKAPI
