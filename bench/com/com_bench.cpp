// The cost of a call through IDispatch::Invoke (by DISPID, served from type
// information) against the same call through the method table, in one run.
// Each Invoke variant is reported as a ratio to the method-table call.
//
// The registry is pointed at a temporary folder for the run; the sample
// component is registered there and created with CoCreateInstance.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/automation/automation.h"
#include "platform/com/com.h"
#include "tests/platform/com/sample_component.h"

namespace {

ISample* g_sample = nullptr;

constexpr char kBaseline[] = "MethodTable_Add";

void MethodTable_Add(benchmark::State& state) {
    LONG a = 0;
    for (auto _ : state) {
        LONG sum = 0;
        g_sample->Add(a++, 3, &sum);
        benchmark::DoNotOptimize(sum);
    }
}

// Add(a, b) by DISPID with the two arguments as given.
void InvokeAdd(benchmark::State& state, VARIANT first, VARIANT second) {
    VARIANT args[2] = {second, first};  // last to first
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    for (auto _ : state) {
        g_sample->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
    VariantClear(&args[0]);
    VariantClear(&args[1]);
}

VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

VARIANT R8(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}

VARIANT Text(const char16_t* v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(v);
    return x;
}

void Invoke_Add_NoCoercion(benchmark::State& state) { InvokeAdd(state, I4(4), I4(3)); }
void Invoke_Add_CoerceDouble(benchmark::State& state) { InvokeAdd(state, R8(4.0), I4(3)); }
void Invoke_Add_CoerceText(benchmark::State& state) { InvokeAdd(state, Text(u"4"), I4(3)); }

BENCHMARK(MethodTable_Add);
BENCHMARK(Invoke_Add_NoCoercion);
BENCHMARK(Invoke_Add_CoerceDouble);
BENCHMARK(Invoke_Add_CoerceText);

// Prints the usual table, then each benchmark's CPU time per call as a
// multiple of the method-table call's (CPU time, so that other load on the
// machine skews the ratio less).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                per_call_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        const auto baseline = per_call_.find(kBaseline);
        if (baseline == per_call_.end() || baseline->second <= 0) return;
        std::printf("\nCPU time per call relative to %s:\n", kBaseline);
        for (const auto& [name, time] : per_call_)
            std::printf("  %-28s %8.1fx\n", name.c_str(), time / baseline->second);
    }

private:
    std::map<std::string, double> per_call_;
};

bool RegisterSample() {
    void* module = dlopen(SAMPLE_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    auto* entry = reinterpret_cast<DllRegisterServerFunc>(dlsym(module, "DllRegisterServer"));
    const bool ok = entry != nullptr && SUCCEEDED(entry());
    dlclose(module);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/com-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    setenv("TARVIX_REGISTRY_DIR", pattern, 1);
    CoInitialize(nullptr);
    int status = 1;
    if (RegisterSample() && SUCCEEDED(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_ISample,
                                                       reinterpret_cast<void**>(&g_sample)))) {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios();
        g_sample->Release();
        status = 0;
    } else {
        std::fprintf(stderr, "com_bench: cannot register or create the sample component\n");
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    std::filesystem::remove_all(pattern);
    benchmark::Shutdown();
    return status;
}
