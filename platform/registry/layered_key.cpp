/*
 * Presents several hive trees as one key. A LayeredKey holds one pointer per layer, highest
 * priority first, null where a layer lacks the key. Find steps down in each layer separately,
 * while SubkeyCount and SubkeyAt merge the sorted subkey maps so that a name found in several
 * layers appears once.
 */
#include "platform/registry/layered_key.h"

#include <iterator>
#include <map>
#include <memory>

namespace {

using SubkeyMap = std::map<std::u16string, std::unique_ptr<HiveKey>>;

// Walks the union of the layers' subkeys in folded-name order, calling
// `visit` with each (the top layer's) until it returns false.
template <typename Visit>
void WalkUnion(const std::vector<const HiveKey*>& present, Visit visit) {
    std::vector<std::pair<SubkeyMap::const_iterator, SubkeyMap::const_iterator>> cursors;
    for (const HiveKey* layer : present) cursors.emplace_back(layer->subkeys().begin(), layer->subkeys().end());
    while (true) {
        const std::u16string* least = nullptr;
        for (const auto& [at, end] : cursors)
            if (at != end && (least == nullptr || at->first < *least)) least = &at->first;
        if (least == nullptr) return;
        const std::u16string folded = *least;
        const HiveKey* chosen = nullptr;
        // Every layer standing at this name moves on, but only the first supplies the key. Layers
        // {a, c} and {a, b} give a from the first, then b, then c.
        for (auto& [at, end] : cursors) {
            if (at == end || at->first != folded) continue;
            if (chosen == nullptr) chosen = at->second.get();
            ++at;
        }
        if (!visit(chosen)) return;
    }
}

}  // namespace

const HiveKey* LayeredKey::top() const {
    for (const HiveKey* layer : layers_)
        if (layer != nullptr) return layer;
    return nullptr;
}

LayeredKey LayeredKey::Find(const std::vector<std::u16string>& names) const {
    std::vector<const HiveKey*> found;
    found.reserve(layers_.size());
    // Null entries are kept so that each layer holds its position in the result.
    for (const HiveKey* layer : layers_) found.push_back(layer == nullptr ? nullptr : FindKey(*layer, names));
    return LayeredKey(std::move(found));
}

std::size_t LayeredKey::SubkeyCount() const {
    std::vector<const HiveKey*> present;
    for (const HiveKey* layer : layers_)
        if (layer != nullptr) present.push_back(layer);
    if (present.empty()) return 0;
    if (present.size() == 1) return present.front()->subkeys().size();
    std::size_t count = 0;
    WalkUnion(present, [&](const HiveKey*) {
        ++count;
        return true;
    });
    return count;
}

const HiveKey* LayeredKey::SubkeyAt(std::size_t index) const {
    std::vector<const HiveKey*> present;
    for (const HiveKey* layer : layers_)
        if (layer != nullptr) present.push_back(layer);
    if (present.empty()) return nullptr;
    // One layer needs no merge, and its map already has the order WalkUnion would give.
    if (present.size() == 1) {
        const auto& subkeys = present.front()->subkeys();
        return index < subkeys.size() ? std::next(subkeys.begin(), static_cast<std::ptrdiff_t>(index))->second.get()
                                      : nullptr;
    }
    const HiveKey* result = nullptr;
    std::size_t at = 0;
    WalkUnion(present, [&](const HiveKey* subkey) {
        // An index past the end never matches, so the walk runs out and the result stays null.
        if (at++ != index) return true;
        result = subkey;
        return false;
    });
    return result;
}
