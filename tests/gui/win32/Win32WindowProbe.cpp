// win32_window_probe: prints where the client area of a window of the Wine desktop lies, so
// that a test driving the window from outside knows where to click.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Search {
    const char* text;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    char title[512] = {};
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && std::strstr(title, search->text)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: win32_window_probe TEXT\n"
                    "Prints 'client X Y W H' for a visible top-level window whose title contains\n"
                    "TEXT. Exit codes: 0 found, 1 no such window, 2 bad arguments.\n");
        return argc == 2 ? 0 : 2;
    }
    Search search{argv[1], nullptr};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        std::fprintf(stderr, "win32_window_probe: no visible window with '%s' in its title\n",
                     argv[1]);
        return 1;
    }
    RECT client{};
    GetClientRect(search.found, &client);
    POINT origin{0, 0};
    ClientToScreen(search.found, &origin);
    std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    return 0;
}
