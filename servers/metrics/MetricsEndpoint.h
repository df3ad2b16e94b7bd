#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "servers/config/Config.h"
#include "servers/counters/DaemonMetrics.h"
#include "servers/loop/Service.h"
#include "servers/metrics/HealthChecks.h"

namespace vykd {

// The daemon's figures over HTTP/1.1: "GET /metrics" (and HEAD) answers them in the
// text exposition format, "/healthz" whether the daemon is alive (its loop answers),
// "/readyz" whether it can serve (200, or 503 naming the check that failed); every
// other path gets 404, every other method 405, a request that is not HTTP 400. It runs
// on the event loop like the other services, with limits of its own so that a scraper
// that misbehaves cannot take connections from the clients of the real services, and
// at its limit a new connection takes the place of the one idle longest.
class MetricsEndpoint : public Service {
public:
    // The largest request head read; a longer one is answered with 431 and closed.
    static constexpr size_t kMaxHeadBytes = 8192;
    // Requests answered from one read; a client that sends more without waiting for the
    // answers gets them and then loses the connection, so one read costs a bounded
    // number of scrapes.
    static constexpr int kMaxPipelined = 16;
    static constexpr uint32_t kDefaultTimeoutMs = 10000;
    static constexpr uint32_t kDefaultMaxConnections = 16;
    static constexpr uint32_t kDefaultStorageCheckMs = 5000;
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    struct Settings {
        std::vector<std::string> listen;
        // Addresses outside 127.0.0.0/8 are refused unless this is set: the figures
        // tell anyone who can read them how busy the service is and how logins fare.
        bool allowRemote = false;
        uint32_t timeoutMs = kDefaultTimeoutMs;
        uint32_t maxConnections = kDefaultMaxConnections;
        // No: the endpoint's routine lines (answers other than 200, connections closed
        // for idleness, about one per scrape of a scraper that keeps its connection) stay
        // out of the log; refused requests and connections are logged either way.
        bool logScrapes = true;
        // How often the storage is asked whether it answers (for /readyz).
        uint32_t storageCheckMs = kDefaultStorageCheckMs;
    };

    // Reads "[metrics]"; false with a message naming the line. No section: no listener.
    static bool LoadSettings(const Config& config, Settings& settings, std::string& error);

    MetricsEndpoint(const DaemonMetrics& metrics, const HealthChecks& health, Settings settings);

    const char* Name() const override { return "metrics"; }
    uint8_t LengthFieldSize() const override { return 0; }
    bool Framed() const override { return false; }
    uint32_t IdleTimeoutMs() const override { return mSettings.timeoutMs; }
    uint32_t MaxConnections() const override { return mSettings.maxConnections; }
    bool EvictsIdleWhenFull() const override { return true; }
    bool LogsRoutineCloses() const override { return mSettings.logScrapes; }
    std::unique_ptr<ServiceSession> NewSession(const std::string& peer) override;

    const Settings& GetSettings() const { return mSettings; }
    const DaemonMetrics& Metrics() const { return mMetrics; }
    const HealthChecks& Health() const { return mHealth; }
    // The text of a scrape: the counters, then the health gauges and the process's figures.
    std::string Render() const;

private:
    const DaemonMetrics& mMetrics;
    const HealthChecks& mHealth;
    Settings mSettings;
};

} // namespace vykd
