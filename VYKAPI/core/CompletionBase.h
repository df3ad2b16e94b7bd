#pragma once

#include "VYKAPI/core/RefCount.h"

namespace VYKAPI {

// A counted callback through which work reports its result of type T.
template <class T> class CompletionBase : public RefCount {
public:
    // The result is taken by value: a SmartPtr result holds its own reference for
    // the duration of the call.
    virtual void Complete(T result) = 0;
};

} // namespace VYKAPI
