#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "VYKAPI/gui/decoders/ImageDecoder.h"

namespace VYKAPI {

// A registry that hands each decode to the decoder registered for its type text. It owns
// every decoder added to it. A caller that decodes a path gets the type from the file name's
// extension, lower-cased ("logo.GIF" is "gif"); one that decodes a reader sets it first.
class MultiImageDecoder : public ImageDecoder {
public:
    MultiImageDecoder() = default;
    ~MultiImageDecoder() override;

    // Registers a BMPDecoder under "bmp", a GIFDecoder under "gif" and a VIMDecoder under
    // "vim", in that order (the window manager's registry).
    void AddStandardDecoders();
    // Makes every window manager constructed from now on own a registry with the standard
    // decoders (WindowManager::GetImageDecoder), freed with the window manager. Each
    // platform's window manager calls it as its program starts, so programs need not.
    static void InstallInWindowManagers();

    // Takes ownership of decoder and maps type to it; a later decoder under the same type
    // replaces it in the map, and both stay owned.
    void AddDecoder(ImageDecoder* decoder, const std::string& type);
    // The type the next decode dispatches on.
    void SetType(const std::string& type) { mType = type; }
    const std::string& GetType() const { return mType; }

    // A decode of a path (DecodeRaw(path), DecodeNative(path, context)) first sets the type
    // from the path's extension; a decode of a reader uses the type set last.
    SmartPtr<NativeImage> DecodeNativeHook(DisplayContext* context) override;
    SmartPtr<RawImage> DecodeRawHook() override;
    // A registry mapping each type to a duplicate of its decoder; owned by the caller.
    ImageDecoder* Duplicate() override;
    // The animation of the last decode; without allowSingleFrame only one of 2 frames or
    // more.
    virtual SmartPtr<Animation> GetLastAnimation(bool allowSingleFrame);

    // The lower-cased text after the last dot of the file name; empty without one.
    static std::string TypeFromPath(const std::string& path);

private:
    // The decoder for the decode in progress: the path's type when a path is decoded.
    ImageDecoder* Find();

    // Ordered by address; looked up by plain pointer.
    struct ByAddress {
        using is_transparent = void;
        static const ImageDecoder* Of(const std::unique_ptr<ImageDecoder>& d) { return d.get(); }
        static const ImageDecoder* Of(const ImageDecoder* d) { return d; }
        template <class A, class B> bool operator()(const A& a, const B& b) const {
            return std::less<const ImageDecoder*>()(Of(a), Of(b));
        }
    };

    std::set<std::unique_ptr<ImageDecoder>, ByAddress> mOwned;
    std::map<std::string, ImageDecoder*> mTypes;
    SmartPtr<Animation> mLastAnimation;
    std::string mType;
};

} // namespace VYKAPI
