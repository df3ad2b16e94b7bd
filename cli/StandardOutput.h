#pragma once

namespace vykcli {

// Standard output as a program's results go there: a write that fails (a full disk, a
// closed pipe, /dev/full) must not pass for success, so the first failure is kept for the
// program to report when it ends (and exit 1).
class StandardOutput {
public:
    // Flushes what was printed so far; a failure is remembered.
    static void Flush();
    static bool Failed();
    // The errno of the first failed flush: 0 where the stream failed without one.
    static int FirstError();
};

} // namespace vykcli
