#pragma once

#include <map>

#include "VYKAPI/gui/components/Container.h"
#include "VYKAPI/gui/components/SavedBackground.h"

namespace VYKAPI {

class NativeImage;

// The root of a window's component tree: collects the dirty rectangle, paints clipped to it,
// draws saved backgrounds back, drags the window by its drag handles and shows software
// cursors.
class RootContainer : public Container {
public:
    explicit RootContainer(Window* window);

    void Sized() override;
    void RestoreBackground(Graphics& graphics) override;
    void Paint(Graphics& graphics) override;
    void MouseExit() override;
    void MouseDown(int32_t x, int32_t y, int32_t button) override;
    void MouseUp(int32_t x, int32_t y, int32_t button) override;
    void MouseMove(int32_t x, int32_t y) override;
    void MouseDrag(int32_t x, int32_t y) override;
    bool KeyChar(uint32_t ch) override;
    bool KeyDown(uint32_t key) override;
    bool KeyUp(uint32_t key) override;
    void InvalidateArea(Rect& area) override;
    void RequestCursor(Cursor* cursor) override;
    void RemoveChild(Component* child) override;

    // Queues a captured background to be drawn back before the next paint (only when it is
    // captured and needs restoring).
    void AddRestoreEntry(const SavedBackground& saved);
    size_t GetRestoreCount() const { return mRestoreList.size(); }

    const Rect& GetDirtyRect() const { return mDirty; }
    Window* GetWindow() const { return mWindow; }
    void DetachWindow() { mWindow = nullptr; }
    Component* GetCursorComponent() const { return mCursorComponent; }
    bool IsWindowDragActive() const { return mDragActive; }
    void SetWindowDragAllowed(bool on) { mDragAllowed = on; }
    // Drawn under every child (a window that shows a saved background).
    void SetBackgroundImage(NativeImage* image);

private:
    void MoveCursorComponent();
    void RemoveCursorComponent();

    Rect mDirty;
    Window* mWindow;
    Component* mCursorComponent = nullptr;
    int32_t mDragStartX = 0;
    int32_t mDragStartY = 0;
    bool mDragActive = false;
    bool mDragAllowed = true;
    std::multimap<uint64_t, RestoreEntry> mRestoreList;
    SmartPtr<NativeImage> mBackgroundImage;
};

} // namespace VYKAPI
