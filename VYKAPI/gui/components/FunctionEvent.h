#pragma once

#include <cstdint>
#include <functional>

#include "VYKAPI/gui/windows/WindowEventBase.h"

namespace VYKAPI {

// Runs a function on the GUI thread: the way other threads hand work to the toolkit (post it
// to a window; the window manager's queue is thread-safe). Either a plain function with a
// 32-bit parameter or a closure.
class FunctionEvent : public WindowEventBase {
public:
    using Function = void (*)(uint32_t parameter);

    FunctionEvent(Function function, uint32_t parameter)
        : WindowEventBase(ComponentType), mFunction(function), mParameter(parameter) {}
    explicit FunctionEvent(std::function<void()> closure)
        : WindowEventBase(ComponentType), mClosure(std::move(closure)) {}

    void Deliver() override {
        if (mFunction) {
            mFunction(mParameter);
        } else if (mClosure) {
            mClosure();
        }
    }

private:
    Function mFunction = nullptr;
    uint32_t mParameter = 0;
    std::function<void()> mClosure;
};

} // namespace VYKAPI
