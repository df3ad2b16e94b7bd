// Repainting a 476 x 334 headless window that holds a dozen components, after invalidating
// one component and after invalidating the whole window. Each repaint is what the platform's
// paint request does: the background and paint passes into the back buffer, then one copy of
// the back buffer to the window's pixels.
//
// No other toolkit is at hand to compare with; as a yardstick the run also measures a bare
// fill and copy of a buffer of the window's size (the least any full repaint must do) and
// prints the ratios to it.

#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/graphics/WrappedText.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"
#include "VYKAPI/gui/images/RawImage32.h"

namespace VYKAPI {
namespace {

constexpr int32_t kWidth = 476;
constexpr int32_t kHeight = 334;

// A panel with a 3-D bevel and a line of text, like a button or a framed label.
class BevelText : public Component {
public:
    BevelText(const char* text, uint32_t face) : mFace(face) {
        mText = new WrappedText();
        mText->SetWrap(false);
        mText->SetText(new GUIStringData(text));
    }
    void Paint(Graphics& g) override {
        Component::Paint(g);
        if (!mText->GetFont()) {
            mText->SetFont(WindowManager::Get()->GetFont("MSButton"));
        }
        g.SetColor(mFace);
        g.FillRect(0, 0, mWidth, mHeight);
        g.SetColor(0xFFFFFF);
        g.DrawRect(0, 0, mWidth, mHeight);
        g.SetColor(0x000000);
        g.DrawLine(mWidth - 1, 0, mWidth - 1, mHeight - 1);
        g.DrawLine(0, mHeight - 1, mWidth - 1, mHeight - 1);
        g.SetColor(0x848484);
        g.DrawLine(1, mHeight - 2, mWidth - 2, mHeight - 2);
        g.DrawLine(mWidth - 2, mHeight - 2, mWidth - 2, 1);
        g.SetColor(0x000000);
        mText->Draw(g, (mWidth - mText->GetWidth()) / 2, (mHeight - mText->GetHeight()) / 2);
    }

private:
    SmartPtr<WrappedText> mText;
    uint32_t mFace;
};

// Word-wrapped text over a fill, like the window's instruction label or its log.
class TextBlock : public Component {
public:
    explicit TextBlock(const char* text) {
        mText = new WrappedText();
        mText->SetText(new GUIStringData(text));
    }
    void Sized() override {
        Component::Sized();
        mText->SetWidth(mWidth - 8);
    }
    void Paint(Graphics& g) override {
        Component::Paint(g);
        if (!mText->GetFont()) {
            mText->SetFont(WindowManager::Get()->GetFont("Label"));
        }
        g.SetColor(0xFFFFFF);
        g.FillRect(0, 0, mWidth, mHeight);
        g.SetColor(0x000000);
        g.DrawRect(0, 0, mWidth, mHeight);
        g.PushClipRect(0, 0, mWidth, mHeight);
        mText->Draw(g, 4, 4);
        g.PopClipRect();
    }

private:
    SmartPtr<WrappedText> mText;
};

// A picture: a native image drawn as it is, with a transparent part.
class Picture : public Component {
public:
    Picture(Window* window, int32_t w, int32_t h) {
        SmartPtr<RawImage32> raw = RawImage32::Create(w, h);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                bool hole =
                    (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
                raw->SetPixel32(x, y, hole ? 0 : 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h));
            }
        }
        raw->SetHasTransparency(true);
        mImage = raw->CreateNative(window->GetDisplayContext());
        SetSize(w, h, false);
    }
    void Paint(Graphics& g) override {
        Component::Paint(g);
        g.DrawImage(mImage, 0, 0);
    }

private:
    SmartPtr<NativeImage> mImage;
};

class Background : public Component {
public:
    void Paint(Graphics& g) override {
        Component::Paint(g);
        g.SetColor(0xD0D0D0);
        g.FillRect(0, 0, mWidth, mHeight);
    }
};

struct SampleWindow {
    SmartPtr<HeadlessWindowManager> manager = MakeRef<HeadlessWindowManager>();
    SmartPtr<HeadlessWindow> window = MakeRef<HeadlessWindow>(manager);
    SmartPtr<Component> button;

    SampleWindow() {
        window->Create(Rect(0, 0, kWidth, kHeight));
        auto add = [&](Component* c, int32_t x, int32_t y, int32_t w, int32_t h) {
            c->SetPosSize(x, y, w, h, false);
            window->AddChild(c);
        };
        add(new Background(), 0, 0, kWidth, kHeight);
        Component* logo = new Picture(window, 160, 60);
        add(logo, 8, 8, 160, 60);
        Component* banner = new Picture(window, 292, 60);
        add(banner, 176, 8, 292, 60);
        add(new TextBlock("This utility copies the ratings of your older game to its "
                          "successor. Enter the user name and password of your account, "
                          "then press Continue."),
            8, 76, 460, 48);
        add(new BevelText("User name:", 0xD0D0D0), 8, 132, 90, 20);
        add(new BevelText("Password:", 0xD0D0D0), 8, 158, 90, 20);
        add(new TextBlock("player"), 104, 132, 200, 20);
        add(new TextBlock("********"), 104, 158, 200, 20);
        add(new TextBlock("Looking up the servers...\nLogging in...\nFetching the ratings..."), 8,
            186, 460, 100);
        button = new BevelText("Continue", 0xD0D0D0);
        add(button, 300, 296, 80, 24);
        add(new BevelText("Quit", 0xD0D0D0), 388, 296, 80, 24);
        add(new BevelText("Ready.", 0xE0E0E0), 8, 296, 284, 24);
        manager->Pump();
    }
};

void VYKAPI_RepaintOneComponent(benchmark::State& state) {
    SampleWindow sample;
    for (auto _ : state) {
        sample.button->Invalidate();
        sample.manager->Pump();
    }
    benchmark::DoNotOptimize(sample.window->GetScreenPixel(310, 300));
}

void VYKAPI_RepaintWholeWindow(benchmark::State& state) {
    SampleWindow sample;
    for (auto _ : state) {
        sample.window->GetRoot()->Invalidate();
        sample.manager->Pump();
    }
    benchmark::DoNotOptimize(sample.window->GetScreenPixel(310, 300));
}

// The yardstick: fill a window-sized buffer and copy it once, as a bare repaint would.
void Yardstick_FillAndCopy(benchmark::State& state) {
    std::vector<uint32_t> back(kWidth * kHeight);
    std::vector<uint32_t> screen(kWidth * kHeight);
    uint32_t colour = 0xD0D0D0;
    for (auto _ : state) {
        std::fill(back.begin(), back.end(), colour++);
        std::memcpy(screen.data(), back.data(), screen.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(VYKAPI_RepaintOneComponent);
BENCHMARK(VYKAPI_RepaintWholeWindow);
BENCHMARK(Yardstick_FillAndCopy);

} // namespace
} // namespace VYKAPI

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(
        "ratio (repaint time / bare fill and copy of the window, lower is better):",
        {{"VYKAPI_RepaintOneComponent", "Yardstick_FillAndCopy"},
         {"VYKAPI_RepaintWholeWindow", "Yardstick_FillAndCopy"}},
        VYKAPI::bench::RatioReporter::Measure::RealTime);
    benchmark::Shutdown();
    return 0;
}
