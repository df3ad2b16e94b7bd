#pragma once

// Helpers of the tests that drive real programs on a private X display: quoting for the
// shell, files read whole, polling, child processes and one Xvfb. Header-only, so that
// every test program can take it without a library.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Commands.h"

namespace VYKAPI::test {

// The text as one single-quoted shell word.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls every 25 ms; the condition's last answer once the limit passed.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
}

// Starts a program (found on PATH unless it names a path) in the folder, with the extra
// environment, its output and errors into the file.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& directory,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& outputFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (FILE* out = std::fopen(outputFile.c_str(), "w")) {
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// A program that ends by itself within the limit: its exit status, or -1 (it is killed).
inline int WaitExit(pid_t pid, int limitMs) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limitMs);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One Xvfb of the given screen size, logging into the test's temporary folder.
class XServer {
public:
    bool Start(std::string& why, int width = 1024, int height = 768,
               const std::string& logName = "xvfb.log") {
        if (RunCommand("command -v Xvfb && command -v xdotool && command -v import").exitCode !=
            0) {
            why = "Xvfb, xdotool or ImageMagick's import is not installed";
            return false;
        }
        // Xvfb picks a free display itself and names it on the pipe, so that test processes
        // running side by side never share one.
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            why = "no pipe for Xvfb";
            return false;
        }
        mPid = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                      std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                      "tcp"},
                     "", {}, ::testing::TempDir() + logName);
        close(pipeFds[1]);
        std::string number;
        char ch = 0;
        pollfd waitFd{pipeFds[0], POLLIN, 0};
        while (poll(&waitFd, 1, 10000) > 0 && read(pipeFds[0], &ch, 1) == 1 && ch != '\n') {
            number += ch;
        }
        close(pipeFds[0]);
        if (!number.empty()) {
            display = ":" + number;
            if (WaitFor(
                    [&] { return RunCommand("DISPLAY=" + display + " xdpyinfo").exitCode == 0; },
                    10000)) {
                return true;
            }
        }
        Stop();
        why = "Xvfb did not start";
        return false;
    }
    void Stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
            mPid = -1;
        }
    }
    ~XServer() { Stop(); }
    std::string display;

private:
    pid_t mPid = -1;
};

} // namespace VYKAPI::test
