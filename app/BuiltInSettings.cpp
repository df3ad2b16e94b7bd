#include "app/TransferSettings.h"

namespace vyktransfer {

TransferSettings ProgramSettings() {
    return TransferSettings::BuiltIn();
}

} // namespace vyktransfer
