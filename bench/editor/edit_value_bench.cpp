// Edit Long on a stream of 256 MiB, as the window runs it (StreamValues'
// EditLongValue: read the value, write it back as the stream's whole
// content), against the floor: writing the same four bytes through the
// library (Seek to 0, WriteLong, SetSize 4). Reported per edit: the time of
// each and their ratio (target: the same order), and the peak memory each
// added to the process (VmHWM, reset before each edit; target under 1 MiB
// for the edit). The stream is grown back to 256 MiB between edits, outside
// the timing. The file lives in a temporary folder; the registry is a
// temporary one with the library registered in it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/editor/bench_session.h"
#include "editor/CompoundDocument.h"
#include "editor/StreamValues.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/com/com.h"

namespace {

constexpr LONG kStreamSize = 256 * 1024 * 1024;
ISSFile* g_file = nullptr;
ISSStream* g_stream = nullptr;
double g_editPeak = 0;
double g_floorPeak = 0;
double g_editTime = 0;
double g_floorTime = 0;

// The process's peak resident memory in KiB (VmHWM), after resetting it to
// the current resident size when `reset`.
long PeakKiB(bool reset) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

long CurrentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

bool Grow() {
    LONG position = 0;
    return SUCCEEDED(g_stream->SetSize(kStreamSize)) && SUCCEEDED(g_stream->Seek(0, eskpBeginning, &position));
}

template <typename Edit>
void Run(benchmark::State& state, Edit edit, double* peak, double* seconds) {
    double worst = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!Grow()) state.SkipWithError("the stream could not be grown back");
        const long before = CurrentKiB();
        PeakKiB(true);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        edit();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        worst = std::max(worst, static_cast<double>(PeakKiB(false) - before));
        state.ResumeTiming();
    }
    state.counters["peak_gain_KiB"] = worst;
    *peak = worst;
    *seconds = total / static_cast<double>(state.iterations());
}

void EditLong_256MiB(benchmark::State& state) {
    Run(
        state,
        [] {
            EditLongValue(g_file, g_stream, [](int& value) {
                value = 5;
                return true;
            });
        },
        &g_editPeak, &g_editTime);
}

void WriteFourBytes_256MiB(benchmark::State& state) {
    Run(
        state,
        [] {
            LONG position = 0;
            g_stream->Seek(0, eskpBeginning, &position);
            g_stream->WriteLong(5);
            g_stream->SetSize(4);
        },
        &g_floorPeak, &g_floorTime);
}

// The floor first: what the first change of the file costs (the engine's
// first tables in memory) counts against it, not against the edit.
BENCHMARK(WriteFourBytes_256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(EditLong_256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TBenchSession session("corvane-edit-bench");
    QCoreApplication app(argc, argv);
    if (!session.Ok()) {
        std::fprintf(stderr, "edit_value_bench: %s\n", session.Error().c_str());
        return 1;
    }
    try {
        TCompoundDocument document;
        document.Initialize(QString::fromStdString(session.Folder() + "/big.cfb"), true);
        ComPtr<ISSStream> stream = TCompoundDocument::CreateStream(document.Root().get(), QStringLiteral("Big"));
        g_file = document.File();
        g_stream = stream.get();
        benchmark::RunSpecifiedBenchmarks();
        std::printf("\nEdit Long on 256 MiB: %.1f ms, peak +%.0f KiB (target under 1024 KiB)\n", g_editTime * 1000,
                    g_editPeak);
        std::printf("Four bytes through the library: %.1f ms, peak +%.0f KiB\n", g_floorTime * 1000, g_floorPeak);
        if (g_floorTime > 0) std::printf("ratio edit / floor: %.2f\n", g_editTime / g_floorTime);
        g_stream = nullptr;
        g_file = nullptr;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "edit_value_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
