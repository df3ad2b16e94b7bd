/*
 * Swaps a file's content in one step. The new bytes go to a temporary file beside the target, and
 * the rename comes last, so the path names either the old content or the complete new one.
 */
#include "VYKAPI/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace VYKAPI {

namespace {

// write may take fewer bytes than asked: with 10 to write and 4 taken, the next round sends the
// remaining 6.
bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool PrivateFile::Replace(const std::string& path, const uint8_t* bytes, size_t length) {
    // mkstemp creates the file with mode 0600 and a name nobody else can have taken.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    bool ok =
        ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, bytes, length) && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(name.data());
    return false;
}

} // namespace VYKAPI
