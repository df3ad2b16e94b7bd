/*
 * Adds the background while the base part is constructed, ahead of any child a derived class adds.
 */
#include "VYKAPI/gui/dialogs/MSDialog.h"

#include "VYKAPI/gui/components/ChildLayoutInstruction.h"

namespace VYKAPI {

MSDialog::MSDialog() : mBack(new MSDlgBack) {
    AddChild(mBack);
    AddLayoutInstruction(
        mBack, ChildLayoutInstruction::SameWidth | ChildLayoutInstruction::SameHeight, this);
}

} // namespace VYKAPI
