#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/components/ComponentEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"

namespace VYKAPI::test {

// Virtual-key codes used by the tests.
inline constexpr uint32_t kBackspace = 8;
inline constexpr uint32_t kTab = 9;
inline constexpr uint32_t kReturn = 13;
inline constexpr uint32_t kShift = 16;
inline constexpr uint32_t kControl = 17;
inline constexpr uint32_t kEscape = 27;
inline constexpr uint32_t kSpace = 32;
inline constexpr uint32_t kEnd = 35;
inline constexpr uint32_t kHome = 36;
inline constexpr uint32_t kLeft = 37;
inline constexpr uint32_t kUp = 38;
inline constexpr uint32_t kRight = 39;
inline constexpr uint32_t kDown = 40;
inline constexpr uint32_t kDelete = 46;

// Records every component event that reaches the component it is installed on.
class EventLog : public CompletionBase<ComponentEvent*> {
public:
    void Complete(ComponentEvent* event) override {
        entries.emplace_back(event->GetComponent(), event->GetCode());
    }
    int Count(const Component* component, int32_t code) const {
        int count = 0;
        for (const auto& [source, eventCode] : entries) {
            count += source == component && eventCode == code ? 1 : 0;
        }
        return count;
    }
    int Count(int32_t code) const {
        int count = 0;
        for (const auto& entry : entries) {
            count += entry.second == code ? 1 : 0;
        }
        return count;
    }

    std::vector<std::pair<Component*, int32_t>> entries;
};

inline SmartPtr<GUIStringData> Text(const char* narrow) {
    return new GUIStringData(narrow);
}

inline std::string Narrow(const GUIStringData* text) {
    return text ? text->ToNarrow() : "";
}

// A headless window manager with one open, focused window whose root records the events.
class ControlsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        manager = new HeadlessWindowManager();
        // A runaway modal loop ends instead of hanging the test.
        manager->SetPumpBudget(2000);
        window = OpenWindow(320, 200);
        events = new EventLog();
        Root()->SetEventListener(events);
    }

    void TearDown() override {
        for (Window* open : manager->GetWindows()) {
            open->GetRoot()->RemoveAllChildren();
            open->TryClose();
        }
        manager->Pump();
        window = nullptr;
        events = nullptr;
        manager = nullptr;
    }

    SmartPtr<HeadlessWindow> OpenWindow(int32_t width, int32_t height) {
        SmartPtr<Window> made = manager->MakeWindow(nullptr);
        SmartPtr<HeadlessWindow> opened = dynamic_cast<HeadlessWindow*>(made.get());
        opened->Create(Rect(0, 0, width, height));
        manager->SetPlatformFocus(opened);
        manager->Pump();
        return opened;
    }

    RootContainer* Root() const { return window->GetRoot(); }

    // Adds the component to the root at the rectangle and paints.
    template <class T> T* Place(T* component, int32_t x, int32_t y, int32_t w, int32_t h) {
        component->SetPosSize(x, y, w, h, true);
        Root()->AddChild(component);
        manager->Pump();
        return component;
    }

    // The window's screen pixel without the unused top byte.
    uint32_t Pixel(int32_t x, int32_t y) const { return window->GetScreenPixel(x, y) & 0xFFFFFF; }

    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            window->InjectChar(static_cast<uint8_t>(*c));
        }
    }
    // A key pressed and released with a modifier key held around it.
    void Chord(uint32_t modifier, uint32_t key, uint32_t ch = 0) {
        window->InjectKeyDown(modifier);
        window->InjectKeyPress(key, ch);
        window->InjectKeyUp(modifier);
    }

    SmartPtr<HeadlessWindowManager> manager;
    SmartPtr<HeadlessWindow> window;
    SmartPtr<EventLog> events;
};

} // namespace VYKAPI::test
