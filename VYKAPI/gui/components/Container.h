#pragma once

#include <list>
#include <map>

#include "VYKAPI/gui/components/Component.h"
#include "VYKAPI/gui/components/ChildLayoutManager.h"

namespace VYKAPI {

class ChildLayoutInstructionBase;

// A component holding children in paint order (first child at the bottom, last on top). It
// routes mouse input to the child under the mouse, keys to its focus child, timer ticks to
// the children that asked for them, and paints the children that need it.
class Container : public Component {
public:
    using ChildList = std::list<SmartPtr<Component>>;

    Container();
    ~Container() override;

    void Sized() override;
    void RestoreBackground(Graphics& graphics) override;
    void Paint(Graphics& graphics) override;
    bool AcceptsMouse(int32_t x, int32_t y) override;
    void MouseEnter(int32_t x, int32_t y) override;
    void MouseExit() override;
    void MouseDown(int32_t x, int32_t y, int32_t button) override;
    void MouseUp(int32_t x, int32_t y, int32_t button) override;
    void MouseMove(int32_t x, int32_t y) override;
    void MouseDrag(int32_t x, int32_t y) override;
    bool MouseWheel(int32_t amount, int32_t x, int32_t y) override;
    void MouseHover(uint32_t elapsed) override;
    bool TimerEvent(uint32_t delta) override;
    void GotFocus() override;
    void LostFocus() override;
    bool KeyChar(uint32_t ch) override;
    bool KeyDown(uint32_t key) override;
    bool KeyUp(uint32_t key) override;
    bool CanClose() override;
    void MarkDirty() override;
    void AddedToParent() override;
    void ForgetBackground() override;
    void RequestCursor(Cursor* cursor) override;
    Component* GetMouseChild() override;

    // Slots added by Container, in order.
    virtual Component* FindChildAt(int32_t x, int32_t y);
    virtual Component* ChildAt(int32_t x, int32_t y);
    // True when the focus was granted (or already there).
    virtual bool SetFocusChild(Component* child);
    virtual void ChildWantsTimer(Component* child);
    virtual void ChildStateChanged(Component* child);
    virtual bool ChildInvalidated(Component* child);
    virtual void RemoveChild(Component* child);
    virtual Component* FindChildById(int32_t id);

    // Inserts the child below the run of stay-on-top children at the top of the list.
    void AddChild(Component* child);
    void BringChildToFront(Component* child);
    // Moves a directly below b (both children of this container).
    void PlaceChildBelow(Component* a, Component* b);
    void RemoveAllChildren();
    void UpdateMouseChild(int32_t x, int32_t y);
    void RefreshMouseChild();
    void BeginModalBlock();
    void EndModalBlock();
    // Creates a ChildLayoutInstruction and installs it (it runs once at once).
    void AddLayoutInstruction(Component* target, uint32_t flags, Component* reference,
                              int32_t dx = 0, int32_t dy = 0, int32_t dw = 0, int32_t dh = 0);
    // Runs the instruction once, then keeps it to run on every resize.
    void InstallLayout(ChildLayoutInstructionBase* instruction);
    bool TabFocus(bool forward, bool wrap);
    // The next (forward) or previous child after child; at an end, the first or last child
    // when wrap is set, else null.
    Component* GetSibling(Component* child, bool forward, bool wrap) const;

    const ChildList& GetChildren() const { return mChildren; }
    uint32_t GetChildCount() const { return mChildCount; }
    Component* GetFocusChild() const { return mFocusChild; }
    Component* GetFirstChild() const { return mChildren.empty() ? nullptr : mChildren.front(); }
    Component* GetLastChild() const { return mChildren.empty() ? nullptr : mChildren.back(); }
    ChildLayoutManager& GetLayoutManager() { return mLayout; }
    int32_t GetModalCount() const { return mModalCount; }
    bool IsTabNavigation() const { return mTabNavigation; }
    void SetTabNavigation(bool on) { mTabNavigation = on; }
    bool IsTabInProgress() const { return mTabInProgress; }
    void SetTabInProgress(bool on) { mTabInProgress = on; }
    bool IsWheelToFocus() const { return mWheelToFocus; }
    void SetWheelToFocus(bool on) { mWheelToFocus = on; }
    bool IsChildrenOnly() const { return mChildrenOnly; }
    void SetChildrenOnly(bool on) { mChildrenOnly = on; }
    Cursor* GetCurrentCursor() const { return mCurrentCursor; }

    // The toolkit-wide default of wheel-to-focus for new containers.
    static bool sDefaultWheelToFocus;

protected:
    // Takes the child out of the list (parent cleared, count decremented).
    void Unlink(Component* child);
    ChildList::iterator InsertionPoint();

    Component* mMouseChild = nullptr;
    Component* mFocusChild = nullptr;
    ChildList mChildren;
    uint32_t mChildCount = 0;
    std::map<Component*, SmartPtr<Component>> mTimerChildren;
    ChildLayoutManager mLayout;
    SmartPtr<Cursor> mCurrentCursor;
    bool mWheelToFocus = true;
    bool mTabNavigation = false;
    bool mTabInProgress = false;
    bool mChildrenOnly = false;
    bool mClearing = false;
    int32_t mModalCount = 0;
};

} // namespace VYKAPI
