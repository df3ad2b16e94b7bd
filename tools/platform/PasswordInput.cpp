/*
 * Reads one line as a password: FromTerminal turns echo off on the controlling terminal, leaves
 * the reading to FromDescriptor and then restores the saved settings.
 */
#include "tools/platform/PasswordInput.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyk {

bool PasswordInput::FromTerminal(const std::string& prompt, std::string& password,
                                 std::string& error) {
    // Reaches the terminal even when standard input is redirected, for instance to carry request
    // data.
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "no terminal to read the password from (use --password-fd N)";
        return false;
    }
    termios saved{};
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL; // the user still sees the line end
        // The flush discards anything typed before echo went off.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] ssize_t shown = write(fd, prompt.data(), prompt.size());
    const bool ok = FromDescriptor(fd, password, error);
    // Done after a failed read too, since the terminal would otherwise stay without echo.
    if (isTerminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
    }
    close(fd);
    return ok;
}

bool PasswordInput::FromDescriptor(int fd, std::string& password, std::string& error) {
    password.clear();
    for (;;) {
        char c = 0;
        // One byte at a time, so nothing beyond the newline is consumed from the descriptor.
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the password from descriptor ") + std::to_string(fd) +
                    ": " + std::strerror(errno);
            return false;
        }
        // End of input counts as a line end, so an empty password still returns true.
        if (got == 0 || c == '\n') {
            break;
        }
        password += c;
        if (password.size() > kMaxBytes) {
            error = "password longer than " + std::to_string(kMaxBytes) + " bytes";
            return false;
        }
    }
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return true;
}

} // namespace vyk
