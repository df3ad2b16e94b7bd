#pragma once

#include <cstdint>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Background.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/graphics/WrappedText.h"

namespace VYKAPI {

// Text, optionally word-wrapped, aligned inside insets over a background. It can grow or
// shrink its height to fit the text. Clipped to its rectangle.
class Label : public Component {
public:
    enum Align : int32_t { Start = 0, Centre = 1, End = 2 };

    Label();

    void Sized() override;
    void Paint(Graphics& graphics) override;

    void SetText(GUIStringData* text, bool invalidate);
    GUIStringData* GetText() const { return mText->GetText(); }
    // Centring also centres each line of a wrapped text.
    void SetHAlign(int32_t align);
    void SetVAlign(int32_t align) { mVAlign = align; }
    void SetWrap(bool wrap);
    void SetFitHeight(bool fit);
    // Turns wrapping off and sizes the label to its one-line text plus the extras.
    void SizeToText(int32_t extraWidth, int32_t extraHeight);
    WrappedText* GetTextLayout() const { return mText; }

    uint32_t textColour = 0x000000;
    int32_t leftInset = 0;
    int32_t rightInset = 0;
    int32_t topInset = 0;
    int32_t bottomInset = 0;
    Background background;

private:
    void FitHeight();

    SmartPtr<WrappedText> mText;
    int32_t mHAlign = Start;
    int32_t mVAlign = Start;
    bool mFitHeight = false;
};

} // namespace VYKAPI
