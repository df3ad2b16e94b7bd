#pragma once

#include <cstddef>
#include <utility>

namespace VYKAPI {

// Holds one counted reference to a RefCount object (or null). A single SmartPtr is
// not atomic: two threads must not assign the same variable at once.
template <class T> class SmartPtr {
public:
    SmartPtr() = default;
    SmartPtr(std::nullptr_t) {}
    SmartPtr(T* pointer) : mPointer(pointer) {
        if (mPointer) {
            mPointer->AddRef();
        }
    }
    SmartPtr(const SmartPtr& other) : SmartPtr(other.mPointer) {}
    template <class U> SmartPtr(const SmartPtr<U>& other) : SmartPtr(other.get()) {}
    SmartPtr(SmartPtr&& other) noexcept : mPointer(other.mPointer) { other.mPointer = nullptr; }
    ~SmartPtr() {
        if (mPointer) {
            mPointer->Release();
        }
    }

    SmartPtr& operator=(T* pointer) {
        if (pointer != mPointer) {
            // Take the new reference before dropping the old one: the old object
            // may be all that keeps the new one alive (p = p->next).
            if (pointer) {
                pointer->AddRef();
            }
            T* old = mPointer;
            mPointer = pointer;
            if (old) {
                old->Release();
            }
        }
        return *this;
    }
    SmartPtr& operator=(const SmartPtr& other) { return *this = other.mPointer; }
    template <class U> SmartPtr& operator=(const SmartPtr<U>& other) { return *this = other.get(); }
    SmartPtr& operator=(SmartPtr&& other) noexcept {
        if (this != &other) {
            if (other.mPointer == mPointer) {
                other = nullptr;
            } else {
                T* old = mPointer;
                mPointer = other.mPointer;
                other.mPointer = nullptr;
                if (old) {
                    old->Release();
                }
            }
        }
        return *this;
    }
    SmartPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    T* operator->() const { return mPointer; }
    T& operator*() const { return *mPointer; }
    T* get() const { return mPointer; }
    operator T*() const { return mPointer; }
    bool IsNull() const { return mPointer == nullptr; }

private:
    T* mPointer = nullptr;
};

// Creates a counted object and holds it: MakeRef<Foo>(a, b) in place of
// SmartPtr<Foo>(new Foo(a, b)).
template <class T, class... Args> SmartPtr<T> MakeRef(Args&&... args) {
    return SmartPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace VYKAPI
