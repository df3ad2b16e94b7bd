#pragma once

#include "VYKAPI/core/SmartPtr.h"
#include "VYKAPI/gui/dialogs/Dialog.h"
#include "VYKAPI/gui/dialogs/MSDlgBack.h"

namespace VYKAPI {

// A dialog with the classic flat face-coloured background, kept at the dialog's size below
// every other child.
class MSDialog : public Dialog {
public:
    MSDialog();

    MSDlgBack* GetBack() const { return mBack; }

private:
    SmartPtr<MSDlgBack> mBack;
};

} // namespace VYKAPI
