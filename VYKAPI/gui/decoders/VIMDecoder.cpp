#include "VYKAPI/gui/decoders/VIMDecoder.h"

#include <bit>
#include <cstring>

#include "VYKAPI/gui/images/RawImage32.h"

namespace VYKAPI {

// The pixels are read straight into the buffer, whose u32 values are then the file's
// little-endian ones.
static_assert(std::endian::native == std::endian::little);

ImageDecoder* VIMDecoder::Duplicate() {
    return new VIMDecoder;
}

SmartPtr<RawImage> VIMDecoder::DecodeRawHook() {
    try {
        char magic[3];
        mReader->Read(magic, sizeof magic);
        if (std::memcmp(magic, "VIM", 3) != 0) {
            return nullptr;
        }
        if (mReader->ReadLong() != kDepth) {
            return nullptr;
        }
        bool transparent = mReader->ReadByte() != 0;
        uint32_t width = mReader->ReadLong();
        uint32_t height = mReader->ReadLong();
        if (width > static_cast<uint32_t>(Image::kMaxDimension) ||
            height > static_cast<uint32_t>(Image::kMaxDimension)) {
            return nullptr;
        }
        uint64_t bytes = uint64_t{width} * height * 4;
        if (bytes > BytesLeft()) {
            return nullptr;
        }
        SmartPtr<RawImage32> image =
            RawImage32::Create(static_cast<int32_t>(width), static_cast<int32_t>(height));
        if (!image) {
            return nullptr;
        }
        image->SetHasTransparency(transparent);
        // The file holds the buffer's own layout: one read fills it.
        mReader->Read(image->GetPixels(), static_cast<uint32_t>(bytes));
        return image;
    } catch (const FileReaderException&) {
        return nullptr;
    }
}

} // namespace VYKAPI
