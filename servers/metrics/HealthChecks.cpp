#include "servers/metrics/HealthChecks.h"

#include <chrono>

#include "servers/counters/ExpositionWriter.h"
#include "servers/loop/WorkerPool.h"
#include "servers/platform/EventLoop.h"
#include "servers/platform/ProcessStats.h"
#include "servers/storage/Storage.h"
#include "servers/storage/StorageSchema.h"

namespace vykd {

namespace {

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A storage check that has not come back after this many intervals counts as failed: a
// database that hangs is as unusable as one that refuses.
constexpr uint64_t kStalledIntervals = 2;

} // namespace

HealthChecks::~HealthChecks() {
    Stop();
}

void HealthChecks::SetListening(const EventLoop* loop, size_t listeners) {
    mLoop = loop;
    mListeners = listeners;
}

void HealthChecks::SetKeys(bool needed, const std::string& detail) {
    mKeysNeeded = needed;
    mKeysDetail = detail;
}

void HealthChecks::SetWorkers(WorkerPool* workers) {
    mWorkers = workers;
}

void HealthChecks::WatchStorage(Storage& storage, const std::string& backend, uint32_t intervalMs) {
    Stop();
    mStorage = &storage;
    mBackend = backend;
    mIntervalMs = intervalMs;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = false;
        mState = StorageState{};
        mState.watched = true;
    }
    CheckStorageOnce();
    mProbe = std::thread([this] { Probe(); });
}

void HealthChecks::Stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mProbe.joinable()) {
        mProbe.join();
    }
}

void HealthChecks::CheckStorageOnce() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mState.checking = true;
        mState.checkStartedMs = NowMs();
    }
    // A read of the schema version is a real query, and also catches a database that
    // answers but no longer holds this daemon's tables.
    const int version = mStorage->SchemaVersion();
    const bool up = version == StorageSchema::kVersion;
    std::string detail = mStorage->Describe();
    if (version < 0) {
        detail += ": does not answer";
    } else if (!up) {
        detail += ": schema version " + std::to_string(version) + ", this daemon needs " +
                  std::to_string(StorageSchema::kVersion);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mState.checking = false;
    mState.up = up;
    mState.lastCheckMs = NowMs();
    mState.detail = detail;
}

void HealthChecks::Probe() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (mWake.wait_for(lock, std::chrono::milliseconds(mIntervalMs),
                           [this] { return mStopping; })) {
            return;
        }
        lock.unlock();
        CheckStorageOnce();
        lock.lock();
    }
}

HealthChecks::StorageState HealthChecks::ReadStorage() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

std::vector<HealthChecks::Check> HealthChecks::Readiness() const {
    std::vector<Check> checks;
    Check listening{"listening", mListeners > 0, std::to_string(mListeners) + " listeners"};
    if (mLoop && mLoop->AcceptPaused()) {
        listening.ok = false;
        listening.detail += ", accepting paused: out of descriptors";
    }
    checks.push_back(listening);
    checks.push_back({"keys", true, mKeysNeeded ? mKeysDetail : "none needed"});
    const StorageState storage = ReadStorage();
    if (!storage.watched) {
        checks.push_back({"storage", true, "none used"});
        return checks;
    }
    const uint64_t now = NowMs();
    Check check{"storage", storage.up, storage.detail};
    if (storage.checking && now - storage.checkStartedMs > kStalledIntervals * mIntervalMs) {
        check.ok = false;
        check.detail = mStorage->Describe() + ": no answer for " +
                       std::to_string(now - storage.checkStartedMs) + " ms";
    }
    check.detail += " (checked " + std::to_string(now - storage.lastCheckMs) + " ms ago)";
    checks.push_back(check);
    return checks;
}

bool HealthChecks::AllOk(const std::vector<Check>& checks) {
    for (const Check& check : checks) {
        if (!check.ok) {
            return false;
        }
    }
    return true;
}

void HealthChecks::WriteMetrics(ExpositionWriter& out) const {
    using Labels = ExpositionWriter::Labels;
    out.Family("vykd_build_info", "gauge", "The daemon's version, as a label; always 1.");
    out.Sample("vykd_build_info", Labels{{"version", VYKD_VERSION}}, uint64_t{1});
    const std::vector<Check> checks = Readiness();
    out.Family("vykd_ready", "gauge",
               "1 when /readyz answers 200: listening, keys loaded, storage answering.");
    out.Sample("vykd_ready", Labels{}, uint64_t{AllOk(checks) ? 1u : 0u});
    const StorageState storage = ReadStorage();
    if (storage.watched) {
        out.Family("vykd_storage_up", "gauge",
                   "1 when the last check of the storage got this daemon's schema back.");
        out.Sample("vykd_storage_up", Labels{{"backend", mBackend}},
                   uint64_t{checks.back().ok ? 1u : 0u});
    }
    if (mWorkers) {
        out.Family("vykd_worker_queue_depth", "gauge",
                   "Jobs (password checks, public-key work, storage calls) waiting for a worker.");
        out.Sample("vykd_worker_queue_depth", Labels{}, uint64_t{mWorkers->QueuedJobs()});
        out.Family("vykd_worker_threads", "gauge", "Worker threads.");
        out.Sample("vykd_worker_threads", Labels{}, uint64_t{mWorkers->ThreadCount()});
    }
    ProcessStats process;
    if (!ProcessStats::Read(process)) {
        return;
    }
    out.Family("process_cpu_seconds_total", "counter", "User and system CPU time, in seconds.");
    out.Sample("process_cpu_seconds_total", Labels{}, process.cpuSeconds);
    out.Family("process_resident_memory_bytes", "gauge", "Resident memory, in bytes.");
    out.Sample("process_resident_memory_bytes", Labels{}, process.residentBytes);
    out.Family("process_virtual_memory_bytes", "gauge", "Virtual memory, in bytes.");
    out.Sample("process_virtual_memory_bytes", Labels{}, process.virtualBytes);
    out.Family("process_open_fds", "gauge", "Open file descriptors.");
    out.Sample("process_open_fds", Labels{}, process.openDescriptors);
    out.Family("process_max_fds", "gauge", "The limit of open file descriptors.");
    out.Sample("process_max_fds", Labels{}, process.maxDescriptors);
    out.Family("process_start_time_seconds", "gauge",
               "When the process started, in seconds since 1970.");
    out.Sample("process_start_time_seconds", Labels{}, process.startTimeSeconds);
}

} // namespace vykd
