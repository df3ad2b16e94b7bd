/*
 * Keeps an ordered list of child components and passes painting, mouse, keyboard, timer and layout
 * work on to them in each child's own coordinates. Mouse events go through UpdateMouseChild, which
 * picks the topmost child that accepts the point; keys follow the chain of focus children.
 * Requests for repaint, ticks, focus and cursors travel the other way, from child to parent. The
 * list owns the children, while the mouse and focus children are raw pointers into it, so Unlink
 * must clear them. Handlers take a SmartPtr before calling a child, because that call may drop the
 * list's reference.
 */
#include "VYKAPI/gui/components/Container.h"

#include <deque>
#include <vector>

#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/graphics/Graphics.h"
#include "VYKAPI/gui/components/ChildLayoutInstruction.h"
#include "VYKAPI/gui/windows/Window.h"

namespace VYKAPI {

namespace {
constexpr uint32_t kTabKey = 9;
} // namespace

bool Container::sDefaultWheelToFocus = true;

Container::Container() : mWheelToFocus(sDefaultWheelToFocus) {
    mFlags |= Focusable;
}

Container::~Container() {
    // The children are not told; they must not reach back into a destroyed container.
    for (SmartPtr<Component>& child : mChildren) {
        // A child that is also referenced elsewhere outlives the list, so its parent pointer has
        // to be cleared here.
        if (child->mParent == this) {
            child->mParent = nullptr;
        }
    }
}

// Children react to the new size first and the layout instructions run last, so positions set by
// an instruction win over what a child chose in ParentSized. The copied list lets a child leave
// during its call.
void Container::Sized() {
    Component::Sized();
    std::vector<SmartPtr<Component>> children(mChildren.begin(), mChildren.end());
    for (SmartPtr<Component>& child : children) {
        child->ParentSized();
    }
    mLayout.ExecuteAll(this);
}

void Container::RestoreBackground(Graphics& graphics) {
    // Top down; a child removed after its restore does not disturb the walk.
    std::vector<SmartPtr<Component>> children(mChildren.rbegin(), mChildren.rend());
    for (SmartPtr<Component>& child : children) {
        if (child->mParent != this || !child->NeedsBackgroundPass()) {
            continue;
        }
        graphics.Translate(child->mX, child->mY);
        child->RestoreBackground(graphics);
        graphics.Translate(-child->mX, -child->mY);
        // The parent is checked again because the child's own restore may already have removed it,
        // and a second Unlink would erase through a dead list node. Unlink also avoids the
        // Invalidate that RemoveChild would issue in the middle of this pass.
        if (child->HasFlag(RemoveAfterRestore) && child->mParent == this) {
            Unlink(child);
        }
    }
    Component::RestoreBackground(graphics);
}

// The container paints itself first and then its children from bottom to top, so later children
// cover earlier ones. Clean children are skipped, which is why ChildInvalidated has to mark every
// container on the way up.
void Container::Paint(Graphics& graphics) {
    Component::Paint(graphics);
    for (auto it = mChildren.begin(); it != mChildren.end();) {
        SmartPtr<Component> child = *it;
        // The iterator moves on before the child paints, so a child that unlinks itself does not
        // leave the loop on an erased node.
        ++it;
        if (child->mPaintState == Clean || child->HasFlag(Hidden)) {
            continue;
        }
        graphics.Translate(child->mX, child->mY);
        bool clip = child->HasFlag(ClipToBounds);
        if (clip) {
            // The clip is pushed after the translation, so its rectangle starts at 0,0 in the
            // child's coordinates; it must be popped before the translation is undone.
            graphics.PushClipRect(0, 0, child->mWidth, child->mHeight);
        }
        child->Paint(graphics);
        if (clip) {
            graphics.PopClipRect();
        }
        graphics.Translate(-child->mX, -child->mY);
    }
}

bool Container::AcceptsMouse(int32_t x, int32_t y) {
    // With mChildrenOnly set, the gaps between children refuse the mouse, so the parent's search
    // goes on to whatever lies below this container.
    if (mChildrenOnly && !FindChildAt(x, y)) {
        return false;
    }
    return Component::AcceptsMouse(x, y);
}

void Container::MouseEnter(int32_t x, int32_t y) {
    Component::MouseEnter(x, y);
    UpdateMouseChild(x, y);
}

void Container::MouseExit() {
    if (mMouseChild) {
        SmartPtr<Component> child = mMouseChild;
        child->MouseExit();
    }
    mMouseChild = nullptr;
    // Forgetting the cursor makes the next RequestCursor count as a change, even when it asks for
    // the same cursor as before.
    mCurrentCursor = nullptr;
}

void Container::MouseDown(int32_t x, int32_t y, int32_t button) {
    UpdateMouseChild(x, y);
    if (mMouseChild) {
        SmartPtr<Component> child = mMouseChild;
        // Coordinates become relative to the child: a press at x = 42 on a child whose mX is 30
        // arrives as 12.
        child->MouseDown(x - child->mX, y - child->mY, button);
    }
}

// A release is delivered only if the mouse child is still the one from before the update. When a
// drag ended over another child, the old one gets MouseExit instead, and the new one sees no
// release for a press it never had. The earlier pointer is only compared, not dereferenced.
void Container::MouseUp(int32_t x, int32_t y, int32_t button) {
    Component* before = mMouseChild;
    UpdateMouseChild(x, y);
    if (mMouseChild && mMouseChild == before) {
        SmartPtr<Component> child = mMouseChild;
        child->MouseUp(x - child->mX, y - child->mY, button);
    }
}

void Container::MouseMove(int32_t x, int32_t y) {
    UpdateMouseChild(x, y);
    if (mMouseChild) {
        SmartPtr<Component> child = mMouseChild;
        child->MouseMove(x - child->mX, y - child->mY);
    }
}

// The mouse child is deliberately not looked up again, so a drag stays with its child after the
// pointer leaves it. The child must therefore expect coordinates that are negative or beyond its
// size.
void Container::MouseDrag(int32_t x, int32_t y) {
    if (mMouseChild) {
        SmartPtr<Component> child = mMouseChild;
        child->MouseDrag(x - child->mX, y - child->mY);
    }
}

bool Container::MouseWheel(int32_t amount, int32_t x, int32_t y) {
    // In wheel-to-focus mode the focus child need not be under the pointer, so the coordinates it
    // gets can lie outside it.
    Component* target = mWheelToFocus ? mFocusChild : mMouseChild;
    if (!target) {
        return false;
    }
    SmartPtr<Component> child = target;
    return child->MouseWheel(amount, x - child->mX, y - child->mY);
}

void Container::MouseHover(uint32_t elapsed) {
    if (mMouseChild) {
        SmartPtr<Component> child = mMouseChild;
        child->MouseHover(elapsed);
    }
}

bool Container::TimerEvent(uint32_t delta) {
    // Members may join or leave while they tick: visit a snapshot.
    std::vector<SmartPtr<Component>> members;
    members.reserve(mTimerChildren.size());
    for (auto& entry : mTimerChildren) {
        members.push_back(entry.second);
    }
    bool anyStayed = false;
    for (SmartPtr<Component>& member : members) {
        bool keep =
            member->mTimerState != 0 && member->mParent == this && member->TimerEvent(delta);
        if (keep) {
            anyStayed = true;
            continue;
        }
        // A member that declines further ticks is taken out here, during the walk; this is
        // possible because the loop runs over the snapshot and not over the map.
        member->SetWantsTimer(false);
        mTimerChildren.erase(member.get());
    }
    // Members that joined during the pass keep the container ticking too.
    if (!anyStayed && mTimerChildren.empty()) {
        mTimerState &= ~0x1;
    }
    // Only bit 0x1 stands for ticking children; other bits in mTimerState keep this container
    // ticking when no child does.
    return mTimerState != 0;
}

void Container::GotFocus() {
    Component::GotFocus();
    if (mFocusChild) {
        SmartPtr<Component> child = mFocusChild;
        child->GotFocus();
    }
}

void Container::LostFocus() {
    Component::LostFocus();
    if (mFocusChild) {
        SmartPtr<Component> child = mFocusChild;
        child->LostFocus();
    }
}

bool Container::KeyChar(uint32_t ch) {
    if (!mFocusChild) {
        return false;
    }
    SmartPtr<Component> child = mFocusChild;
    return child->KeyChar(ch);
}

bool Container::KeyDown(uint32_t key) {
    // Tab goes forward and Shift+Tab backward. The outer container tries first; if it does no tab
    // navigation, the key goes down the focus chain and the next container gets its chance.
    if (key == kTabKey && TabFocus((GetModifiers() & ShiftKey) == 0, true)) {
        return true;
    }
    if (!mFocusChild) {
        return false;
    }
    SmartPtr<Component> child = mFocusChild;
    return child->KeyDown(key);
}

bool Container::KeyUp(uint32_t key) {
    if (!mFocusChild) {
        return false;
    }
    SmartPtr<Component> child = mFocusChild;
    child->KeyUp(key);
    return true;
}

// Stops at the first child that refuses, so the children after it are not asked.
bool Container::CanClose() {
    std::vector<SmartPtr<Component>> children(mChildren.begin(), mChildren.end());
    for (SmartPtr<Component>& child : children) {
        if (!child->CanClose()) {
            return false;
        }
    }
    return true;
}

void Container::MarkDirty() {
    // A container that is already dirty is taken to have marked its subtree, which keeps repeated
    // calls from walking the whole tree again.
    if (mPaintState == Dirty) {
        return;
    }
    Component::MarkDirty();
    for (SmartPtr<Component>& child : mChildren) {
        child->MarkDirty();
    }
}

void Container::AddedToParent() {
    Component::AddedToParent();
    mTabInProgress = false;
}

void Container::ForgetBackground() {
    Component::ForgetBackground();
    for (SmartPtr<Component>& child : mChildren) {
        child->ForgetBackground();
    }
}

// A null request means this container's own cursor, and a mouse child with ParentCursor has its
// request replaced by that cursor. The request climbs only while it changes something; each
// ancestor applies the same rules in turn.
void Container::RequestCursor(Cursor* cursor) {
    if (mMouseChild && mMouseChild->HasFlag(ParentCursor)) {
        cursor = mCursor;
        if (cursor == mCurrentCursor) {
            return;
        }
    } else if (!cursor) {
        cursor = mCursor;
    }
    if (cursor == mCurrentCursor) {
        return;
    }
    mCurrentCursor = cursor;
    if (mParent) {
        mParent->RequestCursor(cursor);
    }
}

Component* Container::GetMouseChild() {
    return mMouseChild;
}

// Searches from the top of the list down. The bounds are half-open: a child at x = 10 with width
// 20 takes 10 to 29. A child that refuses the point through AcceptsMouse lets the search continue
// below it.
Component* Container::FindChildAt(int32_t x, int32_t y) {
    Component* found = nullptr;
    for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it) {
        Component* child = *it;
        if (x >= child->mX && x < child->mX + child->mWidth && y >= child->mY &&
            y < child->mY + child->mHeight && child->AcceptsMouse(x - child->mX, y - child->mY)) {
            found = child;
            break;
        }
    }
    if (!found) {
        return nullptr;
    }
    // A disabled or modally blocked child hides what lies below it.
    if (found->HasFlag(Disabled) || (mModalCount >= 1 && !found->HasFlag(ModalPath))) {
        return nullptr;
    }
    return found;
}

Component* Container::ChildAt(int32_t x, int32_t y) {
    return FindChildAt(x, y);
}

// The choice is recorded before the parent is asked. Without the focus, the request climbs until
// it meets a focused container or the root; GotFocus then comes back down, each container passing
// it to its recorded focus child. If an ancestor is hidden or disabled the result is false, but
// mFocusChild keeps the new child.
bool Container::SetFocusChild(Component* child) {
    if (HasFlag(Hidden | Disabled)) {
        return false;
    }
    if (child == mFocusChild && HasFlag(HasFocus)) {
        return true;
    }
    SmartPtr<Component> hold = child;
    if (mFocusChild && HasFlag(HasFocus)) {
        SmartPtr<Component> old = mFocusChild;
        old->LostFocus();
    }
    mFocusChild = child;
    if (!child) {
        return true;
    }
    if (!HasFlag(HasFocus) && mParent) {
        return mParent->SetFocusChild(this);
    }
    mFlags |= HasFocus;
    child->GotFocus();
    return true;
}

// The child's mTimerState must be nonzero before this call, or the request is ignored. This
// container's bit is set before its parent is told for the same reason. Only the change from zero
// climbs: a second ticking child finds 0x1 already set and stops here.
void Container::ChildWantsTimer(Component* child) {
    if (!child || child->mTimerState == 0) {
        return;
    }
    mTimerChildren.emplace(child, child);
    uint8_t before = mTimerState;
    mTimerState |= 0x1;
    if (before == 0 && mParent) {
        mParent->ChildWantsTimer(this);
    }
}

void Container::ChildStateChanged(Component* child) {
    if (!child || child->mParent != this) {
        return;
    }
    bool unusable = child->HasFlag(Hidden | Disabled);
    // A focus child that becomes hidden or disabled loses the focus, and no other child is chosen
    // in its place.
    if (child == mFocusChild && unusable) {
        SmartPtr<Component> hold = child;
        child->LostFocus();
        mFocusChild = nullptr;
    }
    int32_t mx = 0;
    int32_t my = 0;
    GetMousePos(mx, my);
    // The mouse child is looked up again only when the change can affect it, so a child shown
    // under a resting mouse gets MouseEnter without any movement.
    if (child->GetRect().Contains(mx, my) || (child == mMouseChild && unusable)) {
        UpdateMouseChild(mx, my);
    }
}

// Repainting a child would paint over the siblings that overlap it from above, so those are
// invalidated as well. With A, B, C from bottom to top and A invalidated, the walk looks at C,
// then B, and stops at A. The result tells whether a sibling was newly invalidated.
bool Container::ChildInvalidated(Component* child) {
    if (mPaintState == Dirty) {
        return false;
    }
    mPaintState = ChildDirty;
    bool invalidatedAny = false;
    Rect area = child ? child->GetRect() : Rect();
    // Siblings are collected with references first, because Invalidate may run code that changes
    // the list.
    std::vector<SmartPtr<Component>> above;
    for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it) {
        if (*it == child) {
            break;
        }
        if ((*it)->IsVisible() && (*it)->GetRect().Overlaps(area)) {
            above.push_back(*it);
        }
    }
    for (SmartPtr<Component>& sibling : above) {
        if (sibling->mPaintState != Dirty) {
            sibling->Invalidate();
            invalidatedAny = true;
        }
    }
    if (mParent) {
        mParent->ChildInvalidated(this);
    }
    return invalidatedAny;
}

void Container::RemoveChild(Component* child) {
    if (!child || child->mParent != this) {
        return;
    }
    SmartPtr<Component> hold = child;
    // The invalidation has to come before Unlink, while the child still has its parent.
    if (!mClearing && child->HasFlag(SavesBackground)) {
        child->Invalidate();
    } else {
        Invalidate();
    }
    // Must be read before Unlink, which clears mMouseChild.
    bool wasMouseChild = child == mMouseChild;
    Unlink(child);
    if (!mClearing) {
        mLayout.RemoveReferencesTo(child);
    }
    if (wasMouseChild) {
        RefreshMouseChild();
    }
}

// Searches level by level, starting with this container itself, so a match nearer the top of the
// tree wins over a deeper one.
Component* Container::FindChildById(int32_t id) {
    std::deque<Component*> queue{this};
    while (!queue.empty()) {
        Component* current = queue.front();
        queue.pop_front();
        if (current->mId == id) {
            return current;
        }
        if (Container* container = dynamic_cast<Container*>(current)) {
            for (SmartPtr<Component>& child : container->mChildren) {
                queue.push_back(child);
            }
        }
    }
    return nullptr;
}

// Walks back over the stay-on-top children at the end: for A, B, T1, T2 with T1 and T2 on top, it
// returns the position of T1. Without such children it returns end().
Container::ChildList::iterator Container::InsertionPoint() {
    auto it = mChildren.end();
    while (it != mChildren.begin() && (*std::prev(it))->HasFlag(StaysOnTop)) {
        --it;
    }
    return it;
}

void Container::AddChild(Component* child) {
    if (!child || child == this) {
        return;
    }
    // The old parent's list may hold the only reference, so the child is held across its removal.
    // AddedToParent comes last, when parent, node and count are all in place.
    SmartPtr<Component> hold = child;
    if (child->mParent) {
        child->mParent->RemoveChild(child);
    }
    child->mParent = this;
    child->mNode = mChildren.insert(InsertionPoint(), hold);
    ++mChildCount;
    child->AddedToParent();
}

void Container::Unlink(Component* child) {
    SmartPtr<Component> hold = child;
    child->mParent = nullptr;
    // Erasing by the stored node needs no search. It relies on std::list, where inserting or
    // erasing one child leaves the other children's nodes valid.
    mChildren.erase(child->mNode);
    child->mNode = {};
    --mChildCount;
    mTimerChildren.erase(child);
    // Raw pointers must not outlive the reference; the focus goes without LostFocus.
    if (child == mFocusChild) {
        mFocusChild = nullptr;
    }
    if (child == mMouseChild) {
        mMouseChild = nullptr;
    }
}

void Container::BringChildToFront(Component* child) {
    if (!child || child->mParent != this) {
        return;
    }
    SmartPtr<Component> hold = child;
    // After the Invalidate below, this pointer is only tested for null and must not be
    // dereferenced.
    SavedBackground* saved = child->mSavedBackground.get();
    if (saved) {
        // Invalidate hands a captured background to the root's restore list.
        child->Invalidate();
    }
    mChildren.erase(child->mNode);
    child->mNode = mChildren.insert(InsertionPoint(), hold);
    if (!saved) {
        Invalidate();
    }
}

// Only a child above b is moved: b, c, a becomes a, b, c, while a, c, b stays as it is.
void Container::PlaceChildBelow(Component* a, Component* b) {
    if (!a || !b || a == b || a->mParent != this || b->mParent != this) {
        return;
    }
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if (*it == b) {
            break;
        }
        if (*it == a) {
            return; // already below b
        }
    }
    SmartPtr<Component> hold = a;
    mChildren.erase(a->mNode);
    a->mNode = mChildren.insert(b->mNode, hold);
}

void Container::RemoveAllChildren() {
    // While this is set, RemoveChild skips the layout cleanup for each child, since the whole
    // layout is cleared after the loop.
    mClearing = true;
    while (!mChildren.empty()) {
        SmartPtr<Component> first = mChildren.front();
        RemoveChild(first);
    }
    mLayout.Clear();
    mClearing = false;
    RequestCursor(nullptr);
}

void Container::UpdateMouseChild(int32_t x, int32_t y) {
    Component* found = FindChildAt(x, y);
    if (found == mMouseChild) {
        return;
    }
    // The old child's exit and the return to this container's cursor come before the new child's
    // MouseEnter, so that a cursor requested on entry is not overwritten.
    if (mMouseChild) {
        SmartPtr<Component> old = mMouseChild;
        old->MouseExit();
        RequestCursor(mCursor);
    }
    mMouseChild = found;
    if (found) {
        SmartPtr<Component> hold = found;
        found->MouseEnter(x - found->mX, y - found->mY);
    }
}

void Container::RefreshMouseChild() {
    Window* window = GetWindow();
    if (!window || !window->IsMouseInside()) {
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    GetMousePos(x, y);
    // Going through MouseMove rather than UpdateMouseChild alone makes nested containers refresh
    // their own mouse child too.
    MouseMove(x, y);
}

// ModalPath must already be set on the children that stay usable. The count rises first, so that
// the lookup in RefreshMouseChild already turns the blocked children away.
void Container::BeginModalBlock() {
    ++mModalCount;
    if (mMouseChild && !mMouseChild->HasFlag(ModalPath)) {
        RefreshMouseChild();
    }
    if (mFocusChild && !mFocusChild->HasFlag(ModalPath)) {
        SmartPtr<Component> old = mFocusChild;
        old->LostFocus();
        mFocusChild = nullptr;
    }
}

void Container::EndModalBlock() {
    if (mModalCount < 1) {
        return;
    }
    mModalCount = 0;
    RefreshMouseChild();
}

void Container::AddLayoutInstruction(Component* target, uint32_t flags, Component* reference,
                                     int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
    SmartPtr<ChildLayoutInstruction> instruction =
        MakeRef<ChildLayoutInstruction>(flags, target, reference, dx, dy, dw, dh);
    InstallLayout(instruction);
}

void Container::InstallLayout(ChildLayoutInstructionBase* instruction) {
    if (!instruction) {
        return;
    }
    // Holds an instruction that nobody else owns yet, since it runs before the layout manager
    // receives it.
    SmartPtr<ChildLayoutInstructionBase> hold = instruction;
    instruction->Execute(this);
    mLayout.Add(instruction);
}

Component* Container::GetSibling(Component* child, bool forward, bool wrap) const {
    if (!child || child->mParent != this) {
        return nullptr;
    }
    auto it = child->mNode;
    if (forward) {
        ++it;
        if (it == mChildren.end()) {
            return wrap ? mChildren.front().get() : nullptr;
        }
        return *it;
    }
    if (it == mChildren.begin()) {
        return wrap ? mChildren.back().get() : nullptr;
    }
    return *std::prev(it);
}

bool Container::TabFocus(bool forward, bool wrap) {
    if (!mTabNavigation || mChildren.empty() || !CanFocus()) {
        return false;
    }
    mTabInProgress = true;
    Component* candidate = nullptr;
    if (mFocusChild) {
        Container* inner = dynamic_cast<Container*>(mFocusChild);
        // The inner container moves first, without wrapping; only when it reaches its end does the
        // focus pass to its sibling here.
        if (inner && inner->TabFocus(forward, false)) {
            return true;
        }
        candidate = GetSibling(mFocusChild, forward, wrap);
    } else {
        candidate = forward ? mChildren.front().get() : mChildren.back().get();
    }
    uint32_t steps = 0;
    while (true) {
        if (!candidate) {
            return false;
        }
        if (candidate->CanFocus() && candidate->IsVisible() && candidate->IsEnabled()) {
            break;
        }
        // Bounds a wrapping walk: with three children, the third unsuitable candidate ends it.
        // Without wrapping, the walk can also end earlier at a null sibling.
        if (++steps >= mChildCount) {
            candidate->RequestFocus();
            return true;
        }
        candidate = GetSibling(candidate, forward, wrap);
    }
    SmartPtr<Component> chosen = candidate;
    if (Container* inner = dynamic_cast<Container*>(candidate)) {
        if (inner->mTabNavigation) {
            // Clearing the remembered focus child makes the inner container start at its first
            // child, or its last when going backward, instead of resuming where it was left.
            inner->SetFocusChild(nullptr);
        }
        if (inner->TabFocus(forward, false)) {
            return true;
        }
    }
    chosen->RequestFocus();
    return true;
}

} // namespace VYKAPI
