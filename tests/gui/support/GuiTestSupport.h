/*
 * Gives GUI tests a surface whose pixels can be compared as text, and a component that logs the
 * calls it gets. A test draws through Canvas::graphics and compares Canvas::Map with Picture, so a
 * failure prints both shapes. A Probe goes into a component tree, and the test then reads its log,
 * hovers, ticks and paint count, calling Clear between steps to look at one step alone.
 */
#pragma once

#include <string>
#include <vector>

#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/raster/RasterGraphics.h"
#include "VYKAPI/gui/raster/RasterNativeImage.h"

namespace VYKAPI::test {

// A drawing surface for pixel checks: a white native image with its graphics.
struct Canvas {
    SmartPtr<RasterNativeImage> image;
    Graphics* graphics = nullptr;

    Canvas(int32_t width, int32_t height, uint32_t background = 0xFFFFFF) {
        image = RasterNativeImage::Create(width, height);
        graphics = image->GetGraphics();
        graphics->SetColor(background);
        graphics->FillRect(0, 0, width, height);
        // Leaves black as the current colour, so drawing that sets none still shows on the default
        // white.
        graphics->SetColor(0);
    }
    // The value is not masked, so a colour given to Map must match all bits that GetPixel returns.
    uint32_t At(int32_t x, int32_t y) const { return image->GetBitmap()->GetPixel(x, y); }
    // One character per pixel: '#' where the pixel has the colour, '.' elsewhere.
    std::string Map(uint32_t colour) const {
        std::string out;
        for (int32_t y = 0; y < image->GetHeight(); ++y) {
            for (int32_t x = 0; x < image->GetWidth(); ++x) {
                out += At(x, y) == colour ? '#' : '.';
            }
            out += '\n';
        }
        return out;
    }
};

// Joins rows of a picture into the form Canvas::Map gives.
inline std::string Picture(std::initializer_list<const char*> rows) {
    // Each row ends in a newline, the last one too, as in Map: "#." and ".#" become "#.\n.#\n".
    std::string out;
    for (const char* row : rows) {
        out += row;
        out += '\n';
    }
    return out;
}

// A component that records what happens to it and paints itself in one colour.
class Probe : public Component {
public:
    // Adds to the flags set by the base class, so that the probe can take the keyboard focus.
    explicit Probe(uint32_t colour = 0x000000) : mColour(colour) { mFlags |= Focusable; }

    void Sized() override {
        // The base class does its own work first; the log entry is then added.
        Component::Sized();
        log.push_back("Sized");
    }
    void Paint(Graphics& graphics) override {
        Component::Paint(graphics);
        graphics.SetColor(mColour);
        graphics.FillRect(0, 0, mWidth, mHeight);
        // Counts calls rather than changed pixels, and Clear does not reset it, so compare it with
        // an earlier value.
        ++paints;
    }
    void MouseEnter(int32_t x, int32_t y) override {
        Component::MouseEnter(x, y);
        log.push_back("Enter");
    }
    void MouseExit() override { log.push_back("Exit"); }
    void MouseDown(int32_t x, int32_t y, int32_t button) override {
        // Entries have a fixed text form that tests match literally: button 1 at (3, 4) gives
        // "Down 3,4 b1".
        log.push_back("Down " + std::to_string(x) + "," + std::to_string(y) + " b" +
                      std::to_string(button));
    }
    void MouseUp(int32_t x, int32_t y, int32_t) override {
        log.push_back("Up " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseMove(int32_t x, int32_t y) override {
        log.push_back("Move " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseDrag(int32_t x, int32_t y) override {
        log.push_back("Drag " + std::to_string(x) + "," + std::to_string(y));
    }
    bool MouseWheel(int32_t amount, int32_t, int32_t) override {
        log.push_back("Wheel " + std::to_string(amount));
        // The wheel and key handlers return true whatever the input.
        return true;
    }
    void MouseHover(uint32_t elapsed) override { hovers.push_back(elapsed); }
    bool TimerEvent(uint32_t delta) override {
        ticks.push_back(delta);
        // The test sets keepTicking to choose the answer; the tick is recorded either way.
        return keepTicking;
    }
    void GotFocus() override {
        Component::GotFocus();
        log.push_back("GotFocus");
    }
    void LostFocus() override {
        Component::LostFocus();
        log.push_back("LostFocus");
    }
    bool KeyDown(uint32_t key) override {
        log.push_back("KeyDown " + std::to_string(key));
        return true;
    }
    bool KeyChar(uint32_t ch) override {
        log.push_back("Char " + std::to_string(ch));
        return true;
    }
    // Set allowClose to false to play a component that refuses to close.
    bool CanClose() override { return allowClose; }
    // Empties the three records but keeps keepTicking, allowClose and the paint count as they are.
    void Clear() {
        log.clear();
        hovers.clear();
        ticks.clear();
    }
    // Compares whole entries, so "Down" alone does not find "Down 3,4 b1".
    bool Saw(const std::string& entry) const {
        for (const std::string& line : log) {
            if (line == entry) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> log;
    std::vector<uint32_t> hovers;
    std::vector<uint32_t> ticks;
    bool keepTicking = true;
    bool allowClose = true;
    int paints = 0;

private:
    uint32_t mColour;
};

inline SmartPtr<Probe> MakeProbe(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour = 0) {
    SmartPtr<Probe> probe = MakeRef<Probe>(colour);
    probe->SetPosSize(x, y, w, h, false);
    // Drops what the initial placement may have logged, so that a test starts with empty records.
    probe->Clear();
    return probe;
}

} // namespace VYKAPI::test
