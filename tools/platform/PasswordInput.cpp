#include "tools/platform/PasswordInput.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "VYKAPI/core/SecureWipe.h"

namespace vyk {

using VYKAPI::SecureWipe;

namespace {

// The terminal whose echo is off while the password is typed, and its settings before;
// read by the signal handlers, which put them back before the process ends or stops.
int gTerminal = -1;
termios gSaved{};
termios gQuiet{};

// Signals that end or stop the process at the prompt (Ctrl-C, Ctrl-\, Ctrl-Z, a closed
// terminal, kill). Not every shell restores the terminal after a job ends, so the echo
// comes back here, whichever shell runs vyk.
constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];

void OnSignal(int signal) {
    const int savedErrno = errno;
    tcsetattr(gTerminal, TCSANOW, &gSaved);
    if (signal == SIGTSTP) {
        // Stop as the default action would, and turn the echo off again once resumed.
        raise(SIGSTOP);
        tcsetattr(gTerminal, TCSANOW, &gQuiet);
        errno = savedErrno;
        return;
    }
    // End as the signal would have ended the process without the handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaction(kSignals[i], &action, &gPrevious[i]);
    }
}

void RemoveHandlers() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
}

} // namespace

bool PasswordInput::FromTerminal(const std::string& prompt, std::string& password,
                                 std::string& error) {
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
        gTerminal = fd;
        gSaved = saved;
        gQuiet = quiet;
        InstallHandlers();
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] ssize_t shown = write(fd, prompt.data(), prompt.size());
    const bool ok = FromDescriptor(fd, password, error);
    if (isTerminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        RemoveHandlers();
        gTerminal = -1;
    }
    close(fd);
    return ok;
}

bool PasswordInput::FromDescriptor(int fd, std::string& password, std::string& error) {
    SecureWipe(password);
    // Room for the longest accepted password up front: a string grown a byte at a time
    // would leave prefixes of it in the blocks it outgrew.
    password.reserve(kMaxBytes + 1);
    for (;;) {
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            SecureWipe(password);
            error = std::string("cannot read the password from descriptor ") + std::to_string(fd) +
                    ": " + std::strerror(errno);
            return false;
        }
        if (got == 0 || c == '\n') {
            break;
        }
        password += c;
        if (password.size() > kMaxBytes) {
            SecureWipe(password);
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
