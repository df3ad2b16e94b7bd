// The desktop platform on a private X server (Xvfb):
// - frames per second of a full repaint of the 476 x 334 demo window: the whole tree painted
//   into the back buffer and the back buffer presented, against a bare SDL window of the same
//   size whose surface is filled and presented (the least any full repaint must do);
// - the time from an event posted on another thread to its delivery on the GUI thread, which
//   sleeps in the loop meanwhile, against a bare SDL user event pushed to a thread waiting in
//   SDL;
// - the processor time an idle window costs per second of waiting, against a bare SDL loop
//   that wakes every 50 ms.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "VYKAPI/gui/components/FunctionEvent.h"
#include "VYKAPI/gui/components/RootContainer.h"
#include "VYKAPI/gui/sdl/SdlRuntime.h"
#include "VYKAPI/gui/sdl/SdlWindow.h"
#include "VYKAPI/gui/sdl/SdlWindowManager.h"
#include "bench/common/RatioReporter.h"
#include "tests/gui/sdl/DemoForm.h"
#include "tests/gui/sdl/XSession.h"

namespace VYKAPI {
namespace {

using Clock = std::chrono::steady_clock;

SdlWindowManager* gManager = nullptr;
sdltest::DemoForm* gForm = nullptr;

void Pump(int32_t times) {
    for (int32_t i = 0; i < times; ++i) {
        gManager->PumpMessage();
    }
}

void VYKAPI_FullRepaint(benchmark::State& state) {
    SdlWindow* window = gForm->window;
    for (auto _ : state) {
        window->GetRoot()->Invalidate();
        window->RequestRepaint();
        window->PaintNow();
    }
    state.SetItemsProcessed(state.iterations());
}

void PeerSDL_FillAndPresent(benchmark::State& state) {
    SDL_Window* bare = SDL_CreateWindow("bare", 10, 10, sdltest::DemoForm::kWidth,
                                        sdltest::DemoForm::kHeight, SDL_WINDOW_SHOWN);
    SDL_Surface* surface = bare ? SDL_GetWindowSurface(bare) : nullptr;
    if (!surface) {
        state.SkipWithError("no bare SDL window");
        return;
    }
    uint32_t colour = 0;
    for (auto _ : state) {
        SDL_FillRect(surface, nullptr, colour);
        colour ^= 0xD0D0D0;
        SDL_UpdateWindowSurface(bare);
    }
    state.SetItemsProcessed(state.iterations());
    SDL_DestroyWindow(bare);
}

// Delivery on the GUI thread of an event posted by another thread while the loop sleeps.
std::atomic<int64_t> gDeliveredAt{0};

void Delivered(uint32_t) {
    gDeliveredAt.store(Clock::now().time_since_epoch().count());
}

void VYKAPI_PostedEventLatency(benchmark::State& state) {
    for (auto _ : state) {
        gDeliveredAt = 0;
        std::atomic<int64_t> postedAt{0};
        std::thread poster([&postedAt] {
            // Long enough for the loop to be asleep in SDL, short of the next timer tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            postedAt = Clock::now().time_since_epoch().count();
            SmartPtr<FunctionEvent> event = new FunctionEvent(Delivered, 0);
            gForm->window->PostEvent(event);
        });
        while (gDeliveredAt.load() == 0) {
            gManager->PumpMessage();
        }
        poster.join();
        state.SetIterationTime(
            std::chrono::duration<double>(Clock::duration(gDeliveredAt.load() - postedAt.load()))
                .count());
    }
}

void PeerSDL_UserEventLatency(benchmark::State& state) {
    const uint32_t type = SDL_RegisterEvents(1);
    for (auto _ : state) {
        std::atomic<int64_t> postedAt{0};
        std::thread poster([&postedAt, type] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            postedAt = Clock::now().time_since_epoch().count();
            SDL_Event event{};
            event.type = type;
            SDL_PushEvent(&event);
        });
        SDL_Event event;
        int64_t receivedAt = 0;
        while (receivedAt == 0) {
            if (SDL_WaitEventTimeout(&event, 50) && event.type == type) {
                receivedAt = Clock::now().time_since_epoch().count();
            }
        }
        poster.join();
        state.SetIterationTime(
            std::chrono::duration<double>(Clock::duration(receivedAt - postedAt.load())).count());
    }
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time per second of an idle loop: one iteration waits half a second.
void VYKAPI_IdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        const double cpu = CpuSeconds();
        const auto end = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < end) {
            gManager->PumpMessage();
        }
        state.SetIterationTime((CpuSeconds() - cpu) * 2);
    }
}

void PeerSDL_IdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        const double cpu = CpuSeconds();
        const auto end = Clock::now() + std::chrono::milliseconds(500);
        SDL_Event event;
        while (Clock::now() < end) {
            SDL_WaitEventTimeout(&event, 50);
        }
        state.SetIterationTime((CpuSeconds() - cpu) * 2);
    }
}

BENCHMARK(VYKAPI_FullRepaint);
BENCHMARK(PeerSDL_FillAndPresent);
BENCHMARK(VYKAPI_PostedEventLatency)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerSDL_UserEventLatency)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(VYKAPI_IdleCpu)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerSDL_IdleCpu)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace VYKAPI

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string reason;
    if (!VYKAPI::sdltest::XSession::Start(reason)) {
        std::fprintf(stderr, "bench_gui_sdl: no X server: %s\n", reason.c_str());
        return 1;
    }
    VYKAPI::SmartPtr<VYKAPI::SdlWindowManager> manager = VYKAPI::SdlWindowManager::Create();
    if (!manager) {
        std::fprintf(stderr, "bench_gui_sdl: %s\n", VYKAPI::SdlRuntime::GetStartError().c_str());
        return 1;
    }
    manager->ResetColors();
    VYKAPI::sdltest::DemoForm form;
    if (!form.Open(manager)) {
        std::fprintf(stderr, "bench_gui_sdl: no window\n");
        return 1;
    }
    VYKAPI::gManager = manager;
    VYKAPI::gForm = &form;
    VYKAPI::Pump(20);
    VYKAPI::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nIdle processor time is per second of waiting (shown as the time per iteration).\n");
    reporter.PrintRatios(
        "Ours / bare SDL (time per frame, per delivery, per idle second):",
        {{"VYKAPI_FullRepaint", "PeerSDL_FillAndPresent"},
         {"VYKAPI_PostedEventLatency/iterations:200/manual_time",
          "PeerSDL_UserEventLatency/iterations:200/manual_time"},
         {"VYKAPI_IdleCpu/iterations:4/manual_time", "PeerSDL_IdleCpu/iterations:4/manual_time"}},
        VYKAPI::bench::RatioReporter::Measure::RealTime);
    form = VYKAPI::sdltest::DemoForm();
    return 0;
}
