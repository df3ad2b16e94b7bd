/*
 * Fills a buffer from getrandom, continuing after short results and interrupted calls; after a
 * failure the buffer may be partly filled.
 */
#include "servers/platform/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace vykd {

bool SecureRandom::Fill(uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t got = getrandom(out + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace vykd
