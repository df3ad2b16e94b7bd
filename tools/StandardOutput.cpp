#include "tools/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vyk {

namespace {

// The errno of the first failed flush; 0 while none failed.
int gFirstError = 0;

} // namespace

void StandardOutput::Flush() {
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && gFirstError == 0) {
        gFirstError = errno != 0 ? errno : EIO;
    }
}

int StandardOutput::Finish(const char* command, int result) {
    Flush();
    if (gFirstError == 0) {
        return result;
    }
    std::fprintf(stderr, "vyk%s%s: cannot write to standard output: %s\n", *command ? " " : "",
                 command, std::strerror(gFirstError));
    return 1;
}

} // namespace vyk
