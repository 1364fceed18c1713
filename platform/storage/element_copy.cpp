/*
 * Copies stored elements out through COM interfaces, and moves them between storages inside one
 * compound file. CopyChildren walks the source tree with an explicit stack and passes each stream
 * to CopyStreamData, which transfers it in chunks. MergeChildren only relinks directory entries,
 * so the source storage loses what it gives and no stream data is read.
 */
#include "platform/storage/internal/element_copy.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/name_order.h"
#include "platform/storage/internal/stream_io.h"

namespace storage {
namespace {

constexpr DWORD kChildMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The list ends at a null pointer, and a null list excludes nothing.
bool Excluded(SNB exclude, const std::u16string& name) {
    if (exclude == nullptr) return false;
    for (OLECHAR** p = exclude; *p != nullptr; ++p)
        if (CompareNames(NameView(*p, kMaxNameLength), name) == 0) return true;
    return false;
}

}  // namespace

HRESULT CopyStreamData(CompoundFile& file, std::uint32_t source, IStream* dest) {
    StreamChain chain;
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (HRESULT hr = ReadStream(file.tables(), source, chain, offset, buffer.data(), buffer.size(), &got); FAILED(hr))
            return hr;
        // Zero bytes read marks the end, so an empty stream succeeds without a single Write.
        if (got == 0) return S_OK;
        ULONG written = 0;
        if (HRESULT hr = dest->Write(buffer.data(), static_cast<ULONG>(got), &written); FAILED(hr)) return hr;
        // A short write can come with a success code; carrying on would advance offset past bytes
        // that never arrived.
        if (written < got) return STG_E_MEDIUMFULL;
        offset += got;
    }
}

HRESULT CopyChildren(CompoundFile& file, std::uint32_t source, IStorage* dest, const CopyOptions& options) {
    Directory& dir = file.dir();
    struct Work {
        std::uint32_t source;
        IStorage* dest;  // one reference held
        bool top;
    };
    // Every Work owns one reference, so the caller's dest gets an extra one to balance the Release
    // at the end of its turn.
    dest->AddRef();
    std::vector<Work> pending{{source, dest, true}};
    HRESULT result = S_OK;
    while (!pending.empty()) {
        Work work = pending.back();
        pending.pop_back();
        // After a failure the loop runs on only to release the storages still stacked.
        if (FAILED(result)) {
            work.dest->Release();
            continue;
        }
        std::vector<std::uint32_t> children;
        for (std::uint32_t c = dir.First(work.source); c != kNoStream; c = dir.After(c)) children.push_back(c);
        for (std::uint32_t c : children) {
            const std::u16string name(dir.at(c).name.view());
            // Exclusion applies to direct children only; a deeper element with the same name is
            // still copied.
            if (work.top && Excluded(options.exclude, name)) continue;
            if (dir.at(c).type == kStreamEntry) {
                if (options.skip_streams) continue;
                IStream* stream = nullptr;
                result = work.dest->CreateStream(name.c_str(), kChildMode | STGM_CREATE, 0, 0, &stream);
                if (SUCCEEDED(result)) {
                    result = CopyStreamData(file, c, stream);
                    stream->Release();
                }
            } else {
                // The skipped storage is never pushed, so nothing beneath it is copied either.
                if (options.skip_storages) continue;
                IStorage* sub = nullptr;
                // An existing storage is opened and merged into; only STG_E_FILENOTFOUND leads to
                // creating one, and other failures end the copy.
                result = work.dest->OpenStorage(name.c_str(), nullptr, kChildMode, nullptr, 0, &sub);
                if (result == STG_E_FILENOTFOUND)
                    result = work.dest->CreateStorage(name.c_str(), kChildMode | STGM_CREATE, 0, 0, &sub);
                if (SUCCEEDED(result)) result = sub->SetClass(dir.at(c).clsid);
                if (SUCCEEDED(result)) result = sub->SetStateBits(dir.at(c).state_bits, 0xFFFFFFFF);
                // The reference to sub passes to the stack here; on failure it is dropped at once.
                if (SUCCEEDED(result))
                    pending.push_back({c, sub, false});
                else if (sub != nullptr)
                    sub->Release();
            }
            if (FAILED(result)) break;
        }
        work.dest->Release();
    }
    return result;
}

void MergeChildren(CompoundFile& file, std::uint32_t from, std::uint32_t into) {
    Directory& dir = file.dir();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{from, into}};
    while (!pending.empty()) {
        const auto [source, target] = pending.back();
        pending.pop_back();
        std::vector<std::uint32_t> children;
        // The children are listed first because moving one changes the sibling links that After
        // follows.
        for (std::uint32_t c = dir.First(source); c != kNoStream; c = dir.After(c)) children.push_back(c);
        for (std::uint32_t c : children) {
            const std::uint32_t existing = dir.Find(target, dir.at(c).name.view());
            // Two storages of the same name are merged: the target keeps its entry, takes the
            // class and state bits, and c stays under source while its children are handled later.
            if (existing != kNoStream && dir.at(c).type == kStorageEntry && dir.at(existing).type != kStreamEntry) {
                DirEntry& e = dir.Modify(existing);
                e.clsid = dir.at(c).clsid;
                e.state_bits = dir.at(c).state_bits;
                pending.emplace_back(c, existing);
                continue;
            }
            // In every other clash the incoming entry wins, and the old one must go before Insert
            // so that the name is not there twice.
            if (existing != kNoStream) file.DestroyEntry(existing);
            dir.Remove(c);
            dir.Insert(target, c);
        }
    }
}

}  // namespace storage
