#pragma once

namespace vyk {

// Standard output as the commands' results go there: a write that fails (a full disk,
// a closed pipe, /dev/full) must not pass for success, so the first failure is kept and
// reported when the command ends.
class StandardOutput {
public:
    // Flushes what the command printed so far; a failure is remembered.
    static void Flush();
    // Flushes; when any write failed, says so on standard error and returns 1, else result.
    static int Finish(const char* command, int result);
};

} // namespace vyk
