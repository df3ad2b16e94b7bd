/*
 * Runs a private Xvfb server for the desktop tests, and gives them outside tools to drive and
 * inspect it. Start has to succeed first: it launches the server, learns its display number,
 * prepares the keyboard map and points the environment at it. The X helpers then open a
 * short-lived connection of their own to gDisplay, so they act as a separate client beside the SDL
 * code under test. Commands are spawned without blocking and advanced by repeated Poll calls,
 * which lets the caller's event loop go on. Screen dumps are decoded into 0xRRGGBB pixels and can
 * be written out as BMP.
 */
#include "tests/gui/sdl/XSession.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace VYKAPI::sdltest {

namespace {

// Process-wide state of the one server. A gServer of -1 means there is no process to signal or
// reap, which is what makes repeated Stop calls harmless.
pid_t gServer = -1;
std::string gDisplay;
bool gTried = false;
bool gStarted = false;
// Kept so that Start calls after a failed one can report the same cause.
std::string gReason;

// Builds the null-terminated array that posix_spawnp expects. The pointers borrow the strings' own
// storage, so the arguments must outlive the result and stay unmodified while it is in use.
std::vector<char*> Argv(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Reads a most-significant-byte-first value: 00 00 01 02 gives 258. There is no bounds check, so
// at + 3 must lie inside the data. Load ensures this by requiring 100 bytes before reading offsets
// up to 76.
uint32_t ReadBig32(const std::vector<uint8_t>& data, size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
           (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

// Counts the zero bits below a colour mask: 0x00FF0000 gives 16, 0x000000FF gives 0. The test for
// a zero mask keeps the loop from running forever.
int ShiftOf(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Gives the non-ASCII keysyms that the tests type keycodes of their own, once, before any
// client connects. Without them xdotool binds a scratch keycode per character and puts it back
// right after the key event; a client that reads the event late, under load, looks the keycode
// up in the restored map and the character is lost.
bool BindTypedKeysyms(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        return false;
    }
    const KeySym wanted[] = {XK_eacute, XK_udiaeresis, XK_registered, XK_Eacute, XK_Udiaeresis};
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(connection, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(connection, static_cast<KeyCode>(minCode),
                                      maxCode - minCode + 1, &perCode);
    bool bound = map != nullptr;
    size_t next = 0;
    // Goes from the highest keycode down and takes only codes whose whole row is empty, so no
    // existing key is overwritten. The map is a snapshot that does not show the new bindings, but
    // since each code is visited once none is used twice.
    for (int code = maxCode; map && code >= minCode && next < std::size(wanted); --code) {
        KeySym* row = map + static_cast<size_t>(code - minCode) * perCode;
        bool empty = true;
        for (int i = 0; i < perCode; ++i) {
            empty = empty && row[i] == NoSymbol;
        }
        if (!empty) {
            continue;
        }
        // The same keysym goes on the plain and the shifted level, so the character comes out the
        // same whether or not Shift is held.
        KeySym symbols[2] = {wanted[next], wanted[next]};
        XChangeKeyboardMapping(connection, code, 2, symbols, 1);
        ++next;
    }
    if (map) {
        XFree(map);
    }
    // Waits until the server has handled the mapping requests, so clients that connect later find
    // the finished map.
    XSync(connection, False);
    XCloseDisplay(connection);
    return bound && next == std::size(wanted);
}

} // namespace

BackgroundCommand::~BackgroundCommand() {
    Kill();
}

// Spawns the program with its stdout on a pipe and its stdin at /dev/null; stderr stays the
// parent's. Returns false when the pipe or the spawn fails, leaving no descriptor open. The output
// is collected by Poll.
bool BackgroundCommand::Start(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv = Argv(arguments);
    int rc = posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the pipe would never report end of file and Poll
    // could never return true.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        mPid = -1;
        return false;
    }
    mOutputFd = fds[0];
    // Non-blocking, so that Poll returns to the event loop when the pipe is empty instead of
    // waiting for the child.
    fcntl(mOutputFd, F_SETFL, O_NONBLOCK);
    return true;
}

// Takes whatever output is ready, then checks for the exit without waiting. Draining on each call
// keeps a talkative child from stalling on a full pipe. True needs both the exit and the end of
// the output: a child may end with text still in the pipe, and that is picked up by a later call.
bool BackgroundCommand::Poll() {
    if (mOutputFd >= 0) {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(mOutputFd, buffer, sizeof buffer);
            if (got > 0) {
                mOutput.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got == 0) {
                close(mOutputFd);
                mOutputFd = -1;
            }
            break;
        }
    }
    if (!mEnded && mPid > 0) {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mEnded = true;
            // A normal exit keeps its code; death by a signal becomes 128 plus its number, as
            // shells report it. Exit code 3 gives 3, SIGKILL (9) gives 137.
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return mEnded && mOutputFd < 0;
}

// Ends a child that is still running and closes the pipe, dropping unread output. The waitpid
// blocks until the child is gone, so no zombie stays behind. After Poll has reaped the child
// mEnded is set, and the pid, which the system may have reused, is not signalled.
void BackgroundCommand::Kill() {
    if (mPid > 0 && !mEnded) {
        kill(mPid, SIGTERM);
        int status = 0;
        waitpid(mPid, &status, 0);
        mEnded = true;
        mStatus = 128 + SIGTERM;
    }
    if (mOutputFd >= 0) {
        close(mOutputFd);
        mOutputFd = -1;
    }
}

bool XSession::Start(std::string& reason) {
    // The first call decides for the whole process. Later ones return its stored result, so a
    // failing server is not launched and waited for again in each test.
    if (gTried) {
        reason = gReason;
        return gStarted;
    }
    gTried = true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        gReason = reason = "cannot make a pipe for Xvfb";
        return false;
    }
    // Xvfb picks a free display number itself and writes it to the descriptor.
    std::string fd = std::to_string(fds[1]);
    // -noreset matters for the keyboard map: without it the server resets when its last client
    // disconnects, which would discard the bindings as soon as BindTypedKeysyms closes its
    // connection.
    std::vector<std::string> arguments = {"Xvfb",        "-displayfd", fd,    "-screen", "0",
                                          "1024x768x24", "-nolisten",  "tcp", "-noreset"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end must survive exec; dup2 onto itself clears close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = Argv(arguments);
    int rc = posix_spawnp(&gServer, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, an Xvfb that dies early causes end of file, and the loop
    // below stops at once instead of using up the 20 seconds.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        gServer = -1;
        gReason = reason = std::string("Xvfb cannot be started: ") + std::strerror(rc);
        return false;
    }
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads one byte at a time up to the newline: "99\n" gives "99" and so display ":99". The 200
    // ms poll slices let the deadline be checked while nothing arrives.
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&waitFor, 1, 200) > 0) {
            char c;
            ssize_t got = read(fds[0], &c, 1);
            if (got <= 0 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
    }
    close(fds[0]);
    if (number.empty()) {
        Stop();
        gReason = reason = "Xvfb started but reported no display";
        return false;
    }
    gDisplay = ":" + number;
    if (!BindTypedKeysyms(gDisplay)) {
        Stop();
        gReason = reason = "Xvfb's keyboard map has no free keycodes for the typed characters";
        return false;
    }
    // Set once the server is usable and before the caller creates its window manager. Commands
    // started later inherit it too, because they are spawned with the current environ.
    setenv("DISPLAY", gDisplay.c_str(), 1);
    // SDL must talk to this server, never to a driver chosen by the environment.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    gStarted = true;
    std::atexit(Stop);
    return true;
}

// Terminates and reaps the server. It serves both the failure paths of Start and process exit.
void XSession::Stop() {
    if (gServer > 0) {
        kill(gServer, SIGTERM);
        int status = 0;
        waitpid(gServer, &status, 0);
        gServer = -1;
    }
    gStarted = false;
}

const std::string& XSession::GetDisplay() {
    return gDisplay;
}

// Asks the window to close the way a window manager does, with a WM_PROTOCOLS message carrying
// WM_DELETE_WINDOW. With an empty event mask the server delivers it to the client that created the
// window. True means that the event was sent, not that the window has closed.
bool XSession::SendCloseRequest(unsigned long window) {
    Display* display = XOpenDisplay(gDisplay.c_str());
    if (!display) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

// Lists the root's direct children from bottom to top, as XQueryTree orders them, so the last
// entry is the topmost. Unmapped windows are included. Empty when the display cannot be opened.
std::vector<unsigned long> XSession::GetStacking() {
    std::vector<unsigned long> order;
    Display* display = XOpenDisplay(gDisplay.c_str());
    if (!display) {
        return order;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        order.assign(children, children + count);
        XFree(children);
    }
    XCloseDisplay(display);
    return order;
}

unsigned long XSession::GetInputFocus() {
    Display* display = XOpenDisplay(gDisplay.c_str());
    if (!display) {
        return 0;
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Focus on the root, PointerRoot and None all come out as 0, meaning that no particular window
    // has the focus.
    unsigned long result = focus == DefaultRootWindow(display) || focus == PointerRoot ? 0 : focus;
    XCloseDisplay(display);
    return result;
}

// Returns the items of a 32-bit property of any type. The result is empty for a missing property
// or one of another format, as well as for a failed connection, so callers cannot tell these cases
// apart.
std::vector<long> XSession::GetProperty(unsigned long window, const char* name) {
    std::vector<long> values;
    Display* display = XOpenDisplay(gDisplay.c_str());
    if (!display) {
        return values;
    }
    Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const long* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data) {
        XFree(data);
    }
    XCloseDisplay(display);
    return values;
}

// Lays a black window over the given root area and removes it again, so that what lies below has
// to be repainted. Override-redirect keeps a window manager from moving or decorating the cover.
bool XSession::CoverAndUncover(int32_t x, int32_t y, int32_t width, int32_t height) {
    Display* display = XOpenDisplay(gDisplay.c_str());
    if (!display) {
        return false;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    ::Window cover =
        XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    // Must come before the mapping, or the first Expose could be missed and the wait below would
    // block.
    XSelectInput(display, cover, ExposureMask);
    XMapRaised(display, cover);
    // Mapped and drawn once it has been exposed itself.
    XEvent event;
    XWindowEvent(display, cover, ExposureMask, &event);
    XDestroyWindow(display, cover);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

void XSession::MovePointer(int32_t x, int32_t y) {
    Display* display = XOpenDisplay(gDisplay.c_str());
    if (!display) {
        return;
    }
    // With no source window and the root as destination, x and y are absolute screen coordinates.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XFlush(display);
    XCloseDisplay(display);
}

unsigned long XSession::WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version to know the structure's layout, so it must be filled in before the
    // query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

std::string XSession::ArtifactPath(const std::string& name) {
    return std::string(VYKAPI_SDL_ARTIFACT_DIR) + "/" + name;
}

bool Screenshot::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (data.size() < 100) {
        error = "dump too short";
        return false;
    }
    const uint32_t headerSize = ReadBig32(data, 0);
    const uint32_t format = ReadBig32(data, 8);
    const uint32_t w = ReadBig32(data, 16);
    const uint32_t h = ReadBig32(data, 20);
    const uint32_t byteOrder = ReadBig32(data, 28);
    const uint32_t bitsPerPixel = ReadBig32(data, 44);
    const uint32_t bytesPerLine = ReadBig32(data, 48);
    const uint32_t redMask = ReadBig32(data, 56);
    const uint32_t greenMask = ReadBig32(data, 60);
    const uint32_t blueMask = ReadBig32(data, 64);
    const uint32_t colours = ReadBig32(data, 76);
    // Depth-24 screens may be dumped with packed 3-byte pixels (rows still bytes-per-line
    // long).
    const uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bytesPerPixel != 4 && bytesPerPixel != 3)) {
        error = "not a 24- or 32-bit ZPixmap dump";
        return false;
    }
    // Pixels follow the header and a colour table of 12 bytes per entry: a header of 104 bytes
    // with 256 colours puts them at 104 + 3072 = 3176.
    const size_t start = size_t{headerSize} + size_t{colours} * 12;
    if (data.size() < start + size_t{bytesPerLine} * h) {
        error = "dump truncated";
        return false;
    }
    // Members change only from here on, after the checks, so a failed Load leaves the earlier
    // picture in place.
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    pixels.assign(size_t{w} * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = data.data() + start + size_t{y} * bytesPerLine;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + size_t{x} * bytesPerPixel;
            uint32_t value = 0;
            for (uint32_t k = 0; k < bytesPerPixel; ++k) {
                // Least significant byte first (byte order 0) or most significant first.
                uint32_t byte = byteOrder == 0 ? p[k] : p[bytesPerPixel - 1 - k];
                // Both byte orders end in the same number: 33 22 11 with order 0, or 11 22 33
                // otherwise, gives 0x112233. With a red mask of 0xFF0000 the red part is then
                // 0x11.
                value |= byte << (8 * k);
            }
            uint32_t r = (value & redMask) >> ShiftOf(redMask);
            uint32_t g = (value & greenMask) >> ShiftOf(greenMask);
            uint32_t b = (value & blueMask) >> ShiftOf(blueMask);
            pixels[size_t{y} * w + x] = (r << 16) | (g << 8) | b;
        }
    }
    return true;
}

bool Screenshot::SaveBMP(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        return false;
    }
    // BMP rows are padded to a multiple of four bytes. Width 5 gives 15 + 1 = 16; width 4 gives 12
    // + 0, where the outer % 4 turns a padding of 4 into none.
    const uint32_t rowBytes = static_cast<uint32_t>(width) * 3 + (4 - (width * 3) % 4) % 4;
    // The pixels start after a 14-byte file header and a 40-byte info header, hence 54.
    const uint32_t size = 54 + rowBytes * static_cast<uint32_t>(height);
    auto put16 = [&out](uint32_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>((v >> 8) & 0xFF));
    };
    // Low half first, which together with put16 gives the little-endian order BMP requires on any
    // host.
    auto put32 = [&put16](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    out.put('B');
    out.put('M');
    put32(size);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(24);
    put32(0);
    put32(rowBytes * static_cast<uint32_t>(height));
    put32(3780);
    put32(3780);
    put32(0);
    put32(0);
    // A positive height in the header means bottom-up rows, so the last row is written first. Each
    // pixel goes out as blue, green, red, starting from the low byte of 0xRRGGBB.
    for (int32_t y = height - 1; y >= 0; --y) {
        uint32_t written = 0;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = At(x, y);
            out.put(static_cast<char>(p & 0xFF));
            out.put(static_cast<char>((p >> 8) & 0xFF));
            out.put(static_cast<char>((p >> 16) & 0xFF));
            written += 3;
        }
        for (; written < rowBytes; ++written) {
            out.put(0);
        }
    }
    return static_cast<bool>(out);
}

} // namespace VYKAPI::sdltest
