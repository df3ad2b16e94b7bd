/*
 * Sets up a fresh headless window manager and one window for each test, and releases both
 * afterwards. Tests reach the component tree through Root and open further windows with NewWindow,
 * which needs the manager to exist already.
 */
#pragma once

#include <gtest/gtest.h>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/headless/HeadlessWindow.h"
#include "VYKAPI/gui/headless/HeadlessWindowManager.h"
#include "tests/gui/support/GuiTestSupport.h"

namespace VYKAPI::test {

// A window manager with one open 200 x 150 window, for driving the toolkit through the
// headless platform's input.
class HeadlessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        manager = new HeadlessWindowManager();
        window = NewWindow(Rect(10, 10, 200, 150));
    }
    void TearDown() override {
        // The window was made with the manager, so its reference is dropped first.
        window = nullptr;
        manager = nullptr;
    }
    SmartPtr<HeadlessWindow> NewWindow(const Rect& rect, Window* parent = nullptr,
                                       uint32_t style = 0) {
        SmartPtr<HeadlessWindow> created = MakeRef<HeadlessWindow>(manager, parent, style);
        created->Create(rect);
        // Handles the work that creation has queued before the test sees the window.
        manager->Pump();
        return created;
    }
    RootContainer* Root() const { return window->GetRoot(); }

    SmartPtr<HeadlessWindowManager> manager;
    SmartPtr<HeadlessWindow> window;
};

} // namespace VYKAPI::test
