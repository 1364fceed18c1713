/*
 * Sets up an open compound file and keeps track of the objects handed out for its elements. Create
 * builds an empty file in memory, then flushes it before the caller gets it, so a file that cannot
 * be written fails there. Node gives out one shared object per directory entry, held in nodes_
 * only weakly, and the object's destructor calls back through Forget to drop the slot.
 */
#include "platform/storage/internal/compound_file.h"

#include "platform/storage/internal/chain_io.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/format.h"

namespace storage {

CompoundFile::CompoundFile(FileSystem& fs, std::unique_ptr<File> file, const std::string& path,
                           std::uint32_t shift, bool writable)
    : fs_(fs),
      file_(std::move(file)),
      path_(path),
      writable_(writable),
      io_(file_.get(), shift),
      fat_(shift),
      dir_(1u << shift),
      mini_(io_, fat_, dir_) {}

HRESULT CompoundFile::Create(FileSystem& fs, std::unique_ptr<File> file, const std::string& path, int version,
                             std::shared_ptr<CompoundFile>* out) {
    // Sectors of 4096 bytes for version 4, of 512 for any other value, which is recorded as
    // version 3.
    const std::uint32_t shift = version == 4 ? 12 : 9;
    std::shared_ptr<CompoundFile> compound(new CompoundFile(fs, std::move(file), path, shift, true));
    Header& h = compound->header_;
    h.major_version = static_cast<std::uint16_t>(version == 4 ? 4 : 3);
    h.sector_shift = static_cast<std::uint16_t>(shift);
    h.first_directory_sector = kEndOfChain;
    h.first_mini_fat_sector = kEndOfChain;
    h.first_difat_sector = kEndOfChain;
    compound->dir_.InitNew();
    compound->fat_.SetDiskState({});  // the disk holds nothing yet
    compound->mini_.InitEmpty();
    if (HRESULT hr = compound->FlushNow(); FAILED(hr)) return hr;
    *out = std::move(compound);
    return S_OK;
}

std::shared_ptr<ElementNode> CompoundFile::Node(std::uint32_t entry) {
    auto it = nodes_.find(entry);
    if (it != nodes_.end()) {
        if (std::shared_ptr<ElementNode> node = it->second.lock()) return node;
    }
    auto node = std::make_shared<ElementNode>(this, entry);
    nodes_[entry] = node;
    return node;
}

bool CompoundFile::IsOpen(std::uint32_t entry) const {
    auto it = nodes_.find(entry);
    return it != nodes_.end() && !it->second.expired();
}

void CompoundFile::Forget(std::uint32_t entry) {
    auto it = nodes_.find(entry);
    // By the time a node's destructor gets here a new node may have taken the slot; that one has
    // not expired and must stay.
    if (it != nodes_.end() && it->second.expired()) nodes_.erase(it);
}

void CompoundFile::FreeStreamData(std::uint32_t entry) {
    DirEntry& e = dir_.Modify(entry);
    // The size tells which table holds the chain, so it is cleared only after the sectors are
    // freed.
    bool mini = e.size < kMiniStreamCutoff;
    SectorRuns runs;
    if (mini) {
        BuildMiniChain(mini_, e.start, CeilDiv(e.size, kMiniSectorSize), &runs);
        ShrinkMiniChain(mini_, e.start, runs, 0);
    } else {
        BuildChain(fat_, writable_, e.start, CeilDiv(e.size, io_.SectorSize()), &runs);
        ShrinkChain(fat_, e.start, runs, 0);
    }
    e.size = 0;
}

ElementNode::~ElementNode() {
    // RollBack and Settle themselves erase the slots of the nodes they revert.
    if (!reverted_) file_->Forget(entry_);
}

}  // namespace storage
