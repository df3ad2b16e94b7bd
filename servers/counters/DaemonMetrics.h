#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "servers/counters/LatencyHistogram.h"
#include "servers/counters/StatusCounter.h"
#include "servers/loop/RequestOutcome.h"

namespace vykd {

// The daemon's counters and latency histograms, and their text for the metrics
// endpoint. Every figure is an atomic counted with relaxed order, so the event loop
// and the workers count without a lock and a scrape reads while they do.
class DaemonMetrics {
public:
    // The daemon's own figures. The services count into it; tests that need figures
    // of their own make another instance.
    static DaemonMetrics& Process();

    void ConnectionAccepted(RequestKind service);
    void ConnectionRefused(RequestKind service);
    void ConnectionClosed(RequestKind service);
    // One request answered (or dropped), elapsedNs after its message was complete.
    void RequestDone(const RequestOutcome& outcome, uint64_t elapsedNs);
    // A storage call that failed for want of a working database.
    void DatabaseError();
    // A login refused by the failed-login throttle, without a password check.
    void LoginThrottled() { mLoginsThrottled.fetch_add(1, std::memory_order_relaxed); }

    // Every metric in the text exposition format, version 0.0.4.
    std::string Render() const;

    uint64_t Accepted(RequestKind service) const { return Slot(mAccepted, service); }
    uint64_t Refused(RequestKind service) const { return Slot(mRefused, service); }
    int64_t Open(RequestKind service) const {
        return mOpen[Index(service)].load(std::memory_order_relaxed);
    }
    uint64_t Requests(RequestKind kind, int64_t status) const {
        return mRequests[Index(kind)].Count(status);
    }
    uint64_t Logins(int64_t status) const { return mLogins.Count(status); }
    uint64_t Transfers(int64_t status) const { return mTransfers.Count(status); }
    uint64_t DatabaseErrors() const { return mDatabaseErrors.load(std::memory_order_relaxed); }
    uint64_t LoginsThrottled() const { return mLoginsThrottled.load(std::memory_order_relaxed); }
    LatencyHistogram::Snapshot Latency(RequestKind kind) const {
        return mLatency[Index(kind)].Read();
    }

    // The label a status gets: its name ("WS_Success"), the HTTP code for the metrics
    // endpoint, "dropped" for a request that got no answer.
    static std::string StatusLabel(RequestKind kind, int64_t status);

private:
    using PerKind = std::array<std::atomic<uint64_t>, kRequestKindCount>;
    static size_t Index(RequestKind kind) { return static_cast<size_t>(kind); }
    static uint64_t Slot(const PerKind& counts, RequestKind kind) {
        return counts[Index(kind)].load(std::memory_order_relaxed);
    }

    PerKind mAccepted{};
    PerKind mRefused{};
    std::array<std::atomic<int64_t>, kRequestKindCount> mOpen{};
    std::array<StatusCounter, kRequestKindCount> mRequests;
    std::array<LatencyHistogram, kRequestKindCount> mLatency;
    StatusCounter mLogins;
    StatusCounter mTransfers;
    std::atomic<uint64_t> mDatabaseErrors{0};
    std::atomic<uint64_t> mLoginsThrottled{0};
};

} // namespace vykd
