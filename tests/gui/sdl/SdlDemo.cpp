// sdl_demo: opens the toolkit's demo window on the desktop and runs it until it is closed.
#include <cstdio>
#include <cstring>
#include <string>

#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "tests/gui/sdl/DemoForm.h"

namespace {

void PrintHelp() {
    std::printf(
        "Usage: sdl_demo [--smooth] [--help]\n"
        "Opens a 476 x 334 toolkit window (a caption, a user-name box, a password box, OK and\n"
        "Cancel buttons, an input probe) on the display named by DISPLAY, and runs it until it\n"
        "is closed. Prints the result of the message loop when it ends.\n"
        "  --smooth   draw text with grey-level smoothing instead of hinted, unsmoothed pixels\n"
        "Exit codes: 0 closed normally, 1 no display or no window, 2 bad arguments.\n");
}

} // namespace

int main(int argc, char** argv) {
    bool smooth = false;
    // Arguments are handled left to right, and the first help request or unknown one ends the
    // program, so --bogus before --help gives exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--smooth") == 0) {
            smooth = true;
            continue;
        }
        std::fprintf(stderr, "sdl_demo: unknown argument '%s' (try --help)\n", argv[i]);
        return 2;
    }
    VYKAPI::SmartPtr<VYKAPI::SdlWindowManager> manager = VYKAPI::SdlWindowManager::Create();
    if (!manager) {
        std::fprintf(stderr, "sdl_demo: no display: %s\n",
                     VYKAPI::SdlRuntime::GetStartError().c_str());
        return 1;
    }
    manager->ResetColors();
    // Set before the form is opened, so its text is drawn this way from the first paint.
    if (smooth) {
        manager->SetFontRendering(VYKAPI::SdlFont::Rendering::Smoothed);
    }
    // Declared after the manager, so it is destroyed first and lets go of its window while the
    // manager still exists.
    VYKAPI::sdltest::DemoForm form;
    if (!form.Open(manager)) {
        std::fprintf(stderr, "sdl_demo: the window could not be created\n");
        return 1;
    }
    std::printf("sdl_demo: window open\n");
    // Run blocks until the loop ends. Output to a pipe is buffered, so without the flush a reader
    // would not see this line until then.
    std::fflush(stdout);
    int32_t result = manager->Run();
    std::printf("sdl_demo: closed, loop result %d\n", result);
    // The loop's result is only printed; the exit code is 0 whatever it was.
    return 0;
}
