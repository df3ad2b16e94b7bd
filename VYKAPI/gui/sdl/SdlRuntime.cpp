#include "VYKAPI/gui/sdl/SdlRuntime.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace VYKAPI {

namespace {
SdlRuntime* gRuntime = nullptr;
std::string gStartError;
XErrorHandler gPreviousErrorHandler = nullptr;

// SDL wakes its waiting loop with a message sent to a window over a second connection; when
// that window is destroyed over the first connection at the same moment, the server may take
// the destruction first and answer the message with BadWindow. The message was only a wake-up:
// that error is dropped, every other one goes where it went before.
int IgnoreStaleWakeUps(Display* display, XErrorEvent* error) {
    if (error->request_code == X_SendEvent && error->error_code == BadWindow) {
        return 0;
    }
    return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
}

void RestoreErrorHandler() {
    XSetErrorHandler(gPreviousErrorHandler);
    gPreviousErrorHandler = nullptr;
}
} // namespace

SmartPtr<SdlRuntime> SdlRuntime::Acquire() {
    if (gRuntime) {
        return gRuntime;
    }
    // Closing the last window is the toolkit's business (it ends the loops itself); a quit
    // event then means a signal or the session going away.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The classic desktop's double-click rectangle is 4 pixels wide.
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "4");
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "500");
    // Painting copies the back buffer into the window surface, which goes to the display as
    // it is (shared memory on X11), not through a texture of a 3-D renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A click that activates a window is delivered too, as on the classic desktop.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Installed before SDL opens its connections: SDL passes on to the handler it found and
    // puts it back when it closes them, which is when the errors of its second connection are
    // read.
    gPreviousErrorHandler = XSetErrorHandler(IgnoreStaleWakeUps);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        gStartError = SDL_GetError();
        RestoreErrorHandler();
        return nullptr;
    }
    // SDL falls back to drivers that draw into memory when no display can be reached; a
    // program would then run with windows nobody sees. Only a caller that asks for one by name
    // (SDL_VIDEODRIVER) gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        !(requested && SDL_strcasecmp(requested, driver) == 0)) {
        gStartError = std::string("no display can be opened (only SDL's ") + driver +
                      " driver started; is DISPLAY set?)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        RestoreErrorHandler();
        return nullptr;
    }
    if (TTF_Init() != 0) {
        gStartError = TTF_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        RestoreErrorHandler();
        return nullptr;
    }
    gStartError.clear();
    gRuntime = new SdlRuntime();
    return gRuntime;
}

const std::string& SdlRuntime::GetStartError() {
    return gStartError;
}

SdlRuntime::~SdlRuntime() {
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    // The connections are closed: errors go back to whoever handled them before.
    RestoreErrorHandler();
    if (gRuntime == this) {
        gRuntime = nullptr;
    }
}

} // namespace VYKAPI
