#pragma once

#include <string>
#include <utility>

namespace vyktransfer {

// An automation hook for scripts: when the program's environment names a file in
// VYKAPP_LOG_MIRROR (see TransferSettings), the texts of the message area and of the status
// line are also written there (the status line to the same name plus ".status") each time
// the window shows a new one, so that scripts and end-to-end tests can read what the window
// shows. Off by default. GUI thread.
class LogMirror {
public:
    // Off when the base name is empty.
    explicit LogMirror(std::string base = std::string()) : mBase(std::move(base)) {}

    void MessageChanged(const std::string& text) const;
    void StatusChanged(const std::string& text) const;
    // The status line blinks: ".shown" holds "1" while it is shown and "0" while hidden,
    // then the number of toggles so far, so that a reader can tell whether it changed.
    void StatusShown(bool shown);

private:
    void Write(const std::string& suffix, const std::string& text) const;

    std::string mBase;
    unsigned long mToggles = 0;
};

} // namespace vyktransfer
