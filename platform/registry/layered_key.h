// One key of a hive seen through layers (HKEY_CLASSES_ROOT: the user's
// classes over the system hive's writable part over its fragments). The
// key exists when some layer holds it; its values are those of the top
// layer that holds it (a key in an upper layer hides the values below it);
// its subkeys are the union of the layers' subkeys, in folded-name order,
// each named as the top layer holding it names it. Internal to the registry
// layer; the trees must outlive the object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/hive.h"

class LayeredKey {
public:
    LayeredKey() = default;
    // `layers` top first; a null entry is a layer without the key.
    explicit LayeredKey(std::vector<const HiveKey*> layers) : layers_(std::move(layers)) {}

    bool exists() const { return top() != nullptr; }
    // The top layer's key, whose values are the key's values; null when the
    // key does not exist.
    const HiveKey* top() const;
    // The key at `names` below this one (folded or not).
    LayeredKey Find(const std::vector<std::u16string>& names) const;
    // The number of subkeys, and the one at `index` in folded-name order
    // (null past the end). Each costs a walk of the subkeys when more than
    // one layer holds the key.
    std::size_t SubkeyCount() const;
    const HiveKey* SubkeyAt(std::size_t index) const;

private:
    std::vector<const HiveKey*> layers_;
};
