/*
 * Feeds hand-built benchmark runs to RatioReporter and checks how it names, finds and compares
 * them, so nothing is really measured here. The first test calls the static name rule alone. The
 * others go through a fixture holding a fresh reporter: they report runs, then look figures up by
 * name or capture the printed ratios. A lookup has to follow the reports it depends on, since the
 * reporter gathers its figures from them, over as many calls as a test makes.
 */
#include "bench/common/RatioReporter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using VYKAPI::bench::RatioReporter;
using BenchmarkRun = benchmark::BenchmarkReporter::Run;

namespace {

// One run as Google Benchmark reports it: the name in its parts, nanoseconds per
// iteration.
BenchmarkRun MakeRun(const std::string& function, const std::string& args,
                     const std::string& timeType, const std::string& threads, double nanoseconds,
                     const std::string& aggregate = "") {
    BenchmarkRun run;
    run.run_name.function_name = function;
    run.run_name.args = args;
    run.run_name.time_type = timeType;
    run.run_name.threads = threads;
    run.iterations = 1;
    run.time_unit = benchmark::kNanosecond;
    // Google Benchmark keeps accumulated seconds and divides by the iteration count when it scales
    // to the time unit. With one iteration, 30 is stored as 3e-8 s and reads back as 30 ns.
    run.real_accumulated_time = nanoseconds * 1e-9;
    run.cpu_accumulated_time = nanoseconds * 1e-9;
    if (!aggregate.empty()) {
        run.run_type = BenchmarkRun::RT_Aggregate;
        run.aggregate_name = aggregate;
        // A coefficient of variation has no time unit, so the scaling to seconds above is undone:
        // 0.4 must stay 0.4, not become 4e-10.
        if (aggregate == "cv") {
            run.aggregate_unit = benchmark::kPercentage;
            run.real_accumulated_time = nanoseconds; // a fraction
            run.cpu_accumulated_time = nanoseconds;
        }
    }
    return run;
}

class Reporter : public ::testing::Test {
protected:
    // The reporter keeps a pointer to the stream, so sink is declared before it: members are
    // destroyed in reverse order, and the stream outlives its user.
    Reporter() { reporter.SetOutputStream(&sink); }
    void Report(const std::vector<BenchmarkRun>& runs) { reporter.ReportRuns(runs); }
    double RealTime(const std::string& name) {
        return reporter.Time(name, RatioReporter::Measure::RealTime);
    }
    std::ostringstream sink;
    RatioReporter reporter;
};

} // namespace

// Parts for min_time, min_warmup_time and repeats go; arguments, iterations, threads and the kind
// of time stay, in their order. The last row shows that the first part is exempt even when it
// reads like a setting.
TEST(RatioReporterNames, OnlyTheRunLengthSettingsAreDropped) {
    struct Case {
        const char* name;
        const char* canonical;
    };
    const Case cases[] = {
        {"Name", "Name"},
        {"Name/8", "Name/8"},
        {"Name/8/min_time:1.000/repeats:7/real_time", "Name/8/real_time"},
        {"Name/min_warmup_time:0.050/threads:4", "Name/threads:4"},
        {"Name/real_time/threads:16", "Name/real_time/threads:16"},
        {"Name/iterations:200/manual_time", "Name/iterations:200/manual_time"},
        {"Name/1/process_time/real_time", "Name/1/process_time/real_time"},
        {"Name/postgresql:1/daemons:4/iterations:4", "Name/postgresql:1/daemons:4/iterations:4"},
        // The function's own name is never cut, whatever it looks like.
        {"repeats:3/2", "repeats:3/2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RatioReporter::CanonicalName(c.name), c.canonical) << c.name;
    }
}

TEST_F(Reporter, RunsThatDifferOnlyInThreadsIterationsTimeOrNamedArgumentsStayApart) {
    Report({MakeRun("Count", "", "real_time", "threads:1", 10)});
    Report({MakeRun("Count", "", "real_time", "threads:4", 40)});
    Report({MakeRun("Count", "", "real_time", "threads:16", 160)});
    Report({MakeRun("Count", "", "", "threads:4", 44)});
    Report({MakeRun("Latency", "", "manual_time", "", 7)});
    Report({MakeRun("Latency", "", "", "", 9)});
    Report({MakeRun("Whole", "postgresql:1/daemons:2", "", "", 200)});
    Report({MakeRun("Whole", "postgresql:1/daemons:4", "", "", 400)});
    // MakeRun has no parameter for a fixed iteration count, so that part is set by hand. In the
    // full name it comes before the time type, as the lookup below spells it.
    BenchmarkRun fixed = MakeRun("Idle", "", "manual_time", "", 3);
    fixed.run_name.iterations = "iterations:4";
    Report({fixed});

    // The tolerance absorbs rounding from turning nanoseconds into seconds and back.
    EXPECT_NEAR(RealTime("Count/real_time/threads:1"), 10, 1e-6);
    EXPECT_NEAR(RealTime("Count/real_time/threads:4"), 40, 1e-6);
    EXPECT_NEAR(RealTime("Count/real_time/threads:16"), 160, 1e-6);
    EXPECT_NEAR(RealTime("Count/threads:4"), 44, 1e-6);
    EXPECT_NEAR(RealTime("Latency/manual_time"), 7, 1e-6);
    EXPECT_NEAR(RealTime("Latency"), 9, 1e-6);
    EXPECT_NEAR(RealTime("Whole/postgresql:1/daemons:2"), 200, 1e-6);
    EXPECT_NEAR(RealTime("Whole/postgresql:1/daemons:4"), 400, 1e-6);
    EXPECT_NEAR(RealTime("Idle/iterations:4/manual_time"), 3, 1e-6);
    // A name that matches no run finds nothing, rather than a run of another shape.
    EXPECT_EQ(reporter.Find("Count"), nullptr);
    EXPECT_EQ(reporter.Find("Idle/manual_time"), nullptr);
}

TEST_F(Reporter, TheMedianOfRepetitionsStandsForTheBenchmarkWithItsSpread) {
    std::vector<BenchmarkRun> runs = {MakeRun("Pair", "8", "real_time", "", 30),
                                      MakeRun("Pair", "8", "real_time", "", 10),
                                      MakeRun("Pair", "8", "real_time", "", 20)};
    for (BenchmarkRun& run : runs) {
        run.run_name.repetitions = "repeats:3";
    }
    runs.push_back(MakeRun("Pair", "8", "real_time", "", 20, "median"));
    // The real average of 30, 10 and 20 is 20, the same as the median. Giving the mean as 25 lets
    // the check below tell which aggregate was used.
    runs.push_back(MakeRun("Pair", "8", "real_time", "", 25, "mean"));
    runs.push_back(MakeRun("Pair", "8", "real_time", "", 0.4, "cv"));
    for (BenchmarkRun& run : runs) {
        run.run_name.repetitions = "repeats:3";
    }
    Report(runs);
    const RatioReporter::Figures* figures = reporter.Find("Pair/8/real_time");
    // Stops the test here on a null result, as the next lines read through the pointer.
    ASSERT_NE(figures, nullptr);
    EXPECT_NEAR(figures->realTime, 20, 1e-6);
    EXPECT_DOUBLE_EQ(figures->realTimeCv, 0.4);
    // The requested name goes through the same reduction, so a spelling with repeats:3 reaches the
    // very same entry, hence the comparison of pointers.
    EXPECT_EQ(reporter.Find("Pair/8/repeats:3/real_time"), figures);
}

TEST_F(Reporter, EveryPairPrintsItsRatioOrWhyNot) {
    Report({MakeRun("Ours", "", "real_time", "threads:4", 30)});
    Report({MakeRun("Peer", "", "real_time", "threads:4", 60)});
    BenchmarkRun failed = MakeRun("Broken", "", "", "", 5);
    failed.error_occurred = true;
    failed.error_message = "results differ";
    Report({failed});
    ::testing::internal::CaptureStdout();
    // The ratios go to standard output and not to sink, so they are captured there. The three
    // pairs cover the three outcomes: 30 / 60 gives 0.50, a run with an error gives its message,
    // and a name never reported (threads:8) is listed as not run.
    reporter.PrintRatios("title",
                         {{"Ours/real_time/threads:4", "Peer/real_time/threads:4"},
                          {"Ours/real_time/threads:4", "Broken"},
                          {"Ours/real_time/threads:8", "Peer/real_time/threads:4"}},
                         RatioReporter::Measure::RealTime);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("0.50"), std::string::npos) << out;
    EXPECT_NE(out.find("failed: results differ"), std::string::npos) << out;
    EXPECT_NE(out.find("not run: Ours/real_time/threads:8"), std::string::npos) << out;
}
