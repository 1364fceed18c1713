// Scopes and groups of changes on an open compound file: marks, rollback,
// the deferred freeing of destroyed elements, and the flush at the end.
#include "platform/storage/internal/compound_file.h"

#include <utility>
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/format.h"

namespace storage {

CompoundFile::Mark CompoundFile::BeginScope() {
    std::optional<std::uint64_t> file_size;
    // Only the outermost scope notes the file size, so rolling back an inner one never cuts the
    // file.
    if (depth_++ == 0 && writable_) file_size = io_.KnownEnd();
    return Mark{fat_.TakeMark(), dir_.TakeMark(), mini_.TakeMark(), destroyed_.size(), file_size};
}

// Success in an inner scope only lowers the depth; freeing and flushing wait for the outermost
// one, whose failure still undoes the inner changes.
HRESULT CompoundFile::EndScope(const Mark& mark, HRESULT result) {
    --depth_;
    if (FAILED(result)) {
        RollBack(mark);
        return result;
    }
    return depth_ > 0 ? S_OK : Settle(mark);
}

HRESULT CompoundFile::BeginGroup() {
    if (!writable_) return STG_E_ACCESSDENIED;
    // Nested groups share the outermost one's mark, so abandoning any of them undoes the whole
    // group.
    if (group_depth_++ > 0) return S_OK;
    group_mark_ = BeginScope();
    ++group_serial_;
    doomed_ = false;
    return S_OK;
}

HRESULT CompoundFile::EndGroup() {
    if (group_depth_ == 0) return E_UNEXPECTED;
    if (--group_depth_ > 0) return S_OK;
    // Changes made after AbandonGroup are undone by this second rollback. EndScope is not reached
    // on this path, so the depth that BeginScope raised is lowered by hand.
    if (doomed_) {
        doomed_ = false;
        RollBackGroup();
        --depth_;
        return E_ABORT;
    }
    return EndScope(group_mark_, S_OK);
}

HRESULT CompoundFile::AbandonGroup() {
    if (group_depth_ == 0) return E_UNEXPECTED;
    RollBackGroup();
    doomed_ = true;
    return S_OK;
}

void CompoundFile::RollBackGroup() {
    RollBack(group_mark_);
    for (SeekPointer* pointer : seek_pointers_) pointer->RollBack(group_serial_);
}

void CompoundFile::RollBack(const Mark& mark) {
    const bool in_doubt = std::exchange(header_in_doubt_, false);
    fat_.RollBack(mark.fat, in_doubt);
    dir_.RollBack(mark.dir);
    mini_.RollBack(mark.mini);
    // Settle may have emptied the list before its flush failed; resizing up to the mark would then
    // invent entries numbered 0.
    if (destroyed_.size() > mark.destroyed) destroyed_.resize(mark.destroyed);
    // Chains may have changed under every open stream; elements made since
    // the mark are gone, and so are their objects.
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        std::shared_ptr<ElementNode> node = it->second.lock();
        if (node == nullptr) {
            ++it;
            continue;
        }
        node->chain().valid = false;
        if (it->first >= dir_.Count() || dir_.at(it->first).type == kUnusedEntry) {
            node->Revert();
            it = nodes_.erase(it);
        } else {
            ++it;
        }
    }
    // Writes held back for sectors nothing uses now would only fail again.
    io_.DropUnusedTail([this](std::uint32_t s) {
        return s >= fat_.Size() || (fat_.Get(s) == kFreeSector && !fat_.DiskUsed(s));
    });
    std::uint64_t size = 0;
    // With the header in doubt the file may depend on sectors past the old end, so it is not cut.
    // Otherwise held-back writes go out first, since writing them after the cut could make the
    // file grow again.
    if (mark.file_size && !in_doubt && file_->Size(&size) == 0 && size > *mark.file_size) {
        if (SUCCEEDED(io_.WriteBack()) && file_->Truncate(*mark.file_size) == 0) io_.SetKnownEnd(*mark.file_size);
    }
}

void CompoundFile::DestroyEntry(std::uint32_t entry) {
    dir_.Remove(entry);
    destroyed_.push_back(entry);
}

void CompoundFile::FreeDestroyed(std::vector<std::shared_ptr<ElementNode>>* reverted) {
    for (std::uint32_t entry : destroyed_) {
        std::vector<std::uint32_t> pending{entry};
        while (!pending.empty()) {
            std::uint32_t x = pending.back();
            pending.pop_back();
            const DirEntry& e = dir_.at(x);
            // The destroyed entry's own siblings belong to the tree that stays, so only its child
            // is followed. With storage 4 holding child 7, whose left and right are 6 and 9, the
            // entries are freed in the order 4, 7, 9, 6.
            if (x != entry) {
                if (e.left != kNoStream) pending.push_back(e.left);
                if (e.right != kNoStream) pending.push_back(e.right);
            }
            if (e.type == kStorageEntry && e.child != kNoStream) pending.push_back(e.child);
            if (e.type == kStreamEntry && e.size > 0) FreeStreamData(x);
            auto it = nodes_.find(x);
            if (it != nodes_.end()) {
                if (std::shared_ptr<ElementNode> node = it->second.lock()) reverted->push_back(std::move(node));
            }
            dir_.Free(x);
        }
    }
    destroyed_.clear();
}

HRESULT CompoundFile::Settle(const Mark& mark) {
    std::vector<std::shared_ptr<ElementNode>> reverted;
    FreeDestroyed(&reverted);
    fat_.Unprotect();
    if (HRESULT hr = FlushNow(); FAILED(hr)) {
        RollBack(mark);
        return hr;
    }
    // The objects of freed elements are reverted only once the flush has succeeded, because a
    // failed one brings their entries back.
    for (const std::shared_ptr<ElementNode>& node : reverted) {
        node->Revert();
        nodes_.erase(node->entry());
    }
    return S_OK;
}

}  // namespace storage
