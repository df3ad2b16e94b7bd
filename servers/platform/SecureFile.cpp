/*
 * Wraps POSIX file and terminal calls as functions that keep nothing between calls. A failure
 * comes back as false or null, and an error text usually ends with the reason in errno, so it must
 * be built before another call can change errno. Writing a key goes through a temporary file and a
 * rename. Reading a password at the terminal turns echo off and then uses the same line reader as
 * any other descriptor.
 */
#include "servers/platform/SecureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vykd {

namespace {

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked: of 10, after a write of 4, the next starts 4 further on
// with 6 left. On false, errno still tells why.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool SecureFile::WriteAtomically(const std::string& path, const std::vector<uint8_t>& content,
                                 unsigned mode, bool overwrite, std::string& error) {
    // The rename below replaces what it finds, so overwrite=false is enforced here.
    if (!overwrite && Exists(path)) {
        error = path + " exists";
        return false;
    }
    // Beside the target, because rename works only within one file system: /k/a in process 42
    // becomes /k/a.tmp.42.
    std::string temporary = path + ".tmp." + std::to_string(getpid());
    // O_EXCL refuses a name already taken, even by a symbolic link. The early return matters: this
    // call did not make that file, so it must not unlink it.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = Describe("cannot create", temporary);
        return false;
    }
    // The umask may have taken bits away; it must not have added any, but be exact.
    bool ok =
        fchmod(fd, mode) == 0 && WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
    if (!ok) {
        error = Describe("cannot write", temporary);
    }
    if (close(fd) != 0 && ok) {
        error = Describe("cannot write", temporary);
        ok = false;
    }
    // Last, after fsync, so that path does not come to name content that was not flushed.
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        error = Describe("cannot rename to", path);
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    return ok;
}

// After a read error content holds the chunks read so far, so use it only on true. A 10000-byte
// file normally comes as 4096, 4096 and 1808 bytes, then 0.
bool SecureFile::Read(const std::string& path, std::vector<uint8_t>& content, std::string& error) {
    content.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Describe("cannot open", path);
        return false;
    }
    uint8_t chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = Describe("cannot read", path);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        content.insert(content.end(), chunk, chunk + got);
    }
    close(fd);
    return true;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool SecureFile::Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool SecureFile::IsPrivateToOwner(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = Describe("cannot read", path);
        return false;
    }
    // Any group or other bit fails: 0640 & 077 is 040, while 0600 gives 0. stat followed a link,
    // so the target's mode is judged.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = path + " has mode " + mode +
                ": a private key must be readable by its owner only (chmod 600)";
        return false;
    }
    return true;
}

bool SecureFile::CreatePrivate(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Made by root (an administration command run with sudo) in a folder of another
        // user (the service's state folder), the file becomes that user's, as SQLite does
        // with the -wal and -shm files beside it: else the service could not open it.
        const size_t slash = path.rfind('/');
        // The slash is kept so that /db gives / and not an empty name; a bare db gives the current
        // folder.
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        struct stat info {};
        if (geteuid() == 0 && stat(folder.c_str(), &info) == 0 && info.st_uid != 0 &&
            fchown(fd, info.st_uid, info.st_gid) != 0) {
            error = Describe("cannot give to the folder's owner", path);
            close(fd);
            // Otherwise a second call would find the file, take EEXIST for success and leave it
            // with root.
            unlink(path.c_str());
            return false;
        }
        close(fd);
        return true;
    }
    if (errno == EEXIST) {
        return true;
    }
    error = Describe("cannot create", path);
    return false;
}

FILE* SecureFile::OpenForAppend(const std::string& path, unsigned mode) {
    int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        return nullptr;
    }
    // On success the stream owns the descriptor; only when fdopen fails is it still ours to close.
    FILE* file = fdopen(fd, "a");
    if (!file) {
        close(fd);
    }
    return file;
}

bool SecureFile::CanAppend(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode) || access(path.c_str(), W_OK) != 0) {
            // For a folder access was not called, so errno is set by hand for the message.
            errno = S_ISDIR(info.st_mode) ? EISDIR : errno;
            error = Describe("cannot write", path);
            return false;
        }
        return true;
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = Describe("cannot create " + path + " in", folder);
        return false;
    }
    return true;
}

bool SecureFile::IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SecureFile::IsReadableByOthers(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 004) != 0;
}

bool SecureFile::IsWritableByOthers(const std::string& path, unsigned& mode) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    // Set even when the answer is false. 0775 & 022 is 020, so a group-writable folder counts.
    mode = static_cast<unsigned>(info.st_mode & 07777);
    return (info.st_mode & 022) != 0;
}

bool SecureFile::MakeFolder(const std::string& path, std::string& error) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        return true;
    }
    error = Describe("cannot create folder", path);
    return false;
}

bool SecureFile::ReadPasswordFromTerminal(const std::string& prompt, std::string& password,
                                          std::string& error) {
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "no terminal to read the password from (use --password-fd N)";
        return false;
    }
    termios saved{};
    bool haveTerminal = tcgetattr(fd, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the newline, so the cursor moves on after the hidden input.
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    WriteAll(fd, reinterpret_cast<const uint8_t*>(prompt.data()), prompt.size());
    bool ok = ReadPasswordFromDescriptor(fd, password, error);
    // Reached on failure too, or the terminal would stay without echo.
    if (haveTerminal) {
        tcsetattr(fd, TCSAFLUSH, &saved);
    }
    close(fd);
    return ok;
}

bool SecureFile::ReadPasswordFromDescriptor(int fd, std::string& password, std::string& error) {
    password.clear();
    char c;
    for (;;) {
        // Byte by byte, so nothing after the newline is taken from the descriptor.
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the password: ") + std::strerror(errno);
            return false;
        }
        // got is tested first, since c is not set at end of file. An empty line gives an empty
        // password and true.
        if (got == 0 || c == '\n') {
            break;
        }
        password += c;
        if (password.size() > 4096) {
            error = "password longer than 4096 bytes";
            return false;
        }
    }
    // Drops the CR of a CR LF line end, and only one.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return true;
}

} // namespace vykd
