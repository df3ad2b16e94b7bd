#include "app/TransferProgram.h"

#include <string>
#include <utility>

#include "VYKAPI/gui/dialogs/MSMessageBox.h"
#include "VYKAPI/gui/graphics/GUIStringData.h"
#include "app/MainWindow.h"

namespace vyktransfer {

using namespace VYKAPI;

// The core with its pump and timer threads and the simple socket thread (made by the
// socket layer's registration, whenever that has run).
TransferProgram::TransferProgram(TransferSettings settings)
    : mController(std::move(settings)), mCore(true, true, false) {
    mCore.Startup();
}

int32_t TransferProgram::Run(WindowManager* manager) {
    std::string missingKeyText;
    SmartPtr<Window> window = BuildMainWindow(manager, mController, &missingKeyText);
    if (!window) {
        return -1;
    }
    if (!missingKeyText.empty()) {
        MSMessageBox::Show(window, new GUIStringData(std::string(MainWindowLayout::kTitle)),
                           new GUIStringData(missingKeyText), nullptr, nullptr, nullptr);
    }
    const int32_t result = manager->Run();
    mController.DetachFromWindow();
    return result;
}

} // namespace vyktransfer
