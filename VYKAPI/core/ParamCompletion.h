#pragma once

#include "VYKAPI/core/CompletionBase.h"

namespace VYKAPI {

// A completion that calls a plain function with the result and a copy of a stored
// parameter (a SmartPtr parameter stays referenced until the completion dies).
template <class T, class P> class ParamCompletion : public CompletionBase<T> {
public:
    using Function = void (*)(T result, P param);

    ParamCompletion(Function function, const P& param) : mFunction(function), mParam(param) {}

    void Complete(T result) override {
        if (mFunction) {
            mFunction(result, mParam);
        }
    }

    const P& GetParam() const { return mParam; }

private:
    Function mFunction;
    P mParam;
};

} // namespace VYKAPI
