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

private:
    static void Write(const std::string& suffix, const std::string& text);
};

} // namespace vyktransfer
