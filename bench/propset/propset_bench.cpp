// The property-set codec against its floor, in one run, as ratios:
//
//   ReadSetBytes       open every corpus file read-only and read the bytes
//                      of each of its property-set streams (names starting
//                      with \005) through the engine: the floor
//   ReadAndDecodeSets  the same, each stream then decoded
//   DecodeSets         decoding the same bytes, already in memory
//   CopySetBytes       copying the same bytes in memory (memcpy)
//
// Target: decoding every set within 3x of reading the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/base/com_ptr.h"
#include "platform/propset/property_set.h"
#include "platform/storage/storage.h"
#include "platform/text/utf.h"

namespace {

// The names in a path run from the root down, the stream's own name last; a set directly under the
// root has a path of one name.
struct CorpusFile {
    std::u16string path;
    std::vector<std::vector<std::u16string>> streams;  // paths of the property-set streams
};

// Walks a storage depth first, with path as a stack: a name is pushed on arrival and popped before
// the next entry, so path has its old value again on return. A stream \005X inside storage A is
// recorded as {A, \005X}. A storage that cannot be opened or listed adds nothing.
void FindSets(IStorage* storage, std::vector<std::u16string>* path, CorpusFile* file) {
    ComPtr<IEnumSTATSTG> entries;
    if (FAILED(storage->EnumElements(0, nullptr, 0, entries.Out()))) return;
    STATSTG stat{};
    ULONG fetched = 0;
    while (entries->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        path->push_back(stat.pwcsName);
        // The enumerator allocates each name for its caller; push_back has copied it by now, so it
        // can be freed.
        CoTaskMemFree(stat.pwcsName);
        if (stat.type == STGTY_STORAGE) {
            ComPtr<IStorage> child;
            if (SUCCEEDED(storage->OpenStorage(path->back().c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                               nullptr, 0, child.Out())))
                FindSets(child.get(), path, file);
        } else if (stat.type == STGTY_STREAM && path->back()[0] == u'\005') {
            file->streams.push_back(*path);
        }
        path->pop_back();
    }
}

const std::vector<CorpusFile>& Corpus() {
    // Built on the first call only, so the folder walk and the trial opens happen once; main makes
    // that call before any benchmark is timed.
    static const std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> found;
        for (const char* folder : {"/real", "/malformed"}) {
            for (const auto& entry : std::filesystem::directory_iterator(std::string(PROPSET_CORPUS_DIR) + folder)) {
                const std::string ext = entry.path().extension().string();
                if (ext == ".json" || ext == ".md") continue;
                CorpusFile file;
                file.path = Utf8ToUtf16(entry.path().string());
                ComPtr<IStorage> root;
                // A file that does not open as a compound file is left out here, so ReadEverySet
                // can treat a failed open as fatal.
                if (FAILED(StgOpenStorage(file.path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                          root.Out())))
                    continue;
                std::vector<std::u16string> path;
                FindSets(root.get(), &path, &file);
                if (!file.streams.empty()) found.push_back(std::move(file));
            }
        }
        return found;
    }();
    return files;
}

// Reads every set of every corpus file, handing each stream's bytes to `use`.
template <typename Use>
void ReadEverySet(Use&& use) {
    // One buffer serves every stream, so `use` must copy what it wants to keep past its call.
    std::string bytes;
    for (const CorpusFile& file : Corpus()) {
        ComPtr<IStorage> root;
        // Stops the run, since skipping a file would make the floor look cheaper than it is.
        if (FAILED(StgOpenStorage(file.path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  root.Out())))
            std::abort();
        for (const std::vector<std::u16string>& path : file.streams) {
            // Keeps the storages along the path alive until the stream has been read; `at` only
            // borrows the root or the last of these.
            std::vector<ComPtr<IStorage>> storages;
            IStorage* at = root.get();
            // Opens all names but the last: for {A, B, \005X} it opens A, then B inside A, and
            // leaves \005X for OpenStream. A path of one name opens no storage.
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                ComPtr<IStorage> child;
                at->OpenStorage(path[i].c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, child.Out());
                storages.push_back(std::move(child));
                at = storages.back().get();
            }
            ComPtr<IStream> stream;
            if (FAILED(at->OpenStream(path.back().c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out())))
                std::abort();
            STATSTG stat{};
            // STATFLAG_NONAME asks for no name, so there is no string to free; only the size is
            // needed.
            stream->Stat(&stat, STATFLAG_NONAME);
            bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
            ULONG read = 0;
            stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
            use(bytes);
        }
    }
}

std::vector<std::string> SetBytes() {
    std::vector<std::string> all;
    ReadEverySet([&](const std::string& bytes) { all.push_back(bytes); });
    return all;
}

void ReadSetBytes(benchmark::State& state) {
    std::size_t total = 0;
    for (auto _ : state) {
        ReadEverySet([&](const std::string& bytes) {
            total += bytes.size();
            benchmark::DoNotOptimize(bytes.data());
        });
    }
    // Counted after the loop, because SetBytes reads the whole corpus again and would otherwise be
    // timed.
    state.counters["streams"] = static_cast<double>(SetBytes().size());
}

void ReadAndDecodeSets(benchmark::State& state) {
    propset::PropertySet set;
    for (auto _ : state) {
        ReadEverySet([&](const std::string& bytes) {
            // No result of decoding is checked, so whatever the malformed files cost the decoder
            // is part of the time.
            propset::DecodePropertySet(bytes, &set);
            benchmark::DoNotOptimize(set.sections.data());
        });
    }
}

void DecodeSets(benchmark::State& state) {
    const std::vector<std::string> all = SetBytes();
    propset::PropertySet set;
    for (auto _ : state) {
        for (const std::string& bytes : all) {
            propset::DecodePropertySet(bytes, &set);
            benchmark::DoNotOptimize(set.sections.data());
        }
    }
}

void CopySetBytes(benchmark::State& state) {
    const std::vector<std::string> all = SetBytes();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        for (const std::string& bytes : all) {
            std::memcpy(buffer.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
}

BENCHMARK(ReadSetBytes);
BENCHMARK(ReadAndDecodeSets);
BENCHMARK(DecodeSets);
BENCHMARK(CopySetBytes);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregate rows, such as the mean of repetitions, and failed runs are left out. If a
        // benchmark is repeated, its last run wins. The key must equal the name that PrintRatios
        // passes to Ratio.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                per_iteration_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\nRatios (CPU time per iteration):\n");
        Ratio("DecodeSets", "ReadSetBytes", "target: within 3x");
        Ratio("ReadAndDecodeSets", "ReadSetBytes", "(reading and decoding against reading)");
        Ratio("DecodeSets", "CopySetBytes", "(decoding against copying the bytes)");
    }

private:
    // Prints one quotient: 300 ns against a floor of 150 ns gives 2.00x. The line is dropped if
    // either benchmark has no time, for instance because a filter left it out. Both times must be
    // in the same unit.
    void Ratio(const char* name, const char* floor, const char* target) const {
        const auto a = per_iteration_.find(name);
        const auto b = per_iteration_.find(floor);
        if (a == per_iteration_.end() || b == per_iteration_.end() || b->second <= 0) return;
        std::printf("  %-18s / %-13s %8.2fx  %s\n", name, floor, a->second / b->second, target);
    }
    std::map<std::string, double> per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so any argument still left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (Corpus().empty()) {
        std::fprintf(stderr, "propset_bench: no property sets found under %s\n", PROPSET_CORPUS_DIR);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
