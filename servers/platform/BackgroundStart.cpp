/*
 * Splits the process in two and joins the halves with a one-way pipe. After Fork the parent keeps
 * the read end and blocks in ReadReport, while the child detaches, sends one report and closes the
 * write end, which ends the parent's read.
 */
#include "servers/platform/BackgroundStart.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vykd {

namespace {

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

BackgroundStart::~BackgroundStart() {
    CloseIfOpen(mReadFd);
    CloseIfOpen(mWriteFd);
}

bool BackgroundStart::Fork(Side& side, std::string& error) {
    int report[2];
    if (pipe(report) != 0) {
        error = "pipe failed";
        return false;
    }
    mReadFd = report[0];
    mWriteFd = report[1];
    pid_t child = fork();
    if (child < 0) {
        error = "fork failed";
        return false;
    }
    if (child > 0) {
        mChild = child;
        // The parent must give up its copy of the write end: while it is open, read in ReadReport
        // would never see the end of the pipe.
        CloseIfOpen(mWriteFd);
        side = Side::Parent;
    } else {
        CloseIfOpen(mReadFd);
        side = Side::Child;
    }
    return true;
}

std::string BackgroundStart::ReadReport() {
    std::string message;
    char chunk[512];
    ssize_t got;
    while ((got = read(mReadFd, chunk, sizeof chunk)) > 0) {
        message.append(chunk, static_cast<size_t>(got));
    }
    CloseIfOpen(mReadFd);
    return message;
}

void BackgroundStart::WaitForChild() {
    if (mChild > 0) {
        waitpid(static_cast<pid_t>(mChild), nullptr, 0);
    }
}

void BackgroundStart::Detach() {
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // If a standard stream was closed at the start, open may return 0, 1 or 2 itself, and
        // closing it would undo the redirection.
        if (null > 2) {
            close(null);
        }
    }
}

void BackgroundStart::SendReport(const std::string& message) {
    [[maybe_unused]] ssize_t written = write(mWriteFd, message.data(), message.size());
    CloseIfOpen(mWriteFd);
}

void BackgroundStart::ExitNow(int code) {
    _exit(code);
}

} // namespace vykd
