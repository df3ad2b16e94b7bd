#include "tools/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/StandardOutput.h"

namespace vyk {

void StandardOutput::Flush() {
    vykcli::StandardOutput::Flush();
}

int StandardOutput::Finish(const char* command, int result) {
    Flush();
    if (!vykcli::StandardOutput::Failed()) {
        return result;
    }
    const int error = vykcli::StandardOutput::FirstError();
    std::fprintf(stderr, "vyk%s%s: cannot write to standard output: %s\n", *command ? " " : "",
                 command, std::strerror(error != 0 ? error : EIO));
    return 1;
}

} // namespace vyk
