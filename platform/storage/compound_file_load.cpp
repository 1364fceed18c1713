// Opening a compound file: reading and checking its tables, and the whole
// check a reserved file gets later (large_file_policy.h).
#include <algorithm>
#include <span>

#include "platform/storage/internal/chain_claims.h"
#include "platform/storage/internal/chain_io.h"
#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/format.h"
#include "platform/storage/internal/io_error.h"

namespace storage {

HRESULT CompoundFile::Open(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, bool writable,
                           std::uint64_t check_whole_up_to, std::shared_ptr<CompoundFile>* out,
                           std::string* error) {
    std::uint64_t size = 0;
    if (int err = file->Size(&size)) return HresultFromErrno(err, IoOperation::kRead);
    std::uint8_t bytes[kHeaderSize];
    std::size_t done = 0;
    if (int err = file->ReadAt(0, bytes, kHeaderSize, &done)) return HresultFromErrno(err, IoOperation::kRead);
    // Shorter than a header: not a compound file, whatever its first bytes.
    if (done < kHeaderSize || !HasSignature(bytes, done)) return STG_E_FILEALREADYEXISTS;
    Header header;
    if (HRESULT hr = ParseHeader(bytes, &header); FAILED(hr)) {
        *error = "header: signature, byte order, version or sector shift is not the format's";
        return hr;
    }
    std::shared_ptr<CompoundFile> compound(
        new CompoundFile(fs, std::move(file), path, header.sector_shift, writable));
    compound->header_ = header;
    if (HRESULT hr = compound->Load(check_whole_up_to, error); FAILED(hr)) return hr;
    *out = std::move(compound);
    return S_OK;
}

HRESULT CompoundFile::Load(std::uint64_t check_whole_up_to, std::string* error) {
    std::uint64_t size = 0;
    if (int err = file_->Size(&size)) return HresultFromErrno(err, IoOperation::kRead);
    io_.SetKnownEnd(size);
    const std::uint32_t ss = io_.SectorSize();
    const std::uint64_t file_sectors = size <= ss ? 0 : CeilDiv(size - ss, ss);
    file_sectors_ = file_sectors;
    const std::uint64_t fat_reach = std::uint64_t{header_.fat_sectors} * (ss / 4);
    const bool whole = CheckWholeAtOpen(writable_, file_sectors, fat_reach, check_whole_up_to);
    if (HRESULT hr = fat_.Load(header_, io_, file_sectors, whole, error); FAILED(hr)) return hr;
    std::vector<bool> claimed(file_sectors);
    if (!writable_) {
        mini_.LoadLater(header_.first_mini_fat_sector, file_sectors);
        HRESULT hr = LoadDirectory(claimed, error);
        dir_.ForgetUndo();
        return hr;
    }

    for (const auto* list : {&fat_.fat_locations(), &fat_.difat_locations()})
        for (std::uint32_t s : *list) claimed[s] = true;
    if (HRESULT hr = LoadDirectory(claimed, error); FAILED(hr)) return hr;
    return LoadForWriting(whole, claimed, error);
}

HRESULT CompoundFile::BecomeWritable(std::string* error) {
    std::vector<bool> claimed(static_cast<std::size_t>(file_sectors_));
    writable_ = true;
    if (HRESULT hr = LoadForWriting(false, claimed, error); FAILED(hr)) {
        writable_ = false;
        return hr;
    }
    // Chains cached while only reading lack what a change needs.
    for (auto& [entry, weak] : nodes_)
        if (std::shared_ptr<ElementNode> node = weak.lock()) node->chain().valid = false;
    return S_OK;
}

HRESULT CompoundFile::LoadForWriting(bool whole, std::vector<bool>& claimed, std::string* error) {
    const std::uint64_t file_sectors = file_sectors_;
    std::vector<std::uint32_t> mini_fat_locations;
    if (header_.first_mini_fat_sector <= kMaxRegularSector) {
        if (HRESULT hr = WalkOpenChain(fat_, header_.first_mini_fat_sector, file_sectors, claimed,
                                       &mini_fat_locations, "mini FAT chain", error);
            FAILED(hr))
            return hr;
        if (!mini_fat_locations.empty()) EndChain(mini_fat_locations.back());
    }

    // Corrections made here (like those of Parse) are marked changed and
    // reach the disk with the first flush; a file only read is never written.
    const DirEntry& root = dir_.at(0);
    if (root.size == 0 && root.start != kEndOfChain) dir_.Modify(0).start = kEndOfChain;
    if (HRESULT hr = mini_.Load(std::move(mini_fat_locations), file_sectors, true, error); FAILED(hr)) return hr;
    if (root.size > 0) EndChain(mini_.chain().At(mini_.chain().Count() - 1));
    const std::uint64_t mini_count = mini_.Limit();
    auto mini_next = [this](std::uint32_t s) { return mini_.Get(s); };
    std::vector<bool> mini_claimed(static_cast<std::size_t>(mini_.TableSize()));
    bool mini_broken = false;
    for (std::uint32_t i = 1; i < dir_.Count(); ++i) {
        const DirEntry& e = dir_.at(i);
        if (e.type != kStreamEntry) continue;
        if (e.size == 0) {
            if (e.start != kEndOfChain) dir_.Modify(i).start = kEndOfChain;
            continue;
        }
        std::uint32_t last;
        if (e.size >= kMiniStreamCutoff) continue;
        switch (ClaimStreamChain(e.start, CeilDiv(e.size, kMiniSectorSize), mini_count, mini_next, mini_claimed,
                                 &last)) {
            case ChainClaim::kClaimed:
                if (mini_.Get(last) != kEndOfChain) mini_.Set(last, kEndOfChain);
                break;
            case ChainClaim::kBroken:
                mini_broken = true;
                break;
            case ChainClaim::kShared:
                *error = "mini FAT: a sector is claimed twice (two chains share a sector)";
                return STG_E_DOCFILECORRUPT;
        }
    }
    // A stream whose chain is broken stays as it is, unreadable, and so does
    // every sector it may hold: where its chain would have gone is unknown.
    // No mini sector of the mini stream is reused then (KeepExisting), and no
    // regular sector when a regular chain is broken (the file is reserved,
    // as a large file whose check failed); no mini FAT entry is freed.
    if (mini_broken) mini_claimed.assign(mini_claimed.size(), true);
    bool reserve = !whole;
    if (whole) {
        const std::uint64_t fat_limit = std::min<std::uint64_t>(fat_.Size(), file_sectors);
        std::vector<std::uint32_t> broken;
        if (HRESULT hr = ClaimDataChains(file_sectors, fat_limit, claimed, &broken, error); FAILED(hr)) return hr;
        reserve = !broken.empty();
        whole_check_failed_ = reserve;
    }
    if (reserve)
        fat_.ReserveFile();
    else
        fat_.SetDiskState(claimed);
    mini_.FreeUnclaimed(mini_count, mini_claimed);
    if (mini_broken) mini_.KeepExisting();
    // What the load corrected is the state changes start from.
    fat_.ForgetUndo();
    dir_.ForgetUndo();
    mini_.ForgetUndo();
    return S_OK;
}

HRESULT CompoundFile::ClaimDataChains(std::uint64_t sectors, std::uint64_t limit, std::vector<bool>& claimed,
                                      std::vector<std::uint32_t>* broken, std::string* error) {
    return storage::ClaimDataChains(fat_, dir_, io_.SectorSize(), sectors, limit, claimed,
                                    [this](std::uint32_t last) { EndChain(last); }, broken, error);
}

void CompoundFile::BeforeWriting(std::uint64_t sectors) {
    // Both steps below only while the FAT in memory is the one the last
    // header points at (no entry changed since the last flush, inside a
    // group too): every chain on disk is then the chain of an entry in
    // memory, since a destroyed element keeps its entry and its data until
    // the flush that frees them, and the directory and mini FAT still lie
    // where the header says.
    if (fat_.Dirty()) return;
    // A stream destroyed or replaced and not yet freed (inside a group)
    // tells what the change is about to write again.
    std::uint64_t coming = sectors;
    for (std::uint32_t entry : destroyed_) {
        const DirEntry& e = dir_.at(entry);
        if (e.type == kStreamEntry && e.size >= kMiniStreamCutoff) coming += CeilDiv(e.size, io_.SectorSize());
    }
    // Inside a group nothing is flushed before its end, so the sectors the
    // last flush freed would wait for that end to become free: before a
    // group's first data, when it is large, a sync makes them reusable by it
    // (a sync that fails leaves them taken).
    if (group_depth_ > 0 && coming >= kLargeChange && fat_.AwaitingSync()) SyncFile();
    if (fat_.Reserved() == 0 || whole_check_failed_) return;
    if (!WholeCheckDue(file_sectors_, fat_.HandedOut(), coming)) return;
    std::string error;
    std::vector<bool> claimed;
    HRESULT hr = fat_.ReadAll();
    if (SUCCEEDED(hr)) {
        claimed.assign(static_cast<std::size_t>(fat_.Size()), false);
        const std::vector<std::uint32_t>* tables[] = {&fat_.fat_locations(), &fat_.difat_locations(),
                                                       &dir_locations_, &mini_.locations()};
        for (const std::vector<std::uint32_t>* list : tables)
            for (std::uint32_t s : *list) claimed[s] = true;
        std::vector<std::uint32_t> broken;
        hr = ClaimDataChains(fat_.Size(), fat_.Size(), claimed, &broken, &error);
        if (SUCCEEDED(hr) && !broken.empty()) hr = STG_E_DOCFILECORRUPT;
    }
    // A read fault or a broken chain: the file stays as it is, reserved.
    if (FAILED(hr)) {
        whole_check_failed_ = true;
        return;
    }
    fat_.SetDiskState(claimed);
}

void CompoundFile::EndChain(std::uint32_t last) {
    if (writable_ && fat_.Get(last) != kEndOfChain) fat_.Set(last, kEndOfChain);
}

HRESULT CompoundFile::LoadDirectory(std::vector<bool>& claimed, std::string* error) {
    if (HRESULT hr = WalkOpenChain(fat_, header_.first_directory_sector, file_sectors_, claimed, &dir_locations_,
                                   "directory chain", error);
        FAILED(hr))
        return hr;
    if (dir_locations_.empty()) {
        *error = "directory chain: the directory is empty";
        return STG_E_DOCFILECORRUPT;
    }
    EndChain(dir_locations_.back());
    auto read = [this](std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
        return io_.ReadSectorList(std::span<const std::uint32_t>(dir_locations_).subspan(first, count), out);
    };
    return dir_.Parse(static_cast<std::uint32_t>(dir_locations_.size()), read, version4(), error);
}

}  // namespace storage
