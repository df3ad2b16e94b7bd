#include "tools/platform/PasswordInput.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyk {

namespace {

// Reads up to the first line break (not included) or the end of the input.
bool ReadLine(int fd, std::string& line, std::string& error) {
    line.clear();
    for (;;) {
        char c = 0;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the password: ") + std::strerror(errno);
            return false;
        }
        if (got == 0 || c == '\n') {
            break;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

} // namespace

bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password,
                              std::string& error) {
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "no terminal to read the password from (use --password-fd N)";
        return false;
    }
    termios saved{};
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)!write(fd, prompt.data(), prompt.size());
    bool ok = ReadLine(fd, password, error);
    if (isTerminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
    }
    close(fd);
    return ok;
}

bool ReadPasswordFromDescriptor(int fd, std::string& password, std::string& error) {
    if (fcntl(fd, F_GETFD) < 0) {
        error = "descriptor " + std::to_string(fd) + " is not open";
        return false;
    }
    return ReadLine(fd, password, error);
}

} // namespace vyk
