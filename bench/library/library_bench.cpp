// The cost of the library against its floors, in one run, as ratios:
//   - a cheap call (ISSElementInfo::get_Size) through the method table and
//     through IDispatch::Invoke, against a plain virtual call;
//   - opening a small compound file through the library (a new SSFile,
//     Initialize, Root, release of both) against the engine's
//     StgOpenStorage and release of the same file, and the same for a
//     read-only open (OpenReadOnly against StgOpenStorage shared for
//     reading); beside it, what one creation by CLSID through the class
//     registry costs;
//   - ISSStream::WriteLong, ReadLong, WriteString and ReadString of a
//     100-character string on a child stream of a file, through the method
//     table and through IDispatch::Invoke (DISPIDs looked up once), against
//     the raw IStream calls they make. Every iteration first seeks the
//     platform stream to 0 (on both sides), so that the same bytes are
//     written or read each time. Each write of the library is one group of
//     changes of the engine (one flush), so the raw writes of an iteration
//     run inside one group too. ReadString is also set against the raw
//     calls plus making its result (a BSTR allocated, read into, widened and
//     freed), which any implementation pays: the rest is the library's own;
//   - the same WriteString on a file in a folder on disk (the working
//     folder), where each group's flush reaches the disk, through the method
//     table against the raw calls in one group;
//   - ISSStorage::EnumElements of a storage with 10,000 streams (a new
//     SSElementInfo for each, made by the class the listing looks up by
//     CLSID) against a plain IEnumSTATSTG loop over the same storage.
// The registry is pointed at a temporary folder for the run, where the
// library is registered; its classes are created with CoCreateInstance.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>

#include "bench/library/plain_record.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/base/com_ptr.h"
#include "platform/com/com.h"
#include "platform/storage/storage.h"
#include "platform/text/ansi.h"
#include "platform/text/utf.h"

namespace {

PlainRecord* g_plain = nullptr;
ISSElementInfo* g_record = nullptr;
IClassFactory* g_file_factory = nullptr;
std::u16string g_small_file;

// The value benchmarks: one child stream of a file, as the platform stream and
// wrapped by an SSStream; the DISPIDs of the members they call.
IStorage* g_root = nullptr;  // the file's root, on which the raw writes open their groups
IStream* g_platform_stream = nullptr;
ISSStream* g_stream = nullptr;
// The disk rows: the same stream in a file in the working folder.
IStorage* g_disk_root = nullptr;
IStream* g_disk_platform_stream = nullptr;
ISSStream* g_disk_stream = nullptr;
DISPID g_write_long = 0;
DISPID g_read_long = 0;
DISPID g_write_string = 0;
DISPID g_read_string = 0;
BSTR g_text = nullptr;  // 100 characters
// The enumeration benchmarks: a storage with 10,000 streams.
constexpr int kManyChildren = 10000;
IStorage* g_many = nullptr;
ISSStorage* g_many_storage = nullptr;

void Rewind(IStream* stream = g_platform_stream) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

void Raw_WriteLong(benchmark::State& state) {
    const LONG value = 5;
    for (auto _ : state) {
        Rewind();
        StgBeginChanges(g_root);
        ULONG done = 0;
        g_platform_stream->Write(&value, sizeof value, &done);
        StgEndChanges(g_root);
        benchmark::DoNotOptimize(done);
    }
}

void MethodTable_WriteLong(benchmark::State& state) {
    for (auto _ : state) {
        Rewind();
        if (FAILED(g_stream->WriteLong(5))) {
            state.SkipWithError("WriteLong failed");
            break;
        }
    }
}

// IDispatch::Invoke of `member` with `args` (last to first), the result
// cleared after each call.
void InvokeLoop(benchmark::State& state, DISPID member, VARIANT* args, UINT count) {
    DISPPARAMS params{args, nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    for (auto _ : state) {
        Rewind();
        if (FAILED(g_stream->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr))) {
            state.SkipWithError("Invoke failed");
            break;
        }
        VariantClear(&result);
    }
}

void Invoke_WriteLong(benchmark::State& state) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 5;
    InvokeLoop(state, g_write_long, &value, 1);
}

void Raw_ReadLong(benchmark::State& state) {
    for (auto _ : state) {
        Rewind();
        LONG value = 0;
        ULONG done = 0;
        g_platform_stream->Read(&value, sizeof value, &done);
        benchmark::DoNotOptimize(value);
    }
}

void MethodTable_ReadLong(benchmark::State& state) {
    for (auto _ : state) {
        Rewind();
        LONG value = 0;
        g_stream->ReadLong(0, &value);
        benchmark::DoNotOptimize(value);
    }
}

void Invoke_ReadLong(benchmark::State& state) {
    VARIANT fallback;
    VariantInit(&fallback);
    fallback.vt = VT_I4;
    fallback.lVal = 0;
    InvokeLoop(state, g_read_long, &fallback, 1);
}

// The raw calls of WriteString of 100 characters in one group.
void RawWriteString100Loop(benchmark::State& state, IStorage* root, IStream* stream) {
    const std::string text(100, 'x');
    const LONG count = 100;
    for (auto _ : state) {
        Rewind(stream);
        StgBeginChanges(root);
        ULONG done = 0;
        stream->Write(&count, sizeof count, &done);
        stream->Write(text.data(), count, &done);
        if (FAILED(StgEndChanges(root))) {
            state.SkipWithError("the group failed");
            break;
        }
        benchmark::DoNotOptimize(done);
    }
}

void MethodTableWriteString100Loop(benchmark::State& state, ISSStream* object, IStream* stream) {
    for (auto _ : state) {
        Rewind(stream);
        if (FAILED(object->WriteString(g_text))) {
            state.SkipWithError("WriteString failed");
            break;
        }
    }
}

void Raw_WriteString100(benchmark::State& state) { RawWriteString100Loop(state, g_root, g_platform_stream); }

void MethodTable_WriteString100(benchmark::State& state) {
    MethodTableWriteString100Loop(state, g_stream, g_platform_stream);
}

void DiskRaw_WriteString100(benchmark::State& state) {
    RawWriteString100Loop(state, g_disk_root, g_disk_platform_stream);
}

void DiskMethodTable_WriteString100(benchmark::State& state) {
    MethodTableWriteString100Loop(state, g_disk_stream, g_disk_platform_stream);
}

void Invoke_WriteString100(benchmark::State& state) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = g_text;
    InvokeLoop(state, g_write_string, &value, 1);
}

void Raw_ReadString100(benchmark::State& state) {
    std::string text(100, '\0');
    for (auto _ : state) {
        Rewind();
        LONG count = 0;
        ULONG done = 0;
        g_platform_stream->Read(&count, sizeof count, &done);
        g_platform_stream->Read(text.data(), static_cast<ULONG>(count), &done);
        benchmark::DoNotOptimize(text.data());
    }
}

// The raw calls plus the BSTR any ReadString must hand back: allocated,
// the bytes read into it and widened, then freed by the caller.
void RawAndResult_ReadString100(benchmark::State& state) {
    for (auto _ : state) {
        Rewind();
        LONG count = 0;
        ULONG done = 0;
        g_platform_stream->Read(&count, sizeof count, &done);
        BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(count));
        g_platform_stream->Read(text, static_cast<ULONG>(count), &done);
        AnsiToWideInPlace(text, done);
        benchmark::DoNotOptimize(text);
        SysFreeString(text);
    }
}

void MethodTable_ReadString100(benchmark::State& state) {
    for (auto _ : state) {
        Rewind();
        BSTR text = nullptr;
        g_stream->ReadString(nullptr, &text);
        benchmark::DoNotOptimize(text);
        SysFreeString(text);
    }
}

void Invoke_ReadString100(benchmark::State& state) {
    VARIANT fallback;
    VariantInit(&fallback);
    fallback.vt = VT_BSTR;
    fallback.bstrVal = nullptr;
    InvokeLoop(state, g_read_string, &fallback, 1);
}

void Raw_Enum10000(benchmark::State& state) {
    for (auto _ : state) {
        ComPtr<IEnumSTATSTG> elements;
        g_many->EnumElements(0, nullptr, 0, elements.Out());
        elements->Reset();
        int count = 0;
        STATSTG stat;
        while (elements->Next(1, &stat, nullptr) == S_OK) {
            CoTaskMemFree(stat.pwcsName);
            ++count;
        }
        if (count != kManyChildren) {
            state.SkipWithError("the storage does not hold 10,000 children");
            break;
        }
    }
}

void Library_EnumElements10000(benchmark::State& state) {
    for (auto _ : state) {
        VARIANT list;
        VariantInit(&list);
        if (FAILED(g_many_storage->EnumElements(&list))) {
            state.SkipWithError("EnumElements failed");
            break;
        }
        VariantClear(&list);
    }
}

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

// The same two for a read-only open: StgOpenStorage shared for reading,
// and a new SSFile, OpenReadOnly, Root.
void EngineOpenReadOnly_SmallFile(benchmark::State& state) {
    for (auto _ : state) {
        IStorage* root = nullptr;
        if (FAILED(StgOpenStorage(g_small_file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  &root))) {
            state.SkipWithError("StgOpenStorage failed");
            break;
        }
        root->Release();
    }
}

void LibraryOpenReadOnly_SmallFile(benchmark::State& state) {
    OwnedBstr name = OwnedBstr::Copy(g_small_file);
    for (auto _ : state) {
        ComPtr<ISSFile2> file;
        ComPtr<ISSStorage> root;
        if (FAILED(g_file_factory->CreateInstance(nullptr, IID_ISSFile2, file.OutVoid())) ||
            FAILED(file->OpenReadOnly(name.get())) || FAILED(file->get_Root(root.Out()))) {
            state.SkipWithError("opening read-only through the library failed");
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
BENCHMARK(EngineOpenReadOnly_SmallFile);
BENCHMARK(LibraryOpenReadOnly_SmallFile);
BENCHMARK(CreateByClsid_ElementInfo);
BENCHMARK(Raw_WriteLong);
BENCHMARK(MethodTable_WriteLong);
BENCHMARK(Invoke_WriteLong);
BENCHMARK(Raw_ReadLong);
BENCHMARK(MethodTable_ReadLong);
BENCHMARK(Invoke_ReadLong);
BENCHMARK(Raw_WriteString100);
BENCHMARK(MethodTable_WriteString100);
BENCHMARK(Invoke_WriteString100);
BENCHMARK(DiskRaw_WriteString100);
BENCHMARK(DiskMethodTable_WriteString100);
BENCHMARK(Raw_ReadString100);
BENCHMARK(RawAndResult_ReadString100);
BENCHMARK(MethodTable_ReadString100);
BENCHMARK(Invoke_ReadString100);
BENCHMARK(Raw_Enum10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Library_EnumElements10000)->Unit(benchmark::kMillisecond);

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
        Ratio("LibraryOpenReadOnly_SmallFile", "EngineOpenReadOnly_SmallFile", "target: within 1.5x");
        Ratio("CreateByClsid_ElementInfo", "EngineOpen_SmallFile", "(one creation by CLSID, of which Root makes one)");
        Ratio("MethodTable_WriteLong", "Raw_WriteLong", "target: within 1.5x");
        Ratio("Invoke_WriteLong", "Raw_WriteLong", "target: within 4x");
        Ratio("MethodTable_ReadLong", "Raw_ReadLong", "target: within 1.5x");
        Ratio("Invoke_ReadLong", "Raw_ReadLong", "target: within 4x");
        Ratio("MethodTable_WriteString100", "Raw_WriteString100", "target: within 1.5x");
        Ratio("Invoke_WriteString100", "Raw_WriteString100", "target: within 4x");
        Ratio("DiskMethodTable_WriteString100", "DiskRaw_WriteString100", "(on disk: each group flushes)");
        Ratio("MethodTable_ReadString100", "Raw_ReadString100", "target: within 1.5x");
        Ratio("Invoke_ReadString100", "Raw_ReadString100", "target: within 4x");
        Ratio("RawAndResult_ReadString100", "Raw_ReadString100", "(the floor: the raw calls and the BSTR result)");
        Ratio("MethodTable_ReadString100", "RawAndResult_ReadString100", "(the library's own part)");
        Ratio("Library_EnumElements10000", "Raw_Enum10000", "target: within 5x");
    }

private:
    void Ratio(const char* name, const char* floor, const char* target) const {
        const auto a = per_iteration_.find(name);
        const auto b = per_iteration_.find(floor);
        if (a == per_iteration_.end() || b == per_iteration_.end() || b->second <= 0) return;
        std::printf("  %-30s / %-22s %8.2fx  %s\n", name, floor, a->second / b->second, target);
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

// The file of the value and enumeration benchmarks: a stream "value" holding
// a 100-character string, wrapped by g_stream, and a storage "many" with
// 10,000 streams, wrapped by g_many_storage.
// A file `name` with a stream "value" holding a 100-character string, opened
// through an SSStorage over the file's root, as the library's own objects
// hand streams out (so that its writes are groups of changes).
bool MakeValueStream(const std::u16string& name, IStorage** root, ISSStream** object, IStream** stream) {
    constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    if (FAILED(StgCreateDocfile(name.c_str(), kCreate, 0, root))) return false;
    ComPtr<IStream> created;
    if (FAILED((*root)->CreateStream(u"value", kCreate, 0, 0, created.Out()))) return false;
    created.Reset();
    ComPtr<ISSStorage> storage;
    OwnedBstr value = OwnedBstr::Copy(u"value");
    ComPtr<IUnknown> pointer;
    if (FAILED(CoCreateInstance(CLSID_SSStorage, nullptr, CLSCTX_ALL, IID_ISSStorage, storage.OutVoid())) ||
        FAILED(storage->Initialize(*root)) || FAILED(storage->OpenStream(value.get(), object)) ||
        FAILED((*object)->get_StreamPtr(pointer.Out())) ||
        FAILED(pointer->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream))))
        return false;
    return SUCCEEDED((*object)->WriteString(g_text));
}

bool MakeStreamFile(const std::u16string& name) {
    constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    g_text = SysAllocString(std::u16string(100, u'x').c_str());
    if (!MakeValueStream(name, &g_root, &g_stream, &g_platform_stream)) return false;
    if (FAILED(g_root->CreateStorage(u"many", kCreate, 0, 0, &g_many))) return false;
    for (int i = 0; i < kManyChildren; ++i) {
        ComPtr<IStream> child;
        const std::u16string child_name = u"s" + Utf8ToUtf16(std::to_string(i));
        if (FAILED(g_many->CreateStream(child_name.c_str(), kCreate, 0, 0, child.Out()))) return false;
    }
    if (FAILED(CoCreateInstance(CLSID_SSStorage, nullptr, CLSCTX_ALL, IID_ISSStorage,
                                reinterpret_cast<void**>(&g_many_storage))) ||
        FAILED(g_many_storage->Initialize(g_many)))
        return false;
    const std::pair<const char16_t*, DISPID*> members[] = {
        {u"WriteLong", &g_write_long},
        {u"ReadLong", &g_read_long},
        {u"WriteString", &g_write_string},
        {u"ReadString", &g_read_string},
    };
    for (const auto& [member, id] : members) {
        std::u16string text(member);
        LPOLESTR names[] = {text.data()};
        if (FAILED(g_stream->GetIDsOfNames(IID_NULL, names, 1, 0, id))) return false;
    }
    return true;
}

void ReleaseStreamFiles() {
    for (IUnknown* object : std::initializer_list<IUnknown*>{g_stream, g_many_storage, g_platform_stream, g_many,
                                                             g_root, g_disk_stream, g_disk_platform_stream,
                                                             g_disk_root})
        if (object != nullptr) object->Release();
    SysFreeString(g_text);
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
    // The disk rows' file is in the working folder: /tmp may be memory.
    const std::string disk_folder = (std::filesystem::current_path() / "library-bench-disk").string();
    std::filesystem::create_directories(disk_folder);
    if (RegisterLibrary() && MakeSmallFile() && MakeStreamFile(Utf8ToUtf16(std::string(pattern) + "/values.cfb")) &&
        MakeValueStream(Utf8ToUtf16(disk_folder + "/values.cfb"), &g_disk_root, &g_disk_stream,
                        &g_disk_platform_stream) &&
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
    ReleaseStreamFiles();
    delete g_plain;
    CoFreeUnusedLibraries();
    CoUninitialize();
    std::filesystem::remove_all(pattern);
    std::filesystem::remove_all(disk_folder);
    benchmark::Shutdown();
    return status;
}
