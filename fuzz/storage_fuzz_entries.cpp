/*
 * Puts each input into a scratch file and exercises the compound-file engine on it through the
 * storage interfaces. One entry point opens the file for reading and walks its tree; the other
 * edits it with choices derived from the input, commits, lets go of it and walks the reopened
 * result. Failure codes pass through one filter that accepts storage codes and out of memory, and
 * any other broken promise travels up as a sentence, with an empty string for success. Both entry
 * points share one scratch path, so they must not run at the same time in one process.
 */
#include "fuzz/storage_fuzz_entries.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/base/com_ptr.h"
#include "platform/storage/check.h"
#include "platform/storage/storage.h"

namespace fuzzing {

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_DENY_WRITE;
// Elements below the root are opened with exclusive sharing, as the structured storage interface
// demands; only the root can be opened with deny-write.
constexpr DWORD kChildRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The scratch file every input is written to, in a folder of this process.
const std::string& ScratchFile() {
    // The initializer runs once per process, so all inputs reuse one folder and one exit handler.
    static const std::string file = [] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        // mkdtemp replaces the six X in place, so it needs a writable string.
        std::string pattern = (base / "storage-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        // Static, since the handler given to atexit can capture nothing. It is constructed before
        // the handler is registered and is therefore destroyed after the handler has run.
        static const std::string folder = pattern;
        std::atexit([] {
            // The error_code overload reports a failed removal here instead of throwing during
            // exit.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return pattern + "/input.cfb";
    }();
    return file;
}

void WriteScratch(const std::uint8_t* data, std::size_t size) {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// A failure on a bad file must be a storage code (or out of memory).
std::string CheckCode(HRESULT hr, const char* call) {
    if (SUCCEEDED(hr) || HRESULT_FACILITY(hr) == FACILITY_STORAGE || hr == E_OUTOFMEMORY) return {};
    return std::string(call) + " failed with " + Hex(hr) + ", not a storage code";
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Reads a stream to its end; *size receives the bytes read.
HRESULT ReadAll(IStream* stream, std::uint64_t* size, std::string* content) {
    *size = 0;
    char buf[4096];
    // A short read does not end the loop; only a successful read of zero bytes does.
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(buf, sizeof buf, &got);
        if (FAILED(hr)) return hr;
        // Checked before the append, which would otherwise read past the buffer on a wrong count.
        if (got > sizeof buf) return E_UNEXPECTED;
        if (content) content->append(buf, got);
        *size += got;
        if (got == 0) return S_OK;
    }
}

// One budget is passed by reference through the whole recursion, so it bounds the tree in total
// and not each storage. Running out ends the walk without a finding. The Next call that finds the
// end of a storage uses up one unit as well.
struct WalkBudget {
    int elements = 20000;
};

// Walks a storage: every element is listed, opened and (streams) read to
// the end, which must give the size the listing gave.
std::string Walk(IStorage* storage, int depth, WalkBudget& budget) {
    ComPtr<IEnumSTATSTG> items;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, items.Out());
    if (FAILED(hr)) return CheckCode(hr, "EnumElements");
    for (;;) {
        if (--budget.elements < 0) return {};
        STATSTG stat{};
        ULONG fetched = 0;
        hr = items->Next(1, &stat, &fetched);
        if (FAILED(hr)) return CheckCode(hr, "IEnumSTATSTG::Next");
        if (hr == S_FALSE || fetched == 0) return {};
        if (!stat.pwcsName) return "an enumerated element has no name";
        // The caller owns the enumerated name. It can go at once, as the element is opened by its
        // entry number.
        CoTaskMemFree(stat.pwcsName);
        // By entry: the element listed, even where a sibling has its name.
        if (stat.type == STGTY_STORAGE) {
            // The root has depth 0: a storage listed at depth 256 is still opened, one listed at
            // 257 is reported.
            if (depth > 256) return "the tree is deeper than the directory could hold";
            ComPtr<IStorage> sub;
            hr = StgOpenEntry(storage, stat.reserved, kChildRead, IID_IStorage, reinterpret_cast<void**>(sub.Out()));
            if (FAILED(hr)) {
                if (std::string bad = CheckCode(hr, "OpenStorage"); !bad.empty()) return bad;
                // An accepted failure gives up this element alone; its siblings are still walked.
                continue;
            }
            if (std::string bad = Walk(sub.get(), depth + 1, budget); !bad.empty()) return bad;
        } else if (stat.type == STGTY_STREAM) {
            ComPtr<IStream> stream;
            hr = StgOpenEntry(storage, stat.reserved, kChildRead, IID_IStream, reinterpret_cast<void**>(stream.Out()));
            if (FAILED(hr)) {
                if (std::string bad = CheckCode(hr, "OpenStream"); !bad.empty()) return bad;
                continue;
            }
            std::uint64_t read = 0;
            hr = ReadAll(stream.get(), &read, nullptr);
            if (FAILED(hr)) {
                if (std::string bad = CheckCode(hr, "IStream::Read"); !bad.empty()) return bad;
                continue;
            }
            // Reached only after a read without failure, so a damaged stream that fails with a
            // storage code is not held to its listed size.
            if (read != stat.cbSize.QuadPart)
                return "a stream listed with " + std::to_string(stat.cbSize.QuadPart) + " bytes read " + std::to_string(read);
        } else {
            return "an element of type " + std::to_string(stat.type) + " was enumerated";
        }
    }
}

// Advances the state by a fixed step and returns a scrambled copy, so the sequence depends on the
// starting state alone.
std::uint64_t Mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The seed is taken by value: making a payload does not advance the caller's state.
std::string Payload(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(Mix(seed));
    return out;
}

}  // namespace

std::string OpenAndWalk(const std::uint8_t* data, std::size_t size) {
    WriteScratch(data, size);
    const std::u16string name = Wide(ScratchFile());
    {
        // The root lives in this inner block so that it is released before the strict check reads
        // the file.
        ComPtr<IStorage> root;
        const HRESULT hr = StgOpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, root.Out());
        if (FAILED(hr)) {
            if (std::string bad = CheckCode(hr, "StgOpenStorage"); !bad.empty()) return bad;
        } else {
            WalkBudget budget;
            if (std::string bad = Walk(root.get(), 0, budget); !bad.empty()) return bad;
        }
    }
    // Runs for files that were refused above too. Its result is not looked at; the call only has
    // to return.
    storage::CheckCompoundFile(ScratchFile());
    return {};
}

std::string OpenModifyReopen(const std::uint8_t* data, std::size_t size) {
    WriteScratch(data, size);
    const std::u16string name = Wide(ScratchFile());
    std::uint64_t seed = 1469598103934665603ull;
    // Folds every byte into the seed, so that a replayed input makes the same choices.
    for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;

    // Split in two because F is a hex digit: in one literal the escape would read on as \x01F.
    const std::u16string fresh = u"\x01" u"FuzzNew";
    std::string written;
    bool fresh_complete = false;
    {
        // This block releases the root and everything opened below it before the file is opened
        // again; the exclusive mode would otherwise stand in the way.
        ComPtr<IStorage> root;
        HRESULT hr = StgOpenStorage(name.c_str(), nullptr, kReadWrite, nullptr, 0, root.Out());
        if (FAILED(hr)) return CheckCode(hr, "StgOpenStorage");

        // Names are copied out and the enumerator released before the first change, so no edit
        // happens under a running enumeration. At most 64 are kept.
        std::vector<std::pair<std::u16string, DWORD>> names;
        {
            ComPtr<IEnumSTATSTG> items;
            if (SUCCEEDED(root->EnumElements(0, nullptr, 0, items.Out()))) {
                STATSTG stat{};
                ULONG fetched = 0;
                while (names.size() < 64 && items->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
                    if (stat.pwcsName) names.emplace_back(stat.pwcsName, stat.type);
                    CoTaskMemFree(stat.pwcsName);
                }
            }
        }

        // Add a stream, of a size on either side of the mini-stream cutoff.
        const std::size_t sizes[] = {0, 100, 4095, 4096, 5000, 20000};
        {
            ComPtr<IStream> stream;
            if (SUCCEEDED(root->CreateStream(fresh.c_str(), kReadWrite, 0, 0, stream.Out()))) {
                written = Payload(sizes[Mix(seed) % 6], seed);
                ULONG done = 0;
                hr = stream->Write(written.data(), static_cast<ULONG>(written.size()), &done);
                // A failed or short write leaves this false, and the content is then not compared
                // after reopening.
                fresh_complete = SUCCEEDED(hr) && done == written.size();
                if (std::string bad = CheckCode(hr, "IStream::Write"); !bad.empty()) return bad;
            }
        }
        if (!names.empty()) {
            // Rename one element, destroy another, rewrite a stream.
            const auto& renamed = names[Mix(seed) % names.size()];
            if (std::string bad = CheckCode(root->RenameElement(renamed.first.c_str(), u"FuzzRenamed"), "RenameElement");
                !bad.empty())
                return bad;
            const auto& destroyed = names[Mix(seed) % names.size()];
            // Compares places in the list, not names: the same pick twice skips the destroy, while
            // two elements with equal names still count as different.
            if (&destroyed != &renamed) {
                if (std::string bad = CheckCode(root->DestroyElement(destroyed.first.c_str()), "DestroyElement"); !bad.empty())
                    return bad;
            }
            for (const auto& [element, type] : names) {
                // The bindings refer to the pairs in the list, which makes the address comparison
                // work; a loop by value would compare copies.
                if (type != STGTY_STREAM || &element == &renamed.first || &element == &destroyed.first) continue;
                ComPtr<IStream> stream;
                if (FAILED(root->OpenStream(element.c_str(), nullptr, kReadWrite, 0, stream.Out()))) break;
                ULARGE_INTEGER new_size;
                // Size and position are drawn apart, each up to 8999, so the write may start past
                // the end: size 100 and position 8000 put the 1000 bytes at 8000 to 8999.
                new_size.QuadPart = Mix(seed) % 9000;
                if (std::string bad = CheckCode(stream->SetSize(new_size), "IStream::SetSize"); !bad.empty()) return bad;
                LARGE_INTEGER at;
                at.QuadPart = static_cast<LONGLONG>(Mix(seed) % 9000);
                stream->Seek(at, STREAM_SEEK_SET, nullptr);
                const std::string more = Payload(1000, seed);
                ULONG done = 0;
                if (std::string bad = CheckCode(stream->Write(more.data(), 1000, &done), "IStream::Write"); !bad.empty())
                    return bad;
                // One stream is rewritten at most; a failed open ends the loop as well.
                break;
            }
        }
        // Copy the new stream into a new storage.
        {
            ComPtr<IStorage> folder;
            if (SUCCEEDED(root->CreateStorage(u"FuzzDir", kReadWrite, 0, 0, folder.Out()))) {
                if (std::string bad = CheckCode(root->MoveElementTo(fresh.c_str(), folder.get(), u"Copy", STGMOVE_COPY),
                                                "MoveElementTo");
                    !bad.empty())
                    return bad;
            }
        }
        if (std::string bad = CheckCode(root->Commit(STGC_DEFAULT), "Commit"); !bad.empty()) return bad;
    }

    ComPtr<IStorage> root;
    const HRESULT hr = StgOpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, root.Out());
    // Any failure is a finding here, storage codes included, since this file had opened for
    // writing and its commit passed the filter.
    if (FAILED(hr)) return "the changed file no longer opens: " + Hex(hr);
    if (fresh_complete) {
        ComPtr<IStream> stream;
        if (FAILED(root->OpenStream(fresh.c_str(), nullptr, kChildRead, 0, stream.Out())))
            return "the added stream is gone after reopening";
        std::string content;
        std::uint64_t read = 0;
        if (FAILED(ReadAll(stream.get(), &read, &content)) || content != written)
            return "the added stream reads other bytes after reopening";
    }
    WalkBudget budget;
    return Walk(root.get(), 0, budget);
}

}  // namespace fuzzing
