#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace VYKAPI::sdltest {

// A command run in the background with its standard output collected, so that the GUI loop
// can go on (another X client may need our loop to answer it) while the command works.
class BackgroundCommand {
public:
    BackgroundCommand() = default;
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;
    ~BackgroundCommand();

    // False when the program cannot be started.
    bool Start(const std::vector<std::string>& arguments);
    // Reads what is there and reaps the process once it ended; true when it has ended.
    bool Poll();
    void Kill();
    int GetExitStatus() const { return mStatus; }
    const std::string& GetOutput() const { return mOutput; }
    pid_t GetPid() const { return mPid; }

private:
    pid_t mPid = -1;
    int mOutputFd = -1;
    bool mEnded = false;
    int mStatus = -1;
    std::string mOutput;
};

// A private X server (Xvfb) on a display number it chooses itself, for the duration of a test
// program. DISPLAY points at it while it runs.
class XSession {
public:
    static constexpr int32_t kScreenWidth = 1024;
    static constexpr int32_t kScreenHeight = 768;

    // Starts the server once per process; false (with the reason) when it cannot be had.
    static bool Start(std::string& reason);
    static void Stop();
    static const std::string& GetDisplay();

    // Asks a window to close as a window manager does (WM_DELETE_WINDOW).
    static bool SendCloseRequest(unsigned long window);
    // The top-level windows from bottom to top.
    static std::vector<unsigned long> GetStacking();
    // The window that has the keyboard focus (0 for none or the root).
    static unsigned long GetInputFocus();

    // A 32-bit property of a window as longs (empty when it is not set).
    static std::vector<long> GetProperty(unsigned long window, const char* name);
    // Shows another client's window over the rectangle and takes it away again, without
    // touching the keyboard focus.
    static bool CoverAndUncover(int32_t x, int32_t y, int32_t width, int32_t height);
    // Moves the pointer to a point of the screen.
    static void MovePointer(int32_t x, int32_t y);
    // The X window of an SDL window (0 when it has none).
    static unsigned long WindowOf(SDL_Window* window);
    // Where test artifacts go (the build tree of the tests).
    static std::string ArtifactPath(const std::string& name);
};

// A screenshot of the whole screen in 0x00RRGGBB pixels, read from an X window dump.
struct Screenshot {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height
                   ? pixels[static_cast<size_t>(y) * width + x]
                   : 0xFFFFFFFF;
    }
    // Parses the dump; false for a format this reader does not know.
    bool Load(const std::string& path, std::string& error);
    // Writes it as a BMP file a person can look at.
    bool SaveBMP(const std::string& path) const;
};

} // namespace VYKAPI::sdltest
