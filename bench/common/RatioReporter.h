#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VYKAPI::bench {

// A console reporter that also keeps every benchmark's figures by name, so that a
// benchmark's main can print our figure beside the peer's measured in the same run.
// With VYKAPI_BENCH_RUN_LOG set to a file, the per-run rows go to that file (appended)
// and standard output keeps only what the program prints itself: its ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() {
        if (const char* path = std::getenv("VYKAPI_BENCH_RUN_LOG")) {
            mRunLog.open(path, std::ios::app);
            if (mRunLog) {
                SetOutputStream(&mRunLog);
                SetErrorStream(&mRunLog);
            }
        }
    }

    struct Figures {
        double realTime = 0; // per iteration, in the benchmark's unit
        double cpuTime = 0;
        double itemsPerSecond = 0;
        // With repetitions: the coefficient of variation of the repetitions (0.05 is 5%).
        double realTimeCv = 0;
        double cpuTimeCv = 0;
        // The benchmark stopped itself (a result that differs from the peer's, a
        // failed request): no ratio is printed for its pair.
        bool failed = false;
        std::string error;
    };
    enum class Measure { RealTime, CpuTime };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            Figures& figures = mFigures[CanonicalName(run.run_name.str())];
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "cv") {
                figures.realTimeCv = run.real_accumulated_time;
                figures.cpuTimeCv = run.cpu_accumulated_time;
            }
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            figures.realTime = run.GetAdjustedRealTime();
            figures.cpuTime = run.GetAdjustedCPUTime();
            auto items = run.counters.find("items_per_second");
            figures.itemsPerSecond = items != run.counters.end() ? double(items->second) : 0;
            if (run.error_occurred) {
                figures.failed = true;
                figures.error = run.error_message;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Null for a benchmark that did not run (filtered out, say).
    const Figures* Find(const std::string& name) const {
        auto found = mFigures.find(CanonicalName(name));
        return found != mFigures.end() ? &found->second : nullptr;
    }

    // 0 for a benchmark that did not run or failed.
    double Time(const std::string& name, Measure measure) const {
        const Figures* figures = Find(name);
        if (!figures || figures->failed) {
            return 0;
        }
        return measure == Measure::CpuTime ? figures->cpuTime : figures->realTime;
    }

    // One line per pair: ours / peer with both spreads; a pair of which a side did not
    // run (filtered out, or a name that matches no benchmark) says so.
    void PrintRatios(const char* title,
                     const std::vector<std::pair<std::string, std::string>>& pairs,
                     Measure measure) const {
        std::printf("\n%s\n", title);
        for (const auto& [ours, peer] : pairs) {
            const Figures* left = Find(ours);
            const Figures* right = Find(peer);
            if (!left || !right) {
                std::printf("  %-28s / %-24s   not run: %s\n", ours.c_str(), peer.c_str(),
                            (!left ? ours : peer).c_str());
                continue;
            }
            if (left->failed || right->failed) {
                const Figures& bad = left->failed ? *left : *right;
                std::printf("  %-28s / %-24s   failed: %s\n", ours.c_str(), peer.c_str(),
                            bad.error.c_str());
                continue;
            }
            const double a = Time(ours, measure);
            const double b = Time(peer, measure);
            if (a > 0 && b > 0) {
                std::printf("  %-28s / %-24s %8.2f   (spread %4.1f%% / %4.1f%%)\n", ours.c_str(),
                            peer.c_str(), a / b, 100 * Cv(*left, measure),
                            100 * Cv(*right, measure));
            }
        }
    }

    // The spread of a benchmark's repetitions, as a fraction of their mean.
    static double Cv(const Figures& figures, Measure measure) {
        return measure == Measure::CpuTime ? figures.cpuTimeCv : figures.realTimeCv;
    }

    // The name under which a run's figures are kept and looked up: Google Benchmark's
    // run name without the settings that only say how long or how often it ran
    // (min_time:, min_warmup_time:, repeats:). Everything that tells two runs apart
    // stays: arguments, named arguments (clients:8), threads:N, iterations:N and the
    // kind of time measured (real_time, manual_time, process_time).
    static std::string CanonicalName(const std::string& name) {
        std::string canonical;
        size_t start = 0;
        while (start <= name.size()) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) {
                end = name.size();
            }
            const std::string part = name.substr(start, end - start);
            const bool runLength = part.rfind("min_time:", 0) == 0 ||
                                   part.rfind("min_warmup_time:", 0) == 0 ||
                                   part.rfind("repeats:", 0) == 0;
            if (start == 0 || !runLength) {
                canonical += (start == 0 ? "" : "/") + part;
            }
            start = end + 1;
        }
        return canonical;
    }

private:
    std::map<std::string, Figures> mFigures;
    std::ofstream mRunLog;
};

} // namespace VYKAPI::bench
