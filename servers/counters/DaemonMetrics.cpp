#include "servers/counters/DaemonMetrics.h"

#include <cstring>

#include "VYKAPI/core/StatusCode.h"
#include "servers/counters/ExpositionWriter.h"

namespace vykd {

namespace {

constexpr RequestKind kListenerKinds[] = {RequestKind::Directory, RequestKind::Auth,
                                          RequestKind::DBProxy, RequestKind::Metrics};
constexpr RequestKind kAllKinds[] = {RequestKind::Directory, RequestKind::Auth,
                                     RequestKind::PeerAuth, RequestKind::DBProxy,
                                     RequestKind::Metrics};

// The label the overflow of a StatusCounter is shown under.
constexpr const char* kOtherStatus = "other";

void WriteStatusSamples(ExpositionWriter& out, const std::string& name, const StatusCounter& counts,
                        const ExpositionWriter::Labels& fixed, const char* statusLabel,
                        RequestKind kind) {
    for (const StatusCounter::Entry& entry : counts.Snapshot()) {
        ExpositionWriter::Labels labels = fixed;
        labels.emplace_back(statusLabel, DaemonMetrics::StatusLabel(kind, entry.status));
        out.Sample(name, labels, entry.count);
    }
    if (uint64_t overflow = counts.Overflow()) {
        ExpositionWriter::Labels labels = fixed;
        labels.emplace_back(statusLabel, kOtherStatus);
        out.Sample(name, labels, overflow);
    }
}

} // namespace

const char* RequestKindLabel(RequestKind kind) {
    switch (kind) {
    case RequestKind::Directory:
        return "directory";
    case RequestKind::Auth:
        return "auth";
    case RequestKind::PeerAuth:
        return "peerauth";
    case RequestKind::DBProxy:
        return "dbproxy";
    case RequestKind::Metrics:
        return "metrics";
    }
    return "directory";
}

RequestKind RequestKindOfService(const char* serviceName) {
    for (RequestKind kind : kAllKinds) {
        if (std::strcmp(serviceName, RequestKindLabel(kind)) == 0) {
            return kind;
        }
    }
    return RequestKind::Directory;
}

DaemonMetrics& DaemonMetrics::Process() {
    static DaemonMetrics metrics;
    return metrics;
}

void DaemonMetrics::ConnectionAccepted(RequestKind service) {
    mAccepted[Index(service)].fetch_add(1, std::memory_order_relaxed);
    mOpen[Index(service)].fetch_add(1, std::memory_order_relaxed);
}

void DaemonMetrics::ConnectionRefused(RequestKind service) {
    mRefused[Index(service)].fetch_add(1, std::memory_order_relaxed);
}

void DaemonMetrics::ConnectionClosed(RequestKind service) {
    mOpen[Index(service)].fetch_sub(1, std::memory_order_relaxed);
}

void DaemonMetrics::RequestDone(const RequestOutcome& outcome, uint64_t elapsedNs) {
    mRequests[Index(outcome.kind)].Add(outcome.status);
    mLatency[Index(outcome.kind)].Observe(elapsedNs);
    switch (outcome.event) {
    case RequestOutcome::Event::LoginFinished:
        mLogins.Add(outcome.status);
        break;
    case RequestOutcome::Event::Transfer:
        mTransfers.Add(outcome.status);
        break;
    case RequestOutcome::Event::None:
        break;
    }
}

void DaemonMetrics::DatabaseError() {
    mDatabaseErrors.fetch_add(1, std::memory_order_relaxed);
}

std::string DaemonMetrics::StatusLabel(RequestKind kind, int64_t status) {
    if (status == RequestOutcome::kDropped) {
        return "dropped";
    }
    if (kind == RequestKind::Metrics || status < INT32_MIN || status > INT32_MAX) {
        return std::to_string(status);
    }
    return VYKAPI::StatusToString(static_cast<int32_t>(status));
}

std::string DaemonMetrics::Render() const {
    ExpositionWriter out;
    using Labels = ExpositionWriter::Labels;

    out.Family("vykd_connections_accepted_total", "counter",
               "Connections accepted, by the service listening.");
    for (RequestKind kind : kListenerKinds) {
        out.Sample("vykd_connections_accepted_total", Labels{{"service", RequestKindLabel(kind)}},
                   Accepted(kind));
    }
    out.Family("vykd_connections_refused_total", "counter",
               "Connections closed at once because the service had as many open as it may.");
    for (RequestKind kind : kListenerKinds) {
        out.Sample("vykd_connections_refused_total", Labels{{"service", RequestKindLabel(kind)}},
                   Refused(kind));
    }
    out.Family("vykd_connections_open", "gauge", "Connections open now, by the service listening.");
    for (RequestKind kind : kListenerKinds) {
        out.Sample("vykd_connections_open", Labels{{"service", RequestKindLabel(kind)}},
                   Open(kind));
    }

    out.Family("vykd_requests_total", "counter",
               "Requests answered, by service and the status answered (\"dropped\": the "
               "connection was closed without an answer).");
    for (RequestKind kind : kAllKinds) {
        WriteStatusSamples(out, "vykd_requests_total", mRequests[Index(kind)],
                           Labels{{"service", RequestKindLabel(kind)}}, "status", kind);
    }

    out.Family("vykd_request_duration_seconds", "histogram",
               "Time from a complete request to its answer, by service.");
    for (RequestKind kind : kAllKinds) {
        const LatencyHistogram::Snapshot latency = Latency(kind);
        const std::string service = RequestKindLabel(kind);
        for (size_t i = 0; i < LatencyHistogram::kBucketCount; ++i) {
            const std::string bound =
                i < LatencyHistogram::kBoundsUs.size()
                    ? ExpositionWriter::FormatDouble(
                          static_cast<double>(LatencyHistogram::kBoundsUs[i]) / 1e6)
                    : "+Inf";
            out.Sample("vykd_request_duration_seconds_bucket",
                       Labels{{"service", service}, {"le", bound}}, latency.cumulative[i]);
        }
        out.Sample("vykd_request_duration_seconds_sum", Labels{{"service", service}},
                   static_cast<double>(latency.sumNs) / 1e9);
        out.Sample("vykd_request_duration_seconds_count", Labels{{"service", service}},
                   latency.Count());
    }

    out.Family("vykd_logins_total", "counter",
               "Logins finished, by their result (challenged logins count once, when answered).");
    WriteStatusSamples(out, "vykd_logins_total", mLogins, Labels{}, "result", RequestKind::Auth);
    out.Family("vykd_transfers_total", "counter",
               "Copies of KADREL4 ratings to the QT7700 database, by their result.");
    WriteStatusSamples(out, "vykd_transfers_total", mTransfers, Labels{}, "result",
                       RequestKind::DBProxy);
    out.Family("vykd_database_errors_total", "counter",
               "Storage calls that failed because the database did.");
    out.Sample("vykd_database_errors_total", Labels{}, DatabaseErrors());
    out.Family("vykd_logins_throttled_total", "counter",
               "Logins refused without a password check after too many failed ones.");
    out.Sample("vykd_logins_throttled_total", Labels{}, LoginsThrottled());
    return out.Text();
}

} // namespace vykd
