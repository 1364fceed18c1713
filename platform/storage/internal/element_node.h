// An open element: what every object wrapping one directory entry shares
// (a stream and its clones, a storage and its enumerators). While a node
// lives its element counts as open; when the element is destroyed or
// replaced the node is reverted and every object on it answers
// STG_E_REVERTED.
#pragma once

#include <cstdint>

#include "platform/storage/internal/chain_io.h"

namespace storage {

class CompoundFile;

class ElementNode {
public:
    ElementNode(CompoundFile* file, std::uint32_t entry) : file_(file), entry_(entry) {}
    ~ElementNode();

    ElementNode(const ElementNode&) = delete;
    ElementNode& operator=(const ElementNode&) = delete;

    std::uint32_t entry() const { return entry_; }
    bool reverted() const { return reverted_; }
    void Revert() { reverted_ = true; }
    // The cached sector chain of a stream element.
    StreamChain& chain() { return chain_; }

private:
    CompoundFile* file_;
    std::uint32_t entry_;
    bool reverted_ = false;
    StreamChain chain_;
};

}  // namespace storage
