#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VYKAPI::bench {

// A console reporter that also keeps every benchmark's figures by name, so that a
// benchmark's main can print our figure beside the peer's measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double realTime = 0;  // per iteration, in the benchmark's unit
        double cpuTime = 0;
        double itemsPerSecond = 0;
        // The benchmark stopped itself (a result that differs from the peer's, a
        // failed request): no ratio is printed for its pair.
        bool failed = false;
        std::string error;
    };
    enum class Measure { RealTime, CpuTime };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            Figures& figures = mFigures[BaseName(run.run_name.str())];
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
        auto found = mFigures.find(name);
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

    // One line per pair: ours / peer, where both ran.
    void PrintRatios(const char* title,
                     const std::vector<std::pair<std::string, std::string>>& pairs,
                     Measure measure) const {
        std::printf("\n%s\n", title);
        for (const auto& [ours, peer] : pairs) {
            const Figures* left = Find(ours);
            const Figures* right = Find(peer);
            if (left && right && (left->failed || right->failed)) {
                const Figures& bad = left->failed ? *left : *right;
                std::printf("  %-28s / %-24s   failed: %s\n", ours.c_str(), peer.c_str(),
                            bad.error.c_str());
                continue;
            }
            const double a = Time(ours, measure);
            const double b = Time(peer, measure);
            if (a > 0 && b > 0) {
                std::printf("  %-28s / %-24s %8.2f\n", ours.c_str(), peer.c_str(), a / b);
            }
        }
    }

private:
    // "Name/arg/real_time" and "Name/arg" are one benchmark.
    static std::string BaseName(std::string name) {
        const std::string suffix = "/real_time";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            name.resize(name.size() - suffix.size());
        }
        return name;
    }

    std::map<std::string, Figures> mFigures;
};

} // namespace VYKAPI::bench
