#pragma once

#include <string>

namespace vyktransfer {

// An automation hook: when the environment names a file in VYKAPP_LOG_MIRROR, the texts of
// the message area and of the status line are also written there (the status line to the
// same name plus ".status") each time the window shows a new one, so that scripts and
// end-to-end tests can read what the window shows. Off by default. GUI thread.
class LogMirror {
public:
    static void MessageChanged(const std::string& text);
    static void StatusChanged(const std::string& text);
    // The status line blinks: ".shown" holds "1" while it is shown and "0" while hidden,
    // then the number of toggles so far, so that a reader can tell whether it changed.
    static void StatusShown(bool shown);

private:
    static void Write(const std::string& suffix, const std::string& text);
};

} // namespace vyktransfer
