/*
 * Enumerates the children of a storage, keeping its place as the name of the last child passed
 * instead of an index, so the directory may change between calls. Next and Skip both advance by
 * asking Following for a child and then recording it with Pass. Once the node is reverted, these
 * calls return STG_E_REVERTED.
 */
#include "platform/storage/internal/enumerator_object.h"

#include <cstring>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/internal/element_node.h"
#include "platform/storage/internal/element_stat.h"

namespace storage {

EnumeratorObject::EnumeratorObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<ElementNode> node,
                                   std::optional<std::u16string> cursor)
    : file_(std::move(file)), node_(std::move(node)), cursor_(std::move(cursor)), passed_(kNoStream) {}

std::uint32_t EnumeratorObject::Following() const {
    const Directory& dir = file_->dir();
    if (!cursor_) return dir.First(node_->entry());
    // The remembered entry is a shortcut, used only while it is still a child here under the same
    // name; otherwise the place is found again by name.
    if (dir.IsChild(node_->entry(), passed_) && dir.at(passed_).name.view() == *cursor_) return dir.After(passed_);
    return dir.Next(node_->entry(), *cursor_);
}

void EnumeratorObject::Pass(std::uint32_t child) {
    cursor_ = std::u16string(file_->dir().at(child).name.view());
    passed_ = child;
}

HRESULT EnumeratorObject::Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) {
    // The count may be omitted only when one element is requested.
    if (rgelt == nullptr || (celt != 1 && fetched == nullptr)) return E_INVALIDARG;
    if (fetched != nullptr) *fetched = 0;
    if (node_->reverted()) return STG_E_REVERTED;
    ULONG count = 0;
    while (count < celt) {
        std::uint32_t child = Following();
        if (child == kNoStream) break;
        if (HRESULT hr = FillStat(*file_, child, 0, STATFLAG_DEFAULT, &rgelt[count]); FAILED(hr)) {
            // The element that failed holds no name, since allocating it is FillStat's last step
            // that can fail.
            for (ULONG i = 0; i < count; ++i) CoTaskMemFree(rgelt[i].pwcsName);
            return hr;
        }
        Pass(child);
        ++count;
    }
    for (ULONG i = count; i < celt; ++i) std::memset(&rgelt[i], 0, sizeof(STATSTG));
    if (fetched != nullptr) *fetched = count;
    // With three children left and celt 5, this reports 3 fetched and returns S_FALSE.
    return count == celt ? S_OK : S_FALSE;
}

HRESULT EnumeratorObject::Skip(ULONG celt) {
    if (node_->reverted()) return STG_E_REVERTED;
    for (ULONG i = 0; i < celt; ++i) {
        std::uint32_t child = Following();
        if (child == kNoStream) return S_FALSE;
        Pass(child);
    }
    return S_OK;
}

HRESULT EnumeratorObject::Reset() {
    if (node_->reverted()) return STG_E_REVERTED;
    cursor_.reset();
    passed_ = kNoStream;
    return S_OK;
}

// The clone shares the file and node but has its own cursor. It does not receive passed_, so it
// first resumes by name.
HRESULT EnumeratorObject::Clone(IEnumSTATSTG** ppenum) {
    if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
    *ppenum = nullptr;
    if (node_->reverted()) return STG_E_REVERTED;
    *ppenum = new EnumeratorObject(file_, node_, cursor_);
    return S_OK;
}

}  // namespace storage
