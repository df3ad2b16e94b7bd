#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vykd {

class EventLoop;
class ExpositionWriter;
class Storage;
class WorkerPool;

// Whether the daemon can serve, for the metrics endpoint's /readyz and its gauges: its
// listeners accept, the keys its services need are loaded, and the storage answers. The
// storage is asked on a thread of its own every few seconds, so that neither a scrape nor
// a load balancer's probe waits for the database on the event loop, and a database that
// hangs shows as a check that does not come back.
class HealthChecks {
public:
    struct Check {
        std::string name; // "listening", "keys", "storage"
        bool ok = false;
        std::string detail;
    };

    HealthChecks() = default;
    ~HealthChecks();
    HealthChecks(const HealthChecks&) = delete;
    HealthChecks& operator=(const HealthChecks&) = delete;

    // What the daemon opened; set before its loop runs.
    void SetListening(const EventLoop* loop, size_t listeners);
    void SetKeys(bool needed, const std::string& detail);
    void SetWorkers(WorkerPool* workers);
    // Checks the storage once now, then every intervalMs on the probe thread.
    void WatchStorage(Storage& storage, const std::string& backend, uint32_t intervalMs);
    // Ends the probe thread (before the storage goes).
    void Stop();

    // Every check; the daemon is ready when each is ok. Called on the loop's thread.
    std::vector<Check> Readiness() const;
    static bool AllOk(const std::vector<Check>& checks);
    // The daemon's version, the storage and the workers, the process's own figures.
    void WriteMetrics(ExpositionWriter& out) const;

private:
    struct StorageState {
        bool watched = false;
        bool up = false;
        bool checking = false;
        uint64_t checkStartedMs = 0;
        uint64_t lastCheckMs = 0;
        std::string detail;
    };
    void Probe();
    void CheckStorageOnce();
    StorageState ReadStorage() const;

    const EventLoop* mLoop = nullptr;
    size_t mListeners = 0;
    bool mKeysNeeded = false;
    std::string mKeysDetail;
    WorkerPool* mWorkers = nullptr;
    Storage* mStorage = nullptr;
    std::string mBackend;
    uint32_t mIntervalMs = 0;

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    StorageState mState;
    std::thread mProbe;
};

} // namespace vykd
