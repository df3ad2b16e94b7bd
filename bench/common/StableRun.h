#pragma once

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace VYKAPI::bench {

// Command-line defaults that make a figure steady on a shared machine: a warm-up
// before every measurement, several repetitions whose median stands for the
// benchmark, and the repetitions of all benchmarks (ours and the peers') run in a
// shuffled, interleaved order so that a burst of load elsewhere hits both sides
// alike. A flag given on the command line wins over its default.
//
// It also makes the process multi-threaded before anything is measured: the C
// library's locks take a cheaper, non-atomic path while a process has only ever had
// one thread, and whether a single-threaded benchmark ran before or after the first
// thread-starting one would otherwise change both sides' figures. A program using the
// library always has its threads.
class StableRun {
public:
    StableRun(int argc, char** argv, int repetitions = 7) {
        std::thread([] {}).join();
        mStorage.push_back(argv[0]);
        AddDefault(argc, argv, "--benchmark_repetitions", std::to_string(repetitions));
        AddDefault(argc, argv, "--benchmark_enable_random_interleaving", "true");
        AddDefault(argc, argv, "--benchmark_min_warmup_time", "0.05");
        for (int i = 1; i < argc; ++i) {
            mStorage.push_back(argv[i]);
        }
        for (std::string& argument : mStorage) {
            mPointers.push_back(argument.data());
        }
        mPointers.push_back(nullptr);
        mCount = static_cast<int>(mStorage.size());
    }
    StableRun(const StableRun&) = delete;
    StableRun& operator=(const StableRun&) = delete;

    int* Argc() { return &mCount; }
    char** Argv() { return mPointers.data(); }

private:
    void AddDefault(int argc, char** argv, const char* flag, const std::string& value) {
        const size_t length = std::strlen(flag);
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], flag, length) == 0 &&
                (argv[i][length] == '=' || argv[i][length] == '\0')) {
                return;
            }
        }
        mStorage.push_back(std::string(flag) + "=" + value);
    }

    std::vector<std::string> mStorage;
    std::vector<char*> mPointers;
    int mCount = 0;
};

} // namespace VYKAPI::bench
