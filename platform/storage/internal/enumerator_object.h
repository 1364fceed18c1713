// IEnumSTATSTG over the children of a storage: a live cursor in name order
// (the cursor is the last name returned, so elements created or destroyed
// ahead of it are seen or skipped). The enumerator keeps its storage open.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/com_object.h"
#include "platform/storage/storage.h"

namespace storage {

class CompoundFile;
class ElementNode;

class EnumeratorObject final : public ComObject<EnumeratorObject, IEnumSTATSTG> {
public:
    static constexpr InterfaceEntry<EnumeratorObject> kInterfaces[] = {
        Serves<EnumeratorObject, IEnumSTATSTG>(IID_IEnumSTATSTG)};

    EnumeratorObject(std::shared_ptr<CompoundFile> file, std::shared_ptr<ElementNode> node,
                     std::optional<std::u16string> cursor);

    HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override;
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumSTATSTG** ppenum) override;

private:
    friend class ComObject<EnumeratorObject, IEnumSTATSTG>;
    ~EnumeratorObject() = default;
    // The next child after the cursor, or kNoStream.
    std::uint32_t Following() const;
    // Moves the cursor to child.
    void Pass(std::uint32_t child);

    std::shared_ptr<CompoundFile> file_;
    std::shared_ptr<ElementNode> node_;
    std::optional<std::u16string> cursor_;
    // The entry whose name the cursor holds, when the cursor came from it:
    // while that entry still sits under the storage with that name, the
    // next child is its successor in the tree, found without comparing names.
    std::uint32_t passed_;
};

}  // namespace storage
