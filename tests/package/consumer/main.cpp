#include <cstdio>

#include "VYKAPI/core/AsyncOp.h"
#include "VYKAPI/core/SmartPtr.h"

// Runs one op blocking, kills it from its own hook and prints the status name.
class KilledOp : public VYKAPI::AsyncOp {
    void RunHook() override { Kill(true); }
};

int main() {
    VYKAPI::SmartPtr<KilledOp> op = VYKAPI::MakeRef<KilledOp>();
    op->RunBlock(1000);
    std::printf("%s\n", VYKAPI::StatusToString(op->GetStatus()));
    return op->GetStatus() == VYKAPI::WS_Killed ? 0 : 1;
}
