#include "VYKAPI/gui/sdl/SdlRuntime.h"

#include <SDL.h>
#include <SDL_ttf.h>

namespace VYKAPI {

namespace {
SdlRuntime* gRuntime = nullptr;
std::string gStartError;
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
    // Painting copies the back buffer into the window surface; no compositor bypass needed.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A click that activates a window is delivered too, as on the classic desktop.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        gStartError = SDL_GetError();
        return nullptr;
    }
    if (TTF_Init() != 0) {
        gStartError = TTF_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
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
    if (gRuntime == this) {
        gRuntime = nullptr;
    }
}

} // namespace VYKAPI
