#pragma once

#include "VYKAPI/core/CompletionBase.h"

namespace VYKAPI {

// A completion that calls a plain function with the result.
template <class T> class FunctionCompletion : public CompletionBase<T> {
public:
    using Function = void (*)(T result);

    explicit FunctionCompletion(Function function) : mFunction(function) {}

    void Complete(T result) override {
        if (mFunction) {
            mFunction(result);
        }
    }

private:
    Function mFunction;
};

} // namespace VYKAPI
