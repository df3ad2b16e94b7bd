#include "app/MainWindow.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "VYKAPI/auth/VerifierKey.h"
#include "VYKAPI/gui/components/Background.h"
#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/decoders/BMPDecoder.h"
#include "VYKAPI/gui/decoders/TransparentColorFilter.h"
#include "VYKAPI/gui/dialogs/Dialog.h"
#include "VYKAPI/gui/graphics/FontDescriptor.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/WrappedText.h"
#include "VYKAPI/gui/images/RawImage.h"
#include "app/AppIcon.h"
#include "app/DataFiles.h"
#include "app/TransferController.h"

namespace vyktransfer {

using namespace VYKAPI;
namespace L = MainWindowLayout;

namespace {

void ReportMissing(const DataFileSearch& search, const std::string& name) {
    std::fprintf(stderr, "ratings-transfer: %s\n", search.MissingText(name).c_str());
}

// "NAME" in PATH cannot be read as WHAT: for a file that is there but does not decode.
std::string UnreadableText(const DataFileSearch& search, const std::string& name,
                           const char* what) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(search.path, error);
    const std::string path = error ? search.path : absolute.lexically_normal().string();
    return "\"" + name + "\" in " + path + " cannot be read as " + what;
}

// The bitmap from the first place that has it; null, and a line on standard error, when
// none has it or it does not decode (its component then stays empty: a black window
// without a word would leave the user guessing).
SmartPtr<RawImage> DecodeDataBitmap(BMPDecoder& decoder, const char* name) {
    const DataFileSearch search = FindDataFile(name);
    if (!search.Found()) {
        ReportMissing(search, name);
        return nullptr;
    }
    SmartPtr<RawImage> image = decoder.DecodeRaw(search.path.c_str());
    if (!image) {
        std::fprintf(stderr, "ratings-transfer: %s\n",
                     UnreadableText(search, name, "a bitmap").c_str());
    }
    return image;
}

// Replaces the built-in verifier key by the file's, from the first place that has it,
// before the first auth context would look in the working directory alone. Returns what
// the user is told when no place has it (every login to a service with another key then
// fails), empty when it was found.
std::string LoadVerifierKeyFile() {
    const DataFileSearch search = FindDataFile(VerifierKey::kFileName);
    if (search.Found()) {
        VerifierKey::LoadFileOnce(search.path);
        if (VerifierKey::IsValid()) {
            return std::string();
        }
        // Content that does not parse has replaced the built-in key: every login would end
        // with WS_GetCert_NeedVerifierKey under a text that blames the password.
        const std::string text = UnreadableText(search, VerifierKey::kFileName, "a verifier key");
        std::fprintf(stderr, "ratings-transfer: %s\n", text.c_str());
        return text + ".\n\nEvery login fails until it is replaced by the service's own "
                      "verifier key file.";
    }
    ReportMissing(search, VerifierKey::kFileName);
    return search.MissingText(VerifierKey::kFileName) +
           ".\n\nWithout it, the account data is checked with the built-in key, and "
           "logins to a service that uses another key fail.";
}

// Layout instruction flags: below the reference, left-aligned, same width; left of the
// reference, bottom-aligned, same height; filling the reference.
constexpr uint32_t kBelowSameWidth = 0x1201;
constexpr uint32_t kLeftOfSameHeight = 0x8802;
constexpr uint32_t kFill = 0x3;

SmartPtr<GUIStringData> Text(const std::string& narrow) {
    return new GUIStringData(narrow);
}

Background Transparent() {
    return Background(Background::kNone, Background::kNone);
}

// Leaves the position open: a layout instruction in BuildMainWindow places the caption next to its
// input box.
SmartPtr<Label> MakeCaption(const char* text) {
    SmartPtr<Label> caption = new Label();
    caption->SetText(Text(text), false);
    // The layout gives a caption its place and height but not its width, so the width has to come
    // from the text, which must be set first.
    caption->SizeToText(0, 0);
    caption->background = Transparent();
    caption->textColour = L::kWhite;
    return caption;
}

// The boxes have fixed positions and the captions are laid out relative to them, so moving a box
// moves its caption as well.
SmartPtr<MSInputBox> MakeInputBox(int32_t x, int32_t y) {
    SmartPtr<MSInputBox> box = new MSInputBox();
    box->SetPos(x, y, false);
    box->SetSize(200, 23, false);
    box->SetMaxLength(L::kMaxCredentialLength);
    return box;
}

} // namespace

SmartPtr<Window> BuildMainWindow(WindowManager* manager, TransferController& controller,
                                 std::string* missingKeyText) {
    MainWindowWidgets& slots = controller.Widgets();
    slots.windowManager = manager;
    manager->ResetColors();

    SmartPtr<GUIStringData> title = Text(std::string(L::kTitle) + " " + L::kVersion);

    // The window comes first: the widgets take their fonts from the default window.
    SmartPtr<Window> window = manager->MakeWindow(nullptr, L::kWindowStyle);
    if (!window) {
        return nullptr;
    }
    window->SetTitle(title);
    window->SetIcon(LoadIconResource(kMainIconResource));
    manager->SetDefaultIcon(LoadIconResource(kMainIconResource));
    window->Create(Rect(0, 0, L::kWidth, L::kHeight));
    slots.mainWindow = window;

    BMPDecoder decoder;
    SmartPtr<RawImage> backgroundImage = DecodeDataBitmap(decoder, L::kBackgroundFile);
    slots.background = new ImageComponent(backgroundImage);
    slots.background->SetPosSize(0, 0, L::kWidth, L::kHeight, false);

    SmartPtr<RawImage> logoImage = DecodeDataBitmap(decoder, L::kLogoFile);
    SmartPtr<TransparentColorFilter> keyOut =
        new TransparentColorFilter(0, TransparentColorFilter::TopLeft, true);
    slots.logo = new ImageComponent(keyOut->Apply(logoImage));
    slots.logo->SetPosSize(19, 15, 122, 261, false);

    slots.userNameCaption = MakeCaption("UserName:");
    slots.userNameBox = MakeInputBox(230, 170);
    slots.passwordCaption = MakeCaption("Password:");
    slots.passwordBox = MakeInputBox(230, 220);
    slots.passwordBox->SetPasswordChar('*');

    slots.messageArea = new Label();
    slots.messageArea->SetText(Text(L::kInstructions), false);
    slots.messageArea->SetPos(180, 30, false);
    slots.messageArea->SetSize(250, slots.messageArea->GetHeight(), false);
    slots.messageArea->SetFitHeight(true);
    slots.messageArea->SetWrap(true);
    slots.messageArea->background = Transparent();
    slots.messageArea->textColour = L::kWhite;
    slots.messageArea->SetHAlign(Label::Centre);

    slots.statusLine = new Label();
    slots.statusLine->background = Transparent();
    slots.statusLine->textColour = L::kWhite;
    slots.statusLine->SetHAlign(Label::Centre);
    slots.statusLine->SetWrap(true);
    slots.statusLine->SizeToText(0, 0);

    slots.quitButton = new MSButton(Text("Quit"));
    slots.quitButton->SetPosSize(295, 300, 68, 23, false);
    slots.continueButton = new MSButton(Text("Continue"));
    slots.continueButton->SetPosSize(378, 300, 75, 23, false);
    slots.continueButton->SetEnabled(false);

    SmartPtr<Dialog> page = new Dialog();
    slots.page = page;
    RootContainer* root = window->GetRoot();
    root->AddLayoutInstruction(page, kFill, root, 0, 0, 0, 0);
    window->AddChild(page);

    page->AddChild(slots.background);
    page->AddChild(slots.logo);
    page->AddChild(slots.messageArea);
    page->AddChild(slots.statusLine);
    page->AddLayoutInstruction(slots.statusLine, kBelowSameWidth, slots.messageArea, 0, -10, 0, 0);
    page->AddChild(slots.userNameBox);
    page->AddChild(slots.userNameCaption);
    page->AddLayoutInstruction(slots.userNameCaption, kLeftOfSameHeight, slots.userNameBox, -5, 5,
                               0, 0);
    page->AddChild(slots.passwordBox);
    page->AddChild(slots.passwordCaption);
    page->AddLayoutInstruction(slots.passwordCaption, kLeftOfSameHeight, slots.passwordBox, -5, 5,
                               0, 0);
    page->AddChild(slots.quitButton);
    page->AddChild(slots.continueButton);

    // The footer's font is the default one, a point smaller.
    SmartPtr<Font> footerFont = window->GetFont(FontDescriptor{"Tahoma", 0, 7});
    slots.footer = new Label();
    if (footerFont) {
        slots.footer->GetTextLayout()->SetFont(footerFont);
    }
    slots.footer->background = Transparent();
    slots.footer->textColour = L::kFooterColour;
    slots.footer->SetHAlign(Label::Centre);
    slots.footer->SetWrap(true);
    slots.footer->SetText(Text(L::kFooter), false);
    slots.footer->SetPosSize(50, 300, 175, 200, false);
    page->AddChild(slots.footer);

    root->SetEventListener(controller.MakeEventListener());
    root->SetTabNavigation(true);
    // Typing starts in the user-name box, as in any login form; without this the first keys
    // would go to the page, which takes no text.
    slots.userNameBox->RequestFocus();

    const std::string keyText = LoadVerifierKeyFile();
    if (missingKeyText) {
        *missingKeyText = keyText;
    }
    controller.CreateAuthContext();
    controller.AttachToWindow();
    controller.Mirror().MessageChanged(L::kInstructions);
    controller.Mirror().StatusChanged(std::string());
    controller.Mirror().StatusShown(true);
    return window;
}

} // namespace vyktransfer
