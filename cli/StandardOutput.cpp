/*
 * Flushes stdout and keeps the first failure with its errno, which is zeroed beforehand so that a
 * stale code is not recorded.
 */
#include "cli/StandardOutput.h"

#include <cerrno>
#include <cstdio>

namespace vykcli {

namespace {

bool gFailed = false;
int gFirstError = 0;

} // namespace

void StandardOutput::Flush() {
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !gFailed) {
        gFailed = true;
        gFirstError = errno;
    }
}

bool StandardOutput::Failed() {
    return gFailed;
}

int StandardOutput::FirstError() {
    return gFirstError;
}

} // namespace vykcli
