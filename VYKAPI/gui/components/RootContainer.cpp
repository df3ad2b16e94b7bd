/*
 * Sits at the top of a window's component tree and links it to the window. It gathers damage into
 * one rectangle that clips the next Paint, draws saved background images back, ends key handling
 * and lets a press on a suitable child drag the window. A cursor that has a component is shown as
 * a topmost child, which follows the mouse and is erased by redrawing the pixels saved beneath it.
 */
#include "VYKAPI/gui/components/RootContainer.h"

#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/windows/Window.h"
#include "VYKAPI/gui/windows/WindowManager.h"

namespace VYKAPI {

RootContainer::RootContainer(Window* window) : mWindow(window) {
    mFlags |= Focusable;
    WindowManager* manager = window ? window->GetWindowManager() : nullptr;
    if (manager) {
        mCursor = manager->GetStandardCursor(WindowManager::ArrowCursor);
    }
}

void RootContainer::Sized() {
    Container::Sized();
    mDirty = Rect(0, 0, mWidth, mHeight);
}

void RootContainer::RestoreBackground(Graphics& graphics) {
    Container::RestoreBackground(graphics);
    for (auto& [sequence, entry] : mRestoreList) {
        graphics.DrawImage(entry.image, entry.x, entry.y);
    }
    // Cleared so that an image is drawn back once and not over later painting.
    mRestoreList.clear();
}

void RootContainer::Paint(Graphics& graphics) {
    graphics.PushClipRect(mDirty.x, mDirty.y, mDirty.width, mDirty.height);
    // The image is drawn when the root itself is Dirty. With just ChildDirty it would cover clean
    // children that are not painted again.
    if (mBackgroundImage && mPaintState == Dirty) {
        graphics.DrawImage(mBackgroundImage, 0, 0);
    }
    Container::Paint(graphics);
    graphics.PopClipRect();
    mDirty = Rect();
}

void RootContainer::MouseExit() {
    Container::MouseExit();
    mDragActive = false;
    // The cursor component would otherwise remain drawn in the window after the mouse has left.
    RemoveCursorComponent();
}

void RootContainer::MouseDown(int32_t x, int32_t y, int32_t button) {
    // Children handle the press first, which also brings mMouseChild up to date for the drag test
    // below.
    Container::MouseDown(x, y, button);
    if (button != 0 || !mDragAllowed) {
        return;
    }
    Component* candidate = mMouseChild;
    if (candidate && mWindow && mWindow->IsDragThrough()) {
        // Drag-through looks one level deeper, at the mouse child's own mouse child.
        candidate = candidate->GetMouseChild();
    }
    if (candidate && candidate->HasFlag(DragsWindow)) {
        mDragActive = true;
        mDragStartX = x;
        mDragStartY = y;
    }
}

void RootContainer::MouseUp(int32_t x, int32_t y, int32_t button) {
    Container::MouseUp(x, y, button);
    if (button == 0) {
        mDragActive = false;
    }
}

void RootContainer::MouseMove(int32_t x, int32_t y) {
    // Children go first, since entering one may change the cursor and with it the component to
    // move.
    Container::MouseMove(x, y);
    MoveCursorComponent();
}

void RootContainer::MouseDrag(int32_t x, int32_t y) {
    if (!mDragActive) {
        Container::MouseDrag(x, y);
        MoveCursorComponent();
        return;
    }
    if (!mWindow) {
        return;
    }
    Rect outer;
    mWindow->GetRect(outer, false);
    // Keeps the pressed point under the mouse. With the window at 100, a press at 30 and a drag to
    // 42, the window moves to 112, where the mouse is again at 30 inside it, so the start point
    // needs no update.
    int32_t newX = outer.x + x - mDragStartX;
    int32_t newY = outer.y + y - mDragStartY;
    if (newX != outer.x || newY != outer.y) {
        mWindow->Move(newX, newY, -1, -1);
    }
}

bool RootContainer::KeyChar(uint32_t ch) {
    Container::KeyChar(ch);
    // The child's answer is dropped: the root reports characters and keys as handled either way.
    return true;
}

bool RootContainer::KeyDown(uint32_t key) {
    Container::KeyDown(key);
    return true;
}

bool RootContainer::KeyUp(uint32_t key) {
    Container::KeyUp(key);
    return true;
}

// A single rectangle holds the damage, so two distant areas also take in the space between them.
void RootContainer::InvalidateArea(Rect& area) {
    mDirty = mDirty.Union(area);
}

void RootContainer::RequestCursor(Cursor* cursor) {
    Container::RequestCursor(cursor);
    Cursor* effective = cursor ? cursor : mCursor.get();
    Component* component = effective ? effective->GetComponent() : nullptr;
    // The same component is already in place, so it is neither removed nor added again.
    if (component == mCursorComponent) {
        return;
    }
    RemoveCursorComponent();
    if (!component) {
        return;
    }
    // As a child it must not catch the mouse it follows, and saved pixels let it move without
    // repainting what lies below.
    component->SetFlag(StaysOnTop | MouseTransparent | SavesBackground, true);
    component->SetFlag(Hidden, false);
    int32_t mx = mWindow ? mWindow->GetMouseX() : 0;
    int32_t my = mWindow ? mWindow->GetMouseY() : 0;
    // The hot spot belongs at the mouse: with the mouse at (50, 40) and a hot spot of (3, 2), the
    // component goes to (47, 38).
    component->SetPos(mx - effective->GetHotSpotX(), my - effective->GetHotSpotY(), false);
    mCursorComponent = component;
    AddChild(component);
    // The cursor stays above even the stay-on-top children added before it.
    if (component->mParent == this && mChildren.back() != component) {
        SmartPtr<Component> hold = component;
        mChildren.erase(component->mNode);
        component->mNode = mChildren.insert(mChildren.end(), hold);
    }
}

void RootContainer::MoveCursorComponent() {
    if (!mCursorComponent || !mWindow) {
        return;
    }
    Cursor* cursor = mCurrentCursor ? mCurrentCursor.get() : mCursor.get();
    int32_t hotX = cursor ? cursor->GetHotSpotX() : 0;
    int32_t hotY = cursor ? cursor->GetHotSpotY() : 0;
    SmartPtr<Component> component = mCursorComponent;
    // Must come before SetPos, while the component still has its old position, so that the place
    // it leaves is restored.
    component->Invalidate();
    component->SetPos(mWindow->GetMouseX() - hotX, mWindow->GetMouseY() - hotY, false);
    // Still dirty from above: report the new rectangle directly.
    Rect area(0, 0, component->mWidth, component->mHeight);
    component->InvalidateArea(area);
    ChildInvalidated(component);
}

void RootContainer::RemoveCursorComponent() {
    if (mCursorComponent) {
        RemoveChild(mCursorComponent);
    }
}

// The cursor component takes a shortcut: its saved pixels are drawn back at once instead of going
// through Invalidate and the restore list. Other children take the usual way.
void RootContainer::RemoveChild(Component* child) {
    if (!child || child != mCursorComponent || child->mParent != this) {
        Container::RemoveChild(child);
        return;
    }
    SmartPtr<Component> hold = child;
    mCursorComponent = nullptr;
    SavedBackground* saved = child->mSavedBackground.get();
    Graphics* graphics = mWindow ? mWindow->GetGraphics() : nullptr;
    if (saved && saved->captured && graphics) {
        graphics->DrawImage(saved->image, saved->x, saved->y);
        // Clearing both marks keeps AddRestoreEntry from accepting the same image again.
        saved->captured = false;
        saved->needsRestore = false;
        Rect area(saved->x, saved->y, child->mWidth, child->mHeight);
        InvalidateArea(area);
        // Nothing needs painting, but the screen must get the restored pixels.
        if (mPaintState == Clean) {
            mPaintState = ChildDirty;
        }
    }
    Unlink(child);
}

// The entry holds its own image and position, so the child may move or leave before the next
// RestoreBackground.
void RootContainer::AddRestoreEntry(const SavedBackground& saved) {
    if (!saved.captured || !saved.needsRestore || !saved.image) {
        return;
    }
    mRestoreList.emplace(saved.sequence,
                         RestoreEntry{saved.image, saved.x, saved.y, saved.sequence});
}

// Requests no repaint; the image appears the next time the root is painted while Dirty.
void RootContainer::SetBackgroundImage(NativeImage* image) {
    mBackgroundImage = image;
}

} // namespace VYKAPI
