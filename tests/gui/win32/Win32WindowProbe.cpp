// win32_window_probe: prints where the client area of a window of the Wine desktop lies, so
// that a test driving the window from outside knows where to click.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: win32_window_probe TITLE\n"
                    "Prints 'client X Y W H' for the top-level window with that exact title.\n"
                    "Exit codes: 0 found, 1 no such window, 2 bad arguments.\n");
        return argc == 2 ? 0 : 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (!window) {
        std::fprintf(stderr, "win32_window_probe: no window titled '%s'\n", argv[1]);
        return 1;
    }
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    return 0;
}
