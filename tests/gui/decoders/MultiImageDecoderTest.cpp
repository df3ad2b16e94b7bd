/*
 * Drives MultiImageDecoder, a registry that hands work to one of its decoders by a type name, and
 * judges the choice mostly by the kind of image that comes back. The type is taken from the
 * extension when a path is decoded and from the last setting when a reader is. The helpers at the
 * top build tiny files byte by byte, so the expected pixels are known exactly. State carries over
 * between steps: the registry's current type, its last animation, and the decoder installer of the
 * window managers, which the last test clears and restores.
 */
#include <gtest/gtest.h>

#include "VYKAPI/gui/decoders/GIFDecoder.h"
#include "VYKAPI/gui/decoders/MultiImageDecoder.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"
#include "VYKAPI/gui/images/RawImage32.h"
#include "VYKAPI/gui/images/RawImage8.h"
#include "tests/gui/decoders/RasterPeek.h"
#include "tests/gui/decoders/TestImages.h"

namespace VYKAPI::test {
namespace {

const std::vector<uint32_t> kColours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// Three 2 x 1 frames; cut short, only the first survives.
Bytes ThreeFrameGif(bool cutInSecond) {
    GifWriter gif(2, 1, 2, kColours);
    // With a minimum code size of 2, code 4 clears the table and code 5 ends the data, so the 1
    // and 2 between them are the palette indices of the two pixels.
    gif.Image(0, 0, 2, 1, false, 0, {}, 2, {4, 1, 2, 5});
    size_t firstEnd = gif.Data().size();
    gif.Image(0, 0, 2, 1, false, 0, {}, 2, {4, 2, 3, 5});
    gif.Image(0, 0, 2, 1, false, 0, {}, 2, {4, 3, 1, 5});
    gif.Trailer();
    Bytes file = gif.Data();
    // An image takes 15 bytes here: descriptor 10, code size 1, block length 1, data 2, terminator
    // 1. Keeping 12 of the second leaves everything up to the length byte but no pixel data.
    if (cutInSecond) {
        file.resize(firstEnd + 12);
    }
    return file;
}

// A 1 x 1 image whose pixel is the last value, stored low byte first as 03 02 01 FF. The nonzero
// top byte lets the tests see that all 32 bits survive decoding.
Bytes TinyVim() {
    Bytes file = {'V', 'I', 'M'};
    Put32(file, 32);
    file.push_back(0);
    Put32(file, 1);
    Put32(file, 1);
    Put32(file, 0xFF010203);
    return file;
}

// A 1 x 1 BMP of 24 bits per pixel: file header 14 bytes, info header 40 and one row of 4, hence
// the pixel offset 54 and the file size 58.
Bytes TinyBmp() {
    Bytes file = {'B', 'M'};
    Put32(file, 58);
    Put32(file, 0);
    Put32(file, 54);
    Put32(file, 40);
    Put32(file, 1);
    Put32(file, 1);
    Put16(file, 1);
    Put16(file, 24);
    for (int i = 0; i < 6; ++i) {
        Put32(file, 0);
    }
    // The order is blue, green, red, so the pixel reads back as 0x102030. The fourth byte pads the
    // row to a multiple of 4.
    file.insert(file.end(), {0x30, 0x20, 0x10, 0});
    return file;
}

TEST(MultiImageDecoder, DispatchesOnTheFileNameExtension) {
    ScratchDir dir;
    WriteFileBytes(dir.Path("logo.BMP"), TinyBmp());
    WriteFileBytes(dir.Path("anim.gif"), ThreeFrameGif(false));
    WriteFileBytes(dir.Path("pixels.vim"), TinyVim());
    // The bytes are valid VIM data, so a refusal of these two files can only come from their
    // names.
    WriteFileBytes(dir.Path("pixels.png"), TinyVim());
    WriteFileBytes(dir.Path("pixels"), TinyVim());
    MultiImageDecoder registry;
    registry.AddStandardDecoders();

    SmartPtr<RawImage> bmp = registry.DecodeRaw(dir.Path("logo.BMP"));
    EXPECT_EQ(registry.GetType(), "bmp");
    ASSERT_TRUE(dynamic_cast<RawImage32*>(bmp.get()));
    EXPECT_EQ(static_cast<RawImage32&>(*bmp).GetPixel32(0, 0), 0x102030u);
    EXPECT_FALSE(registry.GetLastAnimation(true)) << "BMP has no animation";

    // The returned image dies with this statement; the frames must stay reachable through the
    // registry's last animation.
    ASSERT_TRUE(dynamic_cast<RawImage8*>(registry.DecodeRaw(dir.Path("anim.gif")).get()));
    ASSERT_TRUE(registry.GetLastAnimation(false));
    EXPECT_EQ(registry.GetLastAnimation(false)->GetFrameCount(), 3);

    SmartPtr<RawImage> vim = registry.DecodeRaw(dir.Path("pixels.vim"));
    ASSERT_TRUE(dynamic_cast<RawImage32*>(vim.get()));
    EXPECT_EQ(static_cast<RawImage32&>(*vim).GetPixel32(0, 0), 0xFF010203u);
    EXPECT_FALSE(registry.GetLastAnimation(true)) << "released by the next decode";

    EXPECT_FALSE(registry.DecodeRaw(dir.Path("pixels.png"))) << "no decoder for png";
    EXPECT_FALSE(registry.DecodeRaw(dir.Path("pixels"))) << "no extension";
    EXPECT_FALSE(registry.DecodeRaw(dir.Path("missing.gif")));

    SmartPtr<RasterDisplayContext> context = MakeContext();
    SmartPtr<NativeImage> native = registry.DecodeNative(dir.Path("logo.BMP"), context);
    ASSERT_TRUE(native);
    EXPECT_EQ(NativePixel(*native, 0, 0), 0x102030u);

    // A dot in a directory name starts no extension; of several dots in a file name the last one
    // counts, and the result is in lower case.
    EXPECT_EQ(MultiImageDecoder::TypeFromPath("a.b/c"), "");
    EXPECT_EQ(MultiImageDecoder::TypeFromPath("dir\\x.Vim"), "vim");
    EXPECT_EQ(MultiImageDecoder::TypeFromPath("x.tar.GIF"), "gif");
}

// A caller holding only an ImageDecoder pointer (a decoder of unknown kind) still gets the
// decoder the path names, whatever type an earlier decode left behind.
TEST(MultiImageDecoder, DecodingAPathThroughTheBasePointerChoosesByThePath) {
    ScratchDir dir;
    WriteFileBytes(dir.Path("logo.bmp"), TinyBmp());
    WriteFileBytes(dir.Path("anim.GIF"), ThreeFrameGif(false));
    WriteFileBytes(dir.Path("pixels.vim"), TinyVim());
    MultiImageDecoder registry;
    registry.AddStandardDecoders();
    // This type does not fit the first path, so the BMP decodes only if the path overrides it.
    registry.SetType("gif");
    ImageDecoder* decoder = &registry;
    SmartPtr<RasterDisplayContext> context = MakeContext();

    SmartPtr<RawImage> bmp = decoder->DecodeRaw(dir.Path("logo.bmp"));
    ASSERT_TRUE(dynamic_cast<RawImage32*>(bmp.get())) << "stale type gif";
    EXPECT_EQ(static_cast<RawImage32&>(*bmp).GetPixel32(0, 0), 0x102030u);
    EXPECT_EQ(registry.GetType(), "bmp");
    ASSERT_TRUE(dynamic_cast<RawImage8*>(decoder->DecodeRaw(dir.Path("anim.GIF")).get()));
    EXPECT_EQ(registry.GetLastAnimation(false)->GetFrameCount(), 3);
    SmartPtr<RawImage> vim = decoder->DecodeRaw(dir.Path("pixels.vim"));
    ASSERT_TRUE(dynamic_cast<RawImage32*>(vim.get()));
    EXPECT_EQ(static_cast<RawImage32&>(*vim).GetPixel32(0, 0), 0xFF010203u);

    // Native decoding must choose by the path too, so both calls start from a type that does not
    // fit: vim before the BMP, bmp before the GIF.
    SmartPtr<NativeImage> native = decoder->DecodeNative(dir.Path("logo.bmp"), context);
    ASSERT_TRUE(native) << "stale type vim";
    EXPECT_EQ(NativePixel(*native, 0, 0), 0x102030u);
    EXPECT_TRUE(decoder->DecodeNative(dir.Path("anim.GIF"), context));
    EXPECT_EQ(registry.GetType(), "gif");

    // A reader has no name: it keeps dispatching on the type that was set last.
    Bytes bmpBytes = TinyBmp();
    // The type is still gif from the path decoded above, so that decoder gets these bytes.
    FileReader reader(bmpBytes.data(), static_cast<uint32_t>(bmpBytes.size()));
    EXPECT_FALSE(decoder->DecodeRaw(reader)) << "a BMP read as GIF";
    registry.SetType("bmp");
    FileReader again(bmpBytes.data(), static_cast<uint32_t>(bmpBytes.size()));
    EXPECT_TRUE(decoder->DecodeRaw(again));
}

TEST(MultiImageDecoder, LastAnimationOfAGifCutInItsSecondImage) {
    MultiImageDecoder registry;
    registry.AddStandardDecoders();
    registry.SetType("gif");
    Bytes cut = ThreeFrameGif(true);
    FileReader reader(cut.data(), static_cast<uint32_t>(cut.size()));
    SmartPtr<RawImage> image = registry.DecodeRaw(reader);
    ASSERT_TRUE(image);
    // The argument decides about an animation of one frame: false holds it back, true hands it
    // out.
    EXPECT_FALSE(registry.GetLastAnimation(false)) << "a single frame is no animation";
    SmartPtr<Animation> single = registry.GetLastAnimation(true);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->GetFrameCount(), 1);
    EXPECT_EQ(single->GetFrame(0)->GetImage(), image.get());

    Bytes whole = ThreeFrameGif(false);
    FileReader native(whole.data(), static_cast<uint32_t>(whole.size()));
    SmartPtr<RasterDisplayContext> context = MakeContext();
    ASSERT_TRUE(registry.DecodeNative(native, context));
    ASSERT_TRUE(registry.GetLastAnimation(false));
    // Native decoding records an animation as well, with frames in the platform's own image type.
    // Frame 2 is one that the cut file never reached.
    EXPECT_TRUE(dynamic_cast<RasterNativeImage*>(
        registry.GetLastAnimation(false)->GetFrame(2)->GetImage()));

    Bytes garbage = {1, 2, 3};
    FileReader bad(garbage.data(), 3);
    // A failed decode must also drop the previous animation, or the three frames of the whole GIF
    // would still be returned below.
    EXPECT_FALSE(registry.DecodeRaw(bad));
    EXPECT_FALSE(registry.GetLastAnimation(true));
}

// A registry whose decoder was replaced under a type still owns both (no leak under the
// sanitizers); its duplicate maps each type to its own new decoder and outlives it.
TEST(MultiImageDecoder, ReplacementOwnershipAndDuplicate) {
    std::unique_ptr<ImageDecoder> copy;
    {
        MultiImageDecoder registry;
        registry.AddStandardDecoders();
        registry.AddDecoder(new GIFDecoder, "vim"); // replaces the VIM decoder in the map
        registry.AddDecoder(nullptr, "bmp");        // ignored
        registry.SetType("vim");
        Bytes vim = TinyVim();
        FileReader reader(vim.data(), static_cast<uint32_t>(vim.size()));
        // The failure shows that the replacement took effect, since the standard VIM decoder reads
        // these same bytes in other tests.
        EXPECT_FALSE(registry.DecodeRaw(reader)) << "a GIF decoder reads no VIM";
        copy.reset(registry.Duplicate());
    }
    MultiImageDecoder* duplicate = dynamic_cast<MultiImageDecoder*>(copy.get());
    ASSERT_TRUE(duplicate);
    Bytes gif = ThreeFrameGif(false);
    duplicate->SetType("gif");
    FileReader gifReader(gif.data(), static_cast<uint32_t>(gif.size()));
    ASSERT_TRUE(duplicate->DecodeRaw(gifReader));
    EXPECT_EQ(duplicate->GetLastAnimation(false)->GetFrameCount(), 3);
    // The null added under bmp must not have displaced the standard decoder, and the duplicate
    // must have taken over that entry.
    Bytes bmp = TinyBmp();
    duplicate->SetType("bmp");
    FileReader bmpReader(bmp.data(), static_cast<uint32_t>(bmp.size()));
    EXPECT_TRUE(duplicate->DecodeRaw(bmpReader));
    Bytes vim = TinyVim();
    duplicate->SetType("vim");
    FileReader vimReader(vim.data(), static_cast<uint32_t>(vim.size()));
    EXPECT_FALSE(duplicate->DecodeRaw(vimReader)) << "the copy maps vim to a GIF decoder too";
}

// One decoder registered under two types (and again under its first) is one owned decoder,
// deleted once with the registry (a double delete shows under the sanitizers).
TEST(MultiImageDecoder, ADecoderUnderSeveralTypesIsOwnedOnce) {
    MultiImageDecoder registry;
    // The registry owns the decoder once it is added, so the test keeps a plain pointer and must
    // not delete it.
    ImageDecoder* gifDecoder = new GIFDecoder;
    registry.AddDecoder(gifDecoder, "gif");
    registry.AddDecoder(gifDecoder, "anim");
    registry.AddDecoder(gifDecoder, "gif");
    Bytes gif = ThreeFrameGif(false);
    for (const char* type : {"gif", "anim"}) {
        registry.SetType(type);
        FileReader reader(gif.data(), static_cast<uint32_t>(gif.size()));
        EXPECT_TRUE(registry.DecodeRaw(reader)) << type;
    }
    // The duplicate has to keep the second name too, and it is destroyed separately from the
    // registry, so a decoder shared between them would be deleted twice.
    std::unique_ptr<ImageDecoder> copy(registry.Duplicate());
    MultiImageDecoder* duplicate = dynamic_cast<MultiImageDecoder*>(copy.get());
    ASSERT_TRUE(duplicate);
    duplicate->SetType("anim");
    FileReader reader(gif.data(), static_cast<uint32_t>(gif.size()));
    EXPECT_TRUE(duplicate->DecodeRaw(reader));
}

// A program that only makes its platform's window manager finds the three decoders there,
// registered under their file extensions, without installing anything itself.
TEST(MultiImageDecoder, EveryWindowManagerComesWithTheStandardRegistryUnasked) {
    ScratchDir dir;
    WriteFileBytes(dir.Path("logo.bmp"), TinyBmp());
    WriteFileBytes(dir.Path("anim.gif"), ThreeFrameGif(false));
    WriteFileBytes(dir.Path("pixels.vim"), TinyVim());
    SmartPtr<HeadlessWindowManager> manager = MakeRef<HeadlessWindowManager>();
    ImageDecoder* decoder = manager->GetImageDecoder();
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(dynamic_cast<MultiImageDecoder*>(decoder));
    SmartPtr<RawImage> bmp = decoder->DecodeRaw(dir.Path("logo.bmp"));
    ASSERT_TRUE(dynamic_cast<RawImage32*>(bmp.get()));
    EXPECT_EQ(static_cast<RawImage32&>(*bmp).GetPixel32(0, 0), 0x102030u);
    EXPECT_TRUE(dynamic_cast<RawImage8*>(decoder->DecodeRaw(dir.Path("anim.gif")).get()));
    EXPECT_TRUE(decoder->DecodeRaw(dir.Path("pixels.vim")));
    // Each manager owns its own registry.
    SmartPtr<HeadlessWindowManager> second = MakeRef<HeadlessWindowManager>();
    EXPECT_TRUE(second->GetImageDecoder());
    // Both managers are alive here, so a reused address cannot make two registries look like one.
    EXPECT_NE(second->GetImageDecoder(), decoder);
}

// The window manager owns a registry with the three decoders once the installer is set.
TEST(MultiImageDecoder, WindowManagerOwnsTheStandardRegistry) {
    MultiImageDecoder::InstallInWindowManagers();
    {
        // The block destroys the manager and its registry before the installer changes; the plain
        // registry pointer is valid only inside it.
        SmartPtr<HeadlessWindowManager> manager = MakeRef<HeadlessWindowManager>();
        MultiImageDecoder* registry = dynamic_cast<MultiImageDecoder*>(manager->GetImageDecoder());
        ASSERT_TRUE(registry);
        // The first element spells out the pair type because the list's type is deduced from it;
        // the braced elements after it convert to that type.
        for (const auto& [type, file] : {std::pair<const char*, Bytes>{"bmp", TinyBmp()},
                                         {"gif", ThreeFrameGif(false)},
                                         {"vim", TinyVim()}}) {
            registry->SetType(type);
            FileReader reader(file.data(), static_cast<uint32_t>(file.size()));
            EXPECT_TRUE(registry->DecodeRaw(reader)) << type;
        }
    }
    // Managers made from here on get no decoder. The setting outlives this test, so it has to be
    // restored before the end.
    WindowManager::SetDecoderInstaller(nullptr);
    SmartPtr<HeadlessWindowManager> plain = MakeRef<HeadlessWindowManager>();
    // EXPECT and not ASSERT, because a failure here must not return before the installer is put
    // back.
    EXPECT_FALSE(plain->GetImageDecoder());
    MultiImageDecoder::InstallInWindowManagers(); // as it was for the tests that follow
}

} // namespace
} // namespace VYKAPI::test
