/*
 * Passes each decode on to the decoder registered for a type text. Both decode hooks drop the
 * previous animation, let Find choose a decoder, give it the reader this registry was given, and
 * keep its animation only when an image came back. The window managers get their registry through
 * a callback that fills a new one and hands it over together with the function that deletes it.
 */
#include "VYKAPI/gui/decoders/MultiImageDecoder.h"

#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/decoders/GIFDecoder.h"
#include "VYKAPI/gui/decoders/VIMDecoder.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

MultiImageDecoder::~MultiImageDecoder() = default;

void MultiImageDecoder::AddStandardDecoders() {
    AddDecoder(new BMPDecoder, "bmp");
    AddDecoder(new GIFDecoder, "gif");
    AddDecoder(new VIMDecoder, "vim");
}

namespace {

void ReleaseRegistry(ImageDecoder* decoder) {
    delete decoder;
}

void InstallRegistry(WindowManager& manager) {
    auto registry = std::make_unique<MultiImageDecoder>();
    registry->AddStandardDecoders();
    manager.SetImageDecoder(registry.release(), ReleaseRegistry);
}

} // namespace

void MultiImageDecoder::InstallInWindowManagers() {
    WindowManager::SetDecoderInstaller(InstallRegistry);
}

void MultiImageDecoder::AddDecoder(ImageDecoder* decoder, const std::string& type) {
    if (!decoder || decoder == this) {
        return;
    }
    // One decoder may be registered under several types. The search by plain pointer comes first
    // because a second unique_ptr to the same object, even one the set refuses, would delete it.
    if (mOwned.find(decoder) == mOwned.end()) {
        mOwned.insert(std::unique_ptr<ImageDecoder>(decoder));
    }
    mTypes[type] = decoder;
}

std::string MultiImageDecoder::TypeFromPath(const std::string& path) {
    size_t nameStart = path.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.find_last_of('.');
    // A dot before the file name belongs to a folder: in "a.b/logo" the dot is at 1 and the name
    // starts at 4, so the type is empty.
    if (dot == std::string::npos || dot < nameStart) {
        return std::string();
    }
    std::string type = path.substr(dot + 1);
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return type;
}

ImageDecoder* MultiImageDecoder::Find() {
    // The path's type replaces mType for good, so later decodes of a plain reader use it until
    // SetType is called.
    if (mPath) {
        mType = TypeFromPath(*mPath);
    }
    auto found = mTypes.find(mType);
    return found == mTypes.end() ? nullptr : found->second;
}

SmartPtr<NativeImage> MultiImageDecoder::DecodeNativeHook(DisplayContext* context) {
    mLastAnimation = nullptr;
    ImageDecoder* decoder = Find();
    if (!decoder) {
        return nullptr;
    }
    SmartPtr<NativeImage> image = decoder->DecodeNative(*mReader, context);
    if (image) {
        mLastAnimation = decoder->GetAnimation();
    }
    return image;
}

SmartPtr<RawImage> MultiImageDecoder::DecodeRawHook() {
    mLastAnimation = nullptr;
    ImageDecoder* decoder = Find();
    if (!decoder) {
        return nullptr;
    }
    SmartPtr<RawImage> image = decoder->DecodeRaw(*mReader);
    if (image) {
        mLastAnimation = decoder->GetAnimation();
    }
    return image;
}

ImageDecoder* MultiImageDecoder::Duplicate() {
    MultiImageDecoder* copy = new MultiImageDecoder;
    // A decoder registered under two types is duplicated once for each, so the copy owns two
    // separate decoders there.
    for (const auto& [type, decoder] : mTypes) {
        copy->AddDecoder(decoder->Duplicate(), type);
    }
    copy->mType = mType;
    return copy;
}

SmartPtr<Animation> MultiImageDecoder::GetLastAnimation(bool allowSingleFrame) {
    if (allowSingleFrame || (mLastAnimation && mLastAnimation->GetFrameCount() >= 2)) {
        return mLastAnimation;
    }
    return nullptr;
}

} // namespace VYKAPI
