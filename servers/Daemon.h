#pragma once

#include <memory>
#include <string>
#include <vector>

#include "servers/Config.h"
#include "servers/DirectoryService.h"
#include "servers/Log.h"
#include "servers/platform/EventLoop.h"

namespace vykd {

// The "[daemon]" settings.
struct DaemonSettings {
    std::string pidFile;   // written while the daemon runs; "vykd.pid" beside the file
    std::string logFile;   // "-" for standard error
    std::string portsFile; // optional: "service address" lines once every listener is up
    ConnectionLimits limits;
};

// The stand-in service: loads the configuration, opens every configured listener
// and serves them all from one event loop until it is stopped.
class Daemon {
public:
    Daemon();
    ~Daemon();

    // Reads the file and every service in it; nothing is opened yet.
    bool Load(const std::string& configPath, std::string& error);
    // Overrides the log file of the configuration (start uses a file when it is "-").
    void SetLogFile(const std::string& path) { mSettings.logFile = path; }
    // Opens the log and every listener and writes the ports file.
    bool Open(std::string& error);
    // Serves until Stop (or SIGTERM/SIGINT when signals are installed).
    bool Run(std::string& error);
    void Stop();
    void InstallSignalHandlers();

    const DaemonSettings& Settings() const { return mSettings; }
    // "service address" of every listener, in the order opened.
    const std::vector<std::pair<std::string, std::string>>& Listening() const { return mListening; }
    Log& GetLog() { return mLog; }
    // What the configuration would serve, one line per service (for "check").
    std::vector<std::string> Describe() const;

private:
    bool LoadSettings(const Config& config, std::string& error);

    Config mConfig;
    DaemonSettings mSettings;
    Log mLog;
    std::unique_ptr<DirectoryService> mDirectory;
    std::unique_ptr<EventLoop> mLoop;
    std::vector<std::pair<std::string, std::string>> mListening;
};

} // namespace vykd
