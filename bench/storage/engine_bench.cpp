// Inner costs of the compound-file engine, so that a change that slows one of
// them shows. Each benchmark works in a file of its own under a temporary
// folder. Memory-copy baselines run in the same binary for scale.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/storage/storage.h"

namespace {

// Benchmarks declare this before their storages and release those before returning, so the file is
// closed by the time the destructor deletes the folder. std::abort runs no destructors, so a run
// that aborts leaves its folder behind.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tarvix-engine-bench-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // array and not a pointer to a literal.
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Widens byte by byte, which is right only for ASCII. That holds here, because the folder
    // pattern and the names passed in are ASCII.
    std::u16string File(const char* name) const {
        std::string full = path_ + "/" + name;
        return std::u16string(full.begin(), full.end());
    }

private:
    std::string path_;
};

// Zero padding keeps names at ten characters up to 999999: 42 gives "item000042". The buffer also
// holds the largest 32-bit number, since 4 letters, 10 digits and the terminator take 15 of its 16
// bytes.
std::u16string ChildName(unsigned i) {
    char text[16];
    std::snprintf(text, sizeof text, "item%06u", i);
    return std::u16string(text, text + std::strlen(text));
}

// STGM_CREATE replaces an element that already has the name, so a benchmark can create the same
// file again in each iteration. Child elements need STGM_SHARE_EXCLUSIVE in structured storage, so
// one constant serves files, storages and streams.
constexpr DWORD kCreate = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
constexpr DWORD kOpen = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The caller owns the returned reference and must release it. A failure aborts, so no time is
// reported for a file that was not made.
IStorage* CreateFile(const std::u16string& path) {
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(path.c_str(), kCreate, 0, &root))) std::abort();
    return root;
}

// Writes all bytes in one call and releases the stream at once, so the element can be opened again
// or destroyed afterwards. The size must fit a ULONG; the largest caller passes 64 MiB.
void WriteStream(IStorage* storage, const std::u16string& name, const std::vector<char>& bytes) {
    IStream* stream = nullptr;
    if (FAILED(storage->CreateStream(name.c_str(), kCreate, 0, 0, &stream))) std::abort();
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    stream->Release();
}

void BM_OpenSmallFile(benchmark::State& state) {
    TempFolder folder;
    const auto path = folder.File("small.cfb");
    IStorage* root = CreateFile(path);
    for (unsigned i = 0; i < 100; ++i) WriteStream(root, ChildName(i), std::vector<char>(1000, 'x'));
    // The file was created for exclusive use, so it has to be closed before the loop can open it.
    root->Release();
    for (auto _ : state) {
        IStorage* opened = nullptr;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, kOpen, nullptr, 0, &opened))) std::abort();
        opened->Release();
    }
}
BENCHMARK(BM_OpenSmallFile);

// Opening a 64 MiB file and reading 16 bytes from its middle: for reading
// (arg 0: tables read as the chain needs them) and for writing (arg 1:
// every chain checked at open).
void BM_OpenLargeFileAndReadOnce(benchmark::State& state) {
    TempFolder folder;
    const auto path = folder.File("large.cfb");
    IStorage* root = CreateFile(path);
    WriteStream(root, u"Big", std::vector<char>(64 << 20, 'x'));
    root->Release();
    // Only the mode of the root changes with the argument. The stream below is opened for reading
    // in both rows, so the difference between them comes from opening and closing the file.
    const DWORD mode = state.range(0) == 0 ? STGM_READ | STGM_SHARE_DENY_WRITE : kOpen;
    for (auto _ : state) {
        IStorage* opened = nullptr;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, &opened))) std::abort();
        IStream* stream = nullptr;
        if (FAILED(opened->OpenStream(u"Big", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) std::abort();
        LARGE_INTEGER middle{};
        // 32 << 20 is 33,554,432, half of the stream's 67,108,864 bytes.
        middle.QuadPart = 32 << 20;
        stream->Seek(middle, STREAM_SEEK_SET, nullptr);
        char bytes[16];
        ULONG read = 0;
        stream->Read(bytes, sizeof bytes, &read);
        // Makes the bytes count as used, so the compiler cannot treat the result of the read as
        // dead.
        benchmark::DoNotOptimize(bytes);
        stream->Release();
        opened->Release();
    }
}
BENCHMARK(BM_OpenLargeFileAndReadOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The file and the wide storage stay open throughout, so an iteration costs one lookup by name
// plus the open and release of the child, not the opening of a file. Formatting the random name is
// timed as well.
void BM_LookupAmong100000Children(benchmark::State& state) {
    TempFolder folder;
    const auto path = folder.File("wide.cfb");
    IStorage* root = CreateFile(path);
    IStorage* wide = nullptr;
    root->CreateStorage(u"wide", kCreate, 0, 0, &wide);
    for (unsigned i = 0; i < 100000; ++i) {
        IStorage* child = nullptr;
        if (FAILED(wide->CreateStorage(ChildName(i).c_str(), kCreate, 0, 0, &child))) std::abort();
        child->Release();
    }
    // The fixed seed gives the same sequence of names in each run, which keeps runs comparable.
    std::mt19937 rng(1);
    for (auto _ : state) {
        IStorage* child = nullptr;
        if (FAILED(wide->OpenStorage(ChildName(rng() % 100000).c_str(), nullptr, kOpen, nullptr, 0, &child)))
            std::abort();
        // Children are opened exclusively, so this one must be released before the generator can
        // draw its name again.
        child->Release();
    }
    wide->Release();
    root->Release();
}
BENCHMARK(BM_LookupAmong100000Children)->Unit(benchmark::kMicrosecond);

// Creating the file and releasing it are inside the timed loop, so the figure covers whatever work
// the engine puts off until close.
void BM_SequentialWrite(benchmark::State& state) {
    TempFolder folder;
    const std::vector<char> chunk(state.range(0), 'w');
    for (auto _ : state) {
        IStorage* root = CreateFile(folder.File("seq.cfb"));
        IStream* stream = nullptr;
        root->CreateStream(u"data", kCreate, 0, 0, &stream);
        // Both rows write the same 16 MiB: 4,096 calls of 4,096 bytes, or 16 calls of 1 MiB. The
        // total is exact only for chunk sizes that divide 16 MiB.
        for (int i = 0; i < (16 << 20) / state.range(0); ++i) stream->Write(chunk.data(), chunk.size(), nullptr);
        stream->Release();
        root->Release();
    }
    state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_SequentialWrite)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_SequentialRead(benchmark::State& state) {
    TempFolder folder;
    const auto path = folder.File("read.cfb");
    IStorage* root = CreateFile(path);
    WriteStream(root, u"data", std::vector<char>(16 << 20, 'r'));
    IStream* stream = nullptr;
    root->OpenStream(u"data", nullptr, kOpen, 0, &stream);
    std::vector<char> buffer(state.range(0));
    for (auto _ : state) {
        // The previous iteration left the position at the end of the stream; without the rewind,
        // later iterations would read nothing.
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        ULONG read = 0;
        // A read shorter than the buffer ends the loop. 16 MiB is a multiple of both buffer sizes,
        // so the last full read is followed by one that returns 0 bytes: 4,097 calls for
        // 4,096-byte buffers and 17 for 1 MiB.
        do stream->Read(buffer.data(), buffer.size(), &read);
        while (read == buffer.size());
    }
    state.SetBytesProcessed(state.iterations() * (16 << 20));
    stream->Release();
    root->Release();
}
BENCHMARK(BM_SequentialRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_MemcpyBaseline(benchmark::State& state) {
    // Both vectors are filled here, so their pages are already touched when timing starts. The
    // size equals that of the sequential benchmarks, so the bytes per second compare directly.
    std::vector<char> source(16 << 20, 'm'), target(16 << 20);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * (16 << 20));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

void BM_RandomRead16(benchmark::State& state) {
    TempFolder folder;
    IStorage* root = CreateFile(folder.File("random.cfb"));
    WriteStream(root, u"data", std::vector<char>(64 << 20, 'q'));
    IStream* stream = nullptr;
    root->OpenStream(u"data", nullptr, kOpen, 0, &stream);
    std::mt19937_64 rng(2);
    char slice[16];
    for (auto _ : state) {
        LARGE_INTEGER at{};
        // The remainder keeps the whole slice inside the stream: the largest offset is 67,108,847,
        // whose slice ends at byte 67,108,862. Offsets are not aligned, so a slice may cross a
        // sector boundary.
        at.QuadPart = static_cast<LONGLONG>(rng() % ((64 << 20) - 16));
        stream->Seek(at, STREAM_SEEK_SET, nullptr);
        stream->Read(slice, sizeof slice, nullptr);
    }
    stream->Release();
    root->Release();
}
BENCHMARK(BM_RandomRead16);

void BM_RandomWrite512(benchmark::State& state) {
    TempFolder folder;
    IStorage* root = CreateFile(folder.File("rewrite.cfb"));
    WriteStream(root, u"data", std::vector<char>(16 << 20, 'z'));
    IStream* stream = nullptr;
    root->OpenStream(u"data", nullptr, kOpen, 0, &stream);
    std::mt19937_64 rng(3);
    const std::vector<char> block(512, 'y');
    for (auto _ : state) {
        LARGE_INTEGER at{};
        // The largest offset is 16,776,703, so a block ends before the stream's 16,777,216 bytes
        // do and the stream never grows. Most offsets are not multiples of 512, so a block usually
        // touches two 512-byte ranges.
        at.QuadPart = static_cast<LONGLONG>(rng() % ((16 << 20) - 512));
        stream->Seek(at, STREAM_SEEK_SET, nullptr);
        stream->Write(block.data(), block.size(), nullptr);
    }
    stream->Release();
    root->Release();
}
BENCHMARK(BM_RandomWrite512)->Unit(benchmark::kMicrosecond);

void BM_CreateAndDestroySmallStreams(benchmark::State& state) {
    TempFolder folder;
    IStorage* root = CreateFile(folder.File("churn.cfb"));
    const std::vector<char> bytes(300, 'c');
    for (auto _ : state) {
        for (unsigned i = 0; i < 1000; ++i) WriteStream(root, ChildName(i), bytes);
        // Destroying all that was just created leaves the root empty, so the next iteration starts
        // with the same set of elements. WriteStream has already released each stream by then.
        for (unsigned i = 0; i < 1000; ++i) root->DestroyElement(ChildName(i).c_str());
    }
    // One item is a stream created, written with 300 bytes and later destroyed.
    state.SetItemsProcessed(state.iterations() * 1000);
    root->Release();
}
BENCHMARK(BM_CreateAndDestroySmallStreams)->Unit(benchmark::kMillisecond);

void BM_Commit(benchmark::State& state) {
    TempFolder folder;
    IStorage* root = CreateFile(folder.File("commit.cfb"));
    IStream* stream = nullptr;
    root->CreateStream(u"data", kCreate, 0, 0, &stream);
    for (auto _ : state) {
        // Nothing rewinds the stream, so each iteration appends a byte and every commit has a
        // change to save. The stream ends as long as the number of iterations.
        stream->Write("x", 1, nullptr);
        root->Commit(STGC_DEFAULT);
    }
    stream->Release();
    root->Release();
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMicrosecond);

// 100 writes of 64 bytes to a stream as 100 calls (arg 0: each one written
// and synced on its own) or as one group of changes (arg 1: one flush, one
// sync at its end).
void BM_HundredSmallWrites(benchmark::State& state) {
    TempFolder folder;
    IStorage* root = CreateFile(folder.File("small-writes.cfb"));
    IStream* stream = nullptr;
    root->CreateStream(u"data", kCreate, 0, 0, &stream);
    const std::vector<char> bytes(64, 'w');
    const bool grouped = state.range(0) == 1;
    for (auto _ : state) {
        // Begin and end must pair up within one iteration; the ungrouped row skips both and
        // otherwise runs the same code.
        if (grouped && FAILED(StgBeginChanges(root))) std::abort();
        for (int i = 0; i < 100; ++i) stream->Write(bytes.data(), 64, nullptr);
        if (grouped && FAILED(StgEndChanges(root))) std::abort();
        // Going back to the start makes later iterations rewrite the same 6,400 bytes. Only the
        // first pass extends the stream.
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    // Counting single writes, not groups, lets the two rows be compared per write.
    state.SetItemsProcessed(state.iterations() * 100);
    stream->Release();
    root->Release();
}
BENCHMARK(BM_HundredSmallWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A group of one 64-byte write, begun and abandoned (arg 1: ended instead),
// in a file of range(0) streams: what a begin and an abandon cost must not
// grow with the file.
void BM_OneWriteGroup(benchmark::State& state) {
    TempFolder folder;
    IStorage* root = CreateFile(folder.File("entries.cfb"));
    const auto entries = static_cast<unsigned>(state.range(0));
    // Built in groups of 10,000 calls: one flush for each.
    for (unsigned first = 0; first < entries; first += 10000) {
        if (FAILED(StgBeginChanges(root))) std::abort();
        // The second bound closes a group after 10,000 streams and the first stops at the total:
        // 1,000 entries take one group, 1,000,000 take 100.
        for (unsigned i = first; i < entries && i < first + 10000; ++i) {
            IStream* child = nullptr;
            if (FAILED(root->CreateStream(ChildName(i).c_str(), kCreate, 0, 0, &child))) std::abort();
            child->Release();
        }
        if (FAILED(StgEndChanges(root))) std::abort();
    }
    // Picks the middle name, item000500 of 1,000 or item500000 of 1,000,000. The stream is opened
    // once, outside the loop, so looking it up is not timed.
    IStream* stream = nullptr;
    if (FAILED(root->OpenStream(ChildName(entries / 2).c_str(), nullptr, kOpen, 0, &stream))) std::abort();
    const std::vector<char> bytes(64, 'g');
    const bool ended = state.range(1) == 1;
    for (auto _ : state) {
        if (FAILED(StgBeginChanges(root))) std::abort();
        stream->Write(bytes.data(), 64, nullptr);
        // Abandoning does not close the group: StgEndChanges must still follow, and it then
        // reports E_ABORT. The check below expects exactly that code, or S_OK for a group that was
        // not abandoned.
        if (!ended) StgAbandonChanges(root);
        const HRESULT hr = StgEndChanges(root);
        if (hr != (ended ? S_OK : E_ABORT)) std::abort();
    }
    stream->Release();
    root->Release();
}
BENCHMARK(BM_OneWriteGroup)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond);

// One element of a file of range(0) entries (storages of 1,000 streams
// each): arg 1 = 0 opens the file for reading and stats one stream two
// levels down, arg 1 = 1 opens it for writing and rewrites 100 bytes of that
// stream. What these cost should follow the path and the sectors touched,
// not the entries of the file: compare the 1,000 and 1,000,000 rows.
void BM_OneElementOfManyEntries(benchmark::State& state) {
    TempFolder folder;
    const auto path = folder.File("entries.cfb");
    IStorage* root = CreateFile(path);
    const auto entries = static_cast<unsigned>(state.range(0));
    const std::vector<char> bytes(100, 'e');
    // Each pass adds a storage of 1,000 streams as one group, so the entry count should be a
    // multiple of 1,000. 1,000,000 gives storages item000000 to item000999.
    for (unsigned first = 0; first < entries; first += 1000) {
        if (FAILED(StgBeginChanges(root))) std::abort();
        IStorage* storage = nullptr;
        if (FAILED(root->CreateStorage(ChildName(first / 1000).c_str(), kCreate, 0, 0, &storage))) std::abort();
        for (unsigned i = 0; i < 1000; ++i) WriteStream(storage, ChildName(i), bytes);
        storage->Release();
        if (FAILED(StgEndChanges(root))) std::abort();
    }
    root->Release();
    const bool write = state.range(1) == 1;
    // Chooses the middle storage: 1,000 / 2000 is 0, the only one there is, and 1,000,000 / 2000
    // is 500, giving item000500.
    const std::u16string storage_name = ChildName(entries / 2000);
    for (auto _ : state) {
        IStorage* opened = nullptr;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, write ? kOpen : STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                                  0, &opened)))
            std::abort();
        IStorage* storage = nullptr;
        // A child cannot be opened with more access than its parent has, so the child mode follows
        // the mode of the file.
        const DWORD child = write ? kOpen : STGM_READ | STGM_SHARE_EXCLUSIVE;
        if (FAILED(opened->OpenStorage(storage_name.c_str(), nullptr, child, nullptr, 0, &storage))) std::abort();
        IStream* stream = nullptr;
        if (FAILED(storage->OpenStream(ChildName(500).c_str(), nullptr, child, 0, &stream))) std::abort();
        if (write) {
            // A newly opened stream stands at position 0 and holds 100 bytes, so this overwrites
            // its whole content and the file does not grow with the iterations.
            if (FAILED(stream->Write(bytes.data(), 100, nullptr))) std::abort();
        } else {
            STATSTG stat{};
            // STATFLAG_NONAME leaves the name out, so no string is allocated that would have to be
            // freed here.
            if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) std::abort();
        }
        stream->Release();
        storage->Release();
        // Closing the file is part of each iteration, so saving the rewritten bytes is timed with
        // it.
        opened->Release();
    }
}
BENCHMARK(BM_OneElementOfManyEntries)
    ->Args({1000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Defines the global main that runs the benchmarks registered above, so it has to stand outside
// the unnamed namespace.
BENCHMARK_MAIN();
