// The hexadecimal view (TdlgBinary's list over TBinaryRows) on a 64 MiB byte
// array, on the offscreen platform: opening it (fill, show, first paint) and
// scrolling from the first row to the last a page at a time, painting each
// page, against the physical floor of touching the same bytes once (memcpy).
// After the usual table the view's figures are reported as multiples of the
// floor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editor/BinaryRows.h"
#include "editor/FormBinary.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

namespace {

constexpr ULONG kBytes = 64u << 20;

// The array the stream object's Read would hand over, filled once.
VARIANT& Stream() {
    static VARIANT value = [] {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, 0, kBytes);
        unsigned char* data = nullptr;
        SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
        for (ULONG i = 0; i < kBytes; ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        SafeArrayUnaccessData(v.parray);
        return v;
    }();
    return value;
}

// A dialog showing the array, as Execute shows it, without the modal loop.
struct OpenView {
    OpenView() {
        dialog.Rows()->SetBytes(ArrayBytes(Stream()));
        dialog.show();
        QApplication::processEvents();
        dialog.List()->viewport()->repaint();
    }
    TdlgBinary dialog;
};

void BM_MemcpyFloor(benchmark::State& state) {
    std::vector<char> target(kBytes);
    void* data = nullptr;
    SafeArrayAccessData(Stream().parray, &data);
    for (auto _ : state) {
        std::memcpy(target.data(), data, kBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SafeArrayUnaccessData(Stream().parray);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

void BM_OpenView(benchmark::State& state) {
    for (auto _ : state) {
        OpenView view;
        benchmark::DoNotOptimize(view.dialog.Rows()->rowCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_OpenView)->Unit(benchmark::kMillisecond);

// Opening, then paging from the first row to the last: the scroll bar jumps a
// page at a time over the whole range in 1,000 steps, each painted.
void BM_OpenAndScrollToEnd(benchmark::State& state) {
    for (auto _ : state) {
        OpenView view;
        QScrollBar* bar = view.dialog.List()->verticalScrollBar();
        const int steps = 1000;
        for (int k = 1; k <= steps; ++k) {
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * k / steps));
            view.dialog.List()->viewport()->repaint();
        }
        benchmark::DoNotOptimize(bar->value());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_OpenAndScrollToEnd)->Unit(benchmark::kMillisecond);

// Collects the real time per iteration of each run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double floor = reporter.times["BM_MemcpyFloor"];
    if (floor > 0) {
        std::printf("\nAs multiples of copying the 64 MiB once (memcpy):\n");
        for (const char* name : {"BM_OpenView", "BM_OpenAndScrollToEnd"}) {
            if (reporter.times.count(name) != 0) std::printf("  %-24s %8.2fx\n", name, reporter.times[name] / floor);
        }
    }
    benchmark::Shutdown();
    VariantClear(&Stream());
    return 0;
}
