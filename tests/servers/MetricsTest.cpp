// The daemon's counters, their text and the request heads of the metrics endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "VYKAPI/core/StatusCode.h"
#include "servers/counters/CounterStripe.h"
#include "servers/counters/DaemonMetrics.h"
#include "servers/counters/ExpositionWriter.h"
#include "servers/counters/LatencyHistogram.h"
#include "servers/counters/StatusCounter.h"
#include "servers/metrics/HttpRequestHead.h"
#include "tests/support/Commands.h"

using namespace vykd;

namespace {

TEST(ExpositionWriter, EscapesLabelValuesAndHelpTexts) {
    struct Case {
        const char* raw;
        const char* label;
        const char* help;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"back\\slash", "back\\\\slash", "back\\\\slash"},
        {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
        {"two\nlines", "two\\nlines", "two\\nlines"},
        {"\\n", "\\\\n", "\\\\n"}, // a backslash before n is not a line feed
        {"caf\xc3\xa9 {a=b}", "caf\xc3\xa9 {a=b}", "caf\xc3\xa9 {a=b}"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpositionWriter::EscapeLabelValue(c.raw), c.label) << c.raw;
        EXPECT_EQ(ExpositionWriter::EscapeHelp(c.raw), c.help) << c.raw;
    }
}

TEST(ExpositionWriter, WritesFamiliesAndSamples) {
    ExpositionWriter out;
    out.Family("a_total", "counter", "Line one\nline two.");
    out.Sample("a_total", {{"service", "x\"y"}, {"status", "WS_Success"}},
               uint64_t{18446744073709551615u});
    out.Sample("a_total", {}, int64_t{-3});
    out.Sample("h_sum", {{"le", "+Inf"}}, 0.0025);
    EXPECT_EQ(out.Text(), "# HELP a_total Line one\\nline two.\n"
                          "# TYPE a_total counter\n"
                          "a_total{service=\"x\\\"y\",status=\"WS_Success\"} 18446744073709551615\n"
                          "a_total -3\n"
                          "h_sum{le=\"+Inf\"} 0.0025\n");
    EXPECT_EQ(ExpositionWriter::FormatDouble(10.0), "10");
    EXPECT_EQ(ExpositionWriter::FormatDouble(0.0005), "0.0005");
    EXPECT_EQ(ExpositionWriter::FormatDouble(1e-9), "1e-09");
    EXPECT_EQ(ExpositionWriter::FormatDouble(0.0), "0");
    EXPECT_EQ(ExpositionWriter::FormatDouble(1.0 / 0.0), "+Inf");
    EXPECT_EQ(ExpositionWriter::FormatDouble(0.1 + 0.2), "0.30000000000000004");
}

TEST(StatusCounter, CountsEveryStatusFromManyThreadsWithoutLoss) {
    StatusCounter counter;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // Statuses as the daemon answers them: 0, small negatives, the library's own band.
    const std::vector<int64_t> statuses = {0, -1, -2801, -2817, 100060, RequestOutcome::kDropped};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                counter.Add(statuses[static_cast<size_t>(i + t) % statuses.size()]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    uint64_t total = 0;
    std::vector<StatusCounter::Entry> entries = counter.Snapshot();
    ASSERT_EQ(entries.size(), statuses.size());
    for (const StatusCounter::Entry& entry : entries) {
        total += entry.count;
        EXPECT_EQ(entry.count, counter.Count(entry.status));
    }
    EXPECT_EQ(total, uint64_t{kThreads} * kRounds);
    EXPECT_EQ(counter.Overflow(), 0u);
    // Ascending status order, so that a scrape lists them the same way each time.
    EXPECT_EQ(entries.front().status, -2817);
    EXPECT_EQ(entries.back().status, RequestOutcome::kDropped);
}

TEST(StatusCounter, MoreThreadsThanStripesAndThreadsThatEndLoseNoCount) {
    // Threads alive at once beyond the stripes share one; threads that end hand their
    // stripe (and its counts) to later ones.
    StatusCounter counter;
    LatencyHistogram histogram;
    constexpr int kWaves = 3;
    constexpr int kThreads = static_cast<int>(CounterStripe::kStripes) + 9;
    constexpr int kRounds = 3000;
    for (int wave = 0; wave < kWaves; ++wave) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Everyone holds a stripe before anyone counts, so that some must share.
                ready.fetch_add(1);
                (void)CounterStripe::Current();
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < kRounds; ++i) {
                    counter.Add(t % 3 == 0 ? -1 : 0);
                    histogram.Observe(600000);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    const uint64_t expected = uint64_t{kWaves} * kThreads * kRounds;
    EXPECT_EQ(counter.Count(0) + counter.Count(-1), expected);
    uint64_t minusOne = 0;
    for (int t = 0; t < kThreads; t += 3) {
        minusOne += uint64_t{kWaves} * kRounds;
    }
    EXPECT_EQ(counter.Count(-1), minusOne);
    const LatencyHistogram::Snapshot snapshot = histogram.Read();
    EXPECT_EQ(snapshot.Count(), expected);
    EXPECT_EQ(snapshot.cumulative[0], 0u);
    EXPECT_EQ(snapshot.cumulative[1], expected); // 0.6 ms: above 0.5 ms, within 1 ms
    EXPECT_EQ(snapshot.sumNs, expected * 600000);
}

TEST(StatusCounter, StatusesBeyondTheTableGoToTheOverflow) {
    StatusCounter counter;
    const int64_t distinct = StatusCounter::kCapacity + 10;
    for (int64_t status = 0; status < distinct; ++status) {
        counter.Add(-status, static_cast<uint64_t>(status + 1));
    }
    std::vector<StatusCounter::Entry> entries = counter.Snapshot();
    EXPECT_EQ(entries.size(), StatusCounter::kCapacity);
    uint64_t shown = 0;
    for (const StatusCounter::Entry& entry : entries) {
        shown += entry.count;
    }
    // Nothing is lost: what has no slot is in the overflow.
    const uint64_t all = static_cast<uint64_t>(distinct * (distinct + 1) / 2);
    EXPECT_EQ(shown + counter.Overflow(), all);
    EXPECT_GT(counter.Overflow(), 0u);
    // A status that has its slot keeps being counted there.
    const int64_t kept = entries.front().status;
    const uint64_t before = counter.Count(kept);
    counter.Add(kept);
    EXPECT_EQ(counter.Count(kept), before + 1);
}

TEST(LatencyHistogram, EachObservationLandsInTheFirstBucketThatHoldsIt) {
    struct Case {
        uint64_t nanoseconds;
        size_t bucket; // index of the first bound at or above it
    };
    const Case cases[] = {
        {0, 0},
        {499999, 0},
        {500000, 0}, // a bound holds what equals it
        {500001, 1},
        {1000000, 1},
        {9999999999, 13},
        {10000000000, 13},
        {10000000001, 14}, // +Inf
        {UINT64_MAX / 2, 14},
    };
    for (const Case& c : cases) {
        LatencyHistogram histogram;
        histogram.Observe(c.nanoseconds);
        LatencyHistogram::Snapshot snapshot = histogram.Read();
        for (size_t i = 0; i < LatencyHistogram::kBucketCount; ++i) {
            EXPECT_EQ(snapshot.cumulative[i], i >= c.bucket ? 1u : 0u)
                << c.nanoseconds << " ns, bucket " << i;
        }
        EXPECT_EQ(snapshot.sumNs, c.nanoseconds);
    }
}

TEST(LatencyHistogram, CumulativeCountsAndSumOverManyObservations) {
    LatencyHistogram histogram;
    uint64_t sum = 0;
    for (uint64_t us = 1; us <= 3000; ++us) {
        histogram.Observe(us * 1000);
        sum += us * 1000;
    }
    LatencyHistogram::Snapshot snapshot = histogram.Read();
    EXPECT_EQ(snapshot.cumulative[0], 500u);  // 1..500 us
    EXPECT_EQ(snapshot.cumulative[1], 1000u); // 1..1000 us
    EXPECT_EQ(snapshot.cumulative[2], 2500u);
    EXPECT_EQ(snapshot.cumulative[3], 3000u);
    EXPECT_EQ(snapshot.Count(), 3000u);
    EXPECT_EQ(snapshot.sumNs, sum);
}

// The text of a DaemonMetrics read back with the Prometheus client's parser: sample
// lines "name<TAB>labels<TAB>value".
std::map<std::string, double> ParseWithClient(const std::string& text, std::string& problem) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vykd-metrics-" + std::to_string(getpid()) + ".txt"))
                                 .string();
    std::ofstream(path, std::ios::trunc) << text;
    VYKAPI::test::CommandResult parsed =
        VYKAPI::test::RunCommand(std::string(METRICS_PYTHON) + " " + METRICS_CHECK + " " + path);
    std::remove(path.c_str());
    std::map<std::string, double> samples;
    if (parsed.exitCode != 0) {
        problem = parsed.output;
        return samples;
    }
    std::istringstream lines(parsed.output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t last = line.rfind('\t');
        samples[line.substr(0, last)] = std::stod(line.substr(last + 1));
    }
    return samples;
}

TEST(DaemonMetrics, TheScrapeParsesAndSaysWhatWasCounted) {
    DaemonMetrics metrics;
    metrics.ConnectionAccepted(RequestKind::Directory);
    metrics.ConnectionAccepted(RequestKind::Directory);
    metrics.ConnectionClosed(RequestKind::Directory);
    metrics.ConnectionRefused(RequestKind::DBProxy);
    metrics.RequestDone({RequestKind::Directory, 0}, 300000);
    metrics.RequestDone({RequestKind::Directory, VYKAPI::WS_DirServ_DirNotFound}, 2000000);
    metrics.RequestDone(
        {RequestKind::Auth, VYKAPI::WS_AuthServ_BadPassword, RequestOutcome::Event::LoginFinished},
        40000000);
    metrics.RequestDone({RequestKind::Auth, 0}, 1000);
    metrics.RequestDone({RequestKind::DBProxy, 0, RequestOutcome::Event::Transfer}, 1000);
    metrics.RequestDone({RequestKind::DBProxy, RequestOutcome::kDropped}, 1000);
    metrics.RequestDone({RequestKind::Metrics, 404}, 1000);
    metrics.DatabaseError();

    std::string problem;
    std::map<std::string, double> s = ParseWithClient(metrics.Render(), problem);
    ASSERT_TRUE(problem.empty()) << problem << metrics.Render();
    EXPECT_EQ(s["vykd_connections_accepted_total\tservice=directory"], 2);
    EXPECT_EQ(s["vykd_connections_open\tservice=directory"], 1);
    EXPECT_EQ(s["vykd_connections_refused_total\tservice=dbproxy"], 1);
    EXPECT_EQ(s["vykd_connections_refused_total\tservice=directory"], 0);
    EXPECT_EQ(s["vykd_requests_total\tservice=directory,status=WS_Success"], 1);
    EXPECT_EQ(s["vykd_requests_total\tservice=directory,status=WS_DirServ_DirNotFound"], 1);
    EXPECT_EQ(s["vykd_requests_total\tservice=auth,status=WS_AuthServ_BadPassword"], 1);
    EXPECT_EQ(s["vykd_requests_total\tservice=dbproxy,status=dropped"], 1);
    EXPECT_EQ(s["vykd_requests_total\tservice=metrics,status=404"], 1);
    EXPECT_EQ(s["vykd_logins_total\tresult=WS_AuthServ_BadPassword"], 1);
    EXPECT_EQ(s.count("vykd_logins_total\tresult=WS_Success"), 0u); // not a finished login
    EXPECT_EQ(s["vykd_transfers_total\tresult=WS_Success"], 1);
    EXPECT_EQ(s["vykd_database_errors_total\t"], 1);
    // 0.3 ms and 2 ms: one in the first bucket, both by 2.5 ms.
    EXPECT_EQ(s["vykd_request_duration_seconds_bucket\tle=0.0005,service=directory"], 1);
    EXPECT_EQ(s["vykd_request_duration_seconds_bucket\tle=0.001,service=directory"], 1);
    EXPECT_EQ(s["vykd_request_duration_seconds_bucket\tle=0.0025,service=directory"], 2);
    EXPECT_EQ(s["vykd_request_duration_seconds_bucket\tle=+Inf,service=directory"], 2);
    EXPECT_EQ(s["vykd_request_duration_seconds_count\tservice=directory"], 2);
    EXPECT_DOUBLE_EQ(s["vykd_request_duration_seconds_sum\tservice=directory"], 0.0023);
    EXPECT_EQ(s["vykd_request_duration_seconds_count\tservice=peerauth"], 0);
}

TEST(DaemonMetrics, StatusesBeyondTheTableAreShownAsOther) {
    DaemonMetrics metrics;
    for (int64_t status = 1; status <= int64_t{StatusCounter::kCapacity} + 5; ++status) {
        metrics.RequestDone({RequestKind::DBProxy, -status}, 1000);
    }
    std::string problem;
    std::map<std::string, double> s = ParseWithClient(metrics.Render(), problem);
    ASSERT_TRUE(problem.empty()) << problem;
    double listed = 0;
    for (const auto& [key, value] : s) {
        if (key.rfind("vykd_requests_total\tservice=dbproxy,", 0) == 0) {
            listed += value;
        }
    }
    EXPECT_EQ(listed, StatusCounter::kCapacity + 5);
    EXPECT_EQ(s["vykd_requests_total\tservice=dbproxy,status=other"], 5);
}

TEST(HttpRequestHead, ReadsWhatTheEndpointNeeds) {
    using Verdict = HttpRequestHead::Verdict;
    struct Case {
        const char* name;
        std::string text;
        Verdict verdict;
        const char* method = "";
        const char* path = "";
        bool keepAlive = true;
        bool hasBody = false;
    };
    const Case cases[] = {
        {"get", "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Ok, "GET", "/metrics"},
        {"query", "GET /metrics?name[]=x HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Ok, "GET",
         "/metrics"},
        {"absolute", "GET http://a:9464/metrics HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Ok, "GET",
         "/metrics"},
        {"bare_lf", "HEAD /x HTTP/1.1\nhost: a\n\n", Verdict::Ok, "HEAD", "/x"},
        {"leading_empty_lines", "\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Ok, "GET",
         "/"},
        {"close", "GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: Close\r\n\r\n", Verdict::Ok,
         "GET", "/metrics", false},
        {"http10", "GET /metrics HTTP/1.0\r\n\r\n", Verdict::Ok, "GET", "/metrics", false},
        {"http10_keep", "GET /metrics HTTP/1.0\r\nConnection: x, Keep-Alive\r\n\r\n", Verdict::Ok,
         "GET", "/metrics", true},
        {"body", "POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc", Verdict::Ok,
         "POST", "/metrics", true, true},
        {"empty_body", "POST /m HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", Verdict::Ok,
         "POST", "/m", true, false},
        {"chunked", "POST /m HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nabc",
         Verdict::Ok, "POST", "/m", true, true},
        {"incomplete", "GET /metrics HTTP/1.1\r\nHost: a\r\n", Verdict::NeedMore},
        {"nothing", "", Verdict::NeedMore},
        {"no_host", "GET /metrics HTTP/1.1\r\n\r\n", Verdict::Invalid},
        {"two_hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", Verdict::Invalid},
        {"garbage", "hello\r\n\r\n", Verdict::Invalid},
        {"two_words", "GET /metrics\r\n\r\n", Verdict::Invalid},
        {"space_in_target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Invalid},
        {"bad_method", "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Invalid},
        {"bad_version", "GET / HTTP/1.x\r\nHost: a\r\n\r\n", Verdict::Invalid},
        {"http2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", Verdict::UnsupportedVersion},
        {"no_colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", Verdict::Invalid},
        {"folded", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", Verdict::Invalid},
        {"bad_length", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", Verdict::Invalid},
        {"control_in_target", std::string("GET /a\x01 HTTP/1.1\r\nHost: a\r\n\r\n"),
         Verdict::Invalid},
        {"relative_target", "GET metrics HTTP/1.1\r\nHost: a\r\n\r\n", Verdict::Invalid},
    };
    for (const Case& c : cases) {
        HttpRequestHead head;
        size_t headBytes = 0;
        EXPECT_EQ(head.Parse(c.text, headBytes), c.verdict) << c.name;
        if (c.verdict != Verdict::Ok) {
            continue;
        }
        EXPECT_EQ(head.Method(), c.method) << c.name;
        EXPECT_EQ(head.Path(), c.path) << c.name;
        EXPECT_EQ(head.KeepAlive(), c.keepAlive) << c.name;
        EXPECT_EQ(head.HasBody(), c.hasBody) << c.name;
        // The head ends after its empty line; a body or the next request stays.
        EXPECT_EQ(c.text.substr(headBytes), c.hasBody ? "abc" : "") << c.name;
    }
}

} // namespace
