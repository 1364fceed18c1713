// The cost of the library against its floors, in one run, as ratios:
//   - a cheap call (ISSElementInfo::get_Size) through the method table and
//     through IDispatch::Invoke, against a plain virtual call;
//   - opening a small compound file through the library (a new SSFile,
//     Initialize, Root, release of both) against the engine's
//     StgOpenStorage and release of the same file; beside it, what one
//     creation by CLSID through the class registry costs.
// The registry is pointed at a temporary folder for the run, where the
// library is registered; its classes are created with CoCreateInstance.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/library/plain_record.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/base/com_ptr.h"
#include "platform/com/com.h"
#include "platform/storage/storage.h"
#include "platform/text/utf.h"

namespace {

PlainRecord* g_plain = nullptr;
ISSElementInfo* g_record = nullptr;
IClassFactory* g_file_factory = nullptr;
std::u16string g_small_file;

void VirtualCall_GetSize(benchmark::State& state) {
    for (auto _ : state) {
        PlainRecord* plain = g_plain;
        benchmark::DoNotOptimize(plain);
        LONG size = 0;
        plain->get_Size(&size);
        benchmark::DoNotOptimize(size);
    }
}

void MethodTable_GetSize(benchmark::State& state) {
    for (auto _ : state) {
        ISSElementInfo* record = g_record;
        benchmark::DoNotOptimize(record);
        LONG size = 0;
        record->get_Size(&size);
        benchmark::DoNotOptimize(size);
    }
}

void Invoke_GetSize(benchmark::State& state) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    constexpr DISPID kSize = 3;
    for (auto _ : state) {
        g_record->Invoke(kSize, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
}

void EngineOpen_SmallFile(benchmark::State& state) {
    for (auto _ : state) {
        IStorage* root = nullptr;
        if (FAILED(StgOpenStorage(g_small_file.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                  &root))) {
            state.SkipWithError("StgOpenStorage failed");
            break;
        }
        root->Release();
    }
}

void LibraryOpen_SmallFile(benchmark::State& state) {
    OwnedBstr name = OwnedBstr::Copy(g_small_file);
    for (auto _ : state) {
        ComPtr<ISSFile> file;
        ComPtr<ISSStorage> root;
        if (FAILED(g_file_factory->CreateInstance(nullptr, IID_ISSFile, file.OutVoid())) ||
            FAILED(file->Initialize(name.get(), VARIANT_FALSE)) || FAILED(file->get_Root(root.Out()))) {
            state.SkipWithError("opening through the library failed");
            break;
        }
    }
}

// What one object handed out by a method costs: creation by CLSID through the
// class registry, as Root creates its SSStorage.
void CreateByClsid_ElementInfo(benchmark::State& state) {
    for (auto _ : state) {
        ComPtr<ISSElementInfo> record;
        if (FAILED(CoCreateInstance(CLSID_SSElementInfo, nullptr, CLSCTX_ALL, IID_ISSElementInfo,
                                    record.OutVoid()))) {
            state.SkipWithError("CoCreateInstance failed");
            break;
        }
    }
}

BENCHMARK(VirtualCall_GetSize);
BENCHMARK(MethodTable_GetSize);
BENCHMARK(Invoke_GetSize);
BENCHMARK(EngineOpen_SmallFile);
BENCHMARK(LibraryOpen_SmallFile);
BENCHMARK(CreateByClsid_ElementInfo);

// Prints the usual table, then the ratios (CPU time per iteration, so that
// other load on the machine skews them less).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                per_iteration_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nRatios (CPU time per iteration):\n");
        Ratio("MethodTable_GetSize", "VirtualCall_GetSize", "");
        Ratio("Invoke_GetSize", "VirtualCall_GetSize", "target: within 40x");
        Ratio("LibraryOpen_SmallFile", "EngineOpen_SmallFile", "target: within 1.3x");
        Ratio("CreateByClsid_ElementInfo", "EngineOpen_SmallFile", "(one creation by CLSID, of which Root makes one)");
    }

private:
    void Ratio(const char* name, const char* floor, const char* target) const {
        const auto a = per_iteration_.find(name);
        const auto b = per_iteration_.find(floor);
        if (a == per_iteration_.end() || b == per_iteration_.end() || b->second <= 0) return;
        std::printf("  %-22s / %-21s %8.2fx  %s\n", name, floor, a->second / b->second, target);
    }

    std::map<std::string, double> per_iteration_;
};

bool RegisterLibrary() {
    void* module = dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    auto* entry = reinterpret_cast<DllRegisterServerFunc>(dlsym(module, "DllRegisterServer"));
    const bool ok = entry != nullptr && SUCCEEDED(entry());
    dlclose(module);
    return ok;
}

// A small compound file: a few streams and a storage.
bool MakeSmallFile() {
    ComPtr<IStorage> root;
    if (FAILED(StgCreateDocfile(g_small_file.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                root.Out())))
        return false;
    for (const char16_t* name : {u"one", u"two", u"three"}) {
        ComPtr<IStream> stream;
        if (FAILED(root->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                      stream.Out())))
            return false;
        const char bytes[100] = "small";
        if (FAILED(stream->Write(bytes, sizeof bytes, nullptr))) return false;
    }
    ComPtr<IStorage> child;
    return SUCCEEDED(root->CreateStorage(u"child", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                         child.Out()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/library-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    setenv("TARVIX_REGISTRY_DIR", pattern, 1);
    g_small_file = Utf8ToUtf16(std::string(pattern) + "/small.cfb");
    CoInitialize(nullptr);
    g_plain = NewPlainRecord();
    int status = 1;
    if (RegisterLibrary() && MakeSmallFile() &&
        SUCCEEDED(CoCreateInstance(CLSID_SSElementInfo, nullptr, CLSCTX_ALL, IID_ISSElementInfo,
                                   reinterpret_cast<void**>(&g_record))) &&
        SUCCEEDED(CoGetClassObject(CLSID_SSFile, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&g_file_factory)))) {
        g_record->put_Size(42);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintRatios();
        g_file_factory->Release();
        g_record->Release();
        status = 0;
    } else {
        std::fprintf(stderr, "library_bench: cannot register the library or create its classes\n");
    }
    delete g_plain;
    CoFreeUnusedLibraries();
    CoUninitialize();
    std::filesystem::remove_all(pattern);
    benchmark::Shutdown();
    return status;
}
