/*
 * Keeps a hive as a tree of keys in memory and finds keys and values by name regardless of case.
 * Subkeys sit in a map under their folded names; values sit in a vector in creation order, with a
 * folded-name index beside it once there are more than kLinearValueSearch. Finding, setting and
 * removing a value go through ValueIndex, so a change to values_ must leave value_index_ either
 * empty or complete. SplitKeyPath turns a path into the names FindKey walks, and MergeInto lays
 * one tree over another.
 */
#include "platform/registry/hive.h"

#include "platform/registry/name_folding.h"

HiveKey* HiveKey::FindSubkey(std::u16string_view name) const {
    const auto it = subkeys_.find(FoldName(name));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

HiveKey* HiveKey::AddSubkey(std::u16string name) {
    // Folded before the move below empties `name`. The name must be absent: emplace keeps an
    // existing entry and drops the new key, which `added` points to.
    std::u16string folded = FoldName(name);
    auto key = std::make_unique<HiveKey>(std::move(name));
    HiveKey* added = key.get();
    subkeys_.emplace(std::move(folded), std::move(key));
    return added;
}

HiveKey* HiveKey::FindOrAddSubkey(std::u16string name) {
    std::u16string folded = FoldName(name);
    // Added in order, a new name goes at the end: no search.
    if (!subkeys_.empty() && subkeys_.rbegin()->first < folded)
        return subkeys_.emplace_hint(subkeys_.end(), std::move(folded), std::make_unique<HiveKey>(std::move(name)))
            ->second.get();
    const auto found = subkeys_.find(folded);
    if (found != subkeys_.end()) return found->second.get();
    return subkeys_.emplace(std::move(folded), std::make_unique<HiveKey>(std::move(name))).first->second.get();
}

bool HiveKey::RemoveSubkey(std::u16string_view name) { return subkeys_.erase(FoldName(name)) != 0; }

namespace {

// True when `a` and `b` are the same name but for case.
bool SameName(std::u16string_view a, std::u16string_view b) {
    // Names are compared unit by unit, so different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldNameUnit(a[i]) != FoldNameUnit(b[i])) return false;
    return true;
}

}  // namespace

std::size_t HiveKey::ValueIndex(std::u16string_view name) const {
    // An empty index means the scan serves, not that the key has no values.
    if (value_index_.empty()) {
        for (std::size_t i = 0; i < values_.size(); ++i)
            if (SameName(values_[i].name, name)) return i;
        return values_.size();
    }
    const auto it = value_index_.find(FoldName(name));
    return it == value_index_.end() ? values_.size() : it->second;
}

void HiveKey::IndexValues() {
    value_index_.clear();
    // Up to eight values the index stays empty, which is what sends ValueIndex to its scan.
    if (values_.size() <= kLinearValueSearch) return;
    for (std::size_t i = 0; i < values_.size(); ++i) value_index_.emplace(FoldName(values_[i].name), i);
}

const HiveValue* HiveKey::FindValue(std::u16string_view name) const {
    const std::size_t at = ValueIndex(name);
    return at == values_.size() ? nullptr : &values_[at];
}

void HiveKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    const std::size_t at = ValueIndex(name);
    if (at != values_.size()) {
        values_[at].type = type;
        values_[at].data = std::move(data);
        return;
    }
    values_.push_back(HiveValue{std::u16string(name), type, std::move(data)});
    // `at` was the size before the push, so it is the new value's index. The ninth value builds
    // the whole index; the tenth is just added to it as 9.
    if (!value_index_.empty()) {
        value_index_.emplace(FoldName(name), at);
    } else if (values_.size() > kLinearValueSearch) {
        IndexValues();
    }
}

bool HiveKey::RemoveValue(std::u16string_view name) {
    const std::size_t removed = ValueIndex(name);
    if (removed == values_.size()) return false;
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(removed));
    // Erasing shifts later values down (index 4 becomes 3 when 3 goes), so the stored positions
    // are rebuilt.
    IndexValues();
    return true;
}

void HiveKey::Clear() {
    subkeys_.clear();
    values_.clear();
    value_index_.clear();
}

bool SplitKeyPath(const char16_t* path, std::vector<std::u16string>* names) {
    names->clear();
    if (path == nullptr || *path == u'\0') return true;
    std::u16string_view rest(path);
    if (rest.front() == u'\\') rest.remove_prefix(1);
    if (rest.empty()) return true;
    while (true) {
        const std::size_t end = rest.find(u'\\');
        const std::u16string_view name = rest.substr(0, end);
        // An empty name comes from a doubled or trailing "\": "a\" yields "a", then an empty rest,
        // and fails. The depth test runs before adding, so the 513th name is refused. On failure
        // `names` keeps the components read so far.
        if (name.empty() || name.size() > kMaxKeyNameLength || names->size() == kMaxKeyDepth) return false;
        names->emplace_back(name);
        if (end == std::u16string_view::npos) return true;
        rest.remove_prefix(end + 1);
    }
}

const HiveKey* FindKey(const HiveKey& root, const std::vector<std::u16string>& names) {
    // With no names the loop is skipped and the root itself is the answer.
    const HiveKey* key = &root;
    for (const auto& name : names) {
        key = key->FindSubkey(name);
        if (key == nullptr) return nullptr;
    }
    return key;
}

HiveKey* FindKey(HiveKey& root, const std::vector<std::u16string>& names) {
    // The cast only takes back the const added here, as `root` came in non-const.
    return const_cast<HiveKey*>(FindKey(static_cast<const HiveKey&>(root), names));
}

void MergeInto(HiveKey& target, const HiveKey& source) {
    for (const HiveValue& value : source.values()) target.SetValue(value.name, value.type, value.data);
    for (const auto& [folded, subkey] : source.subkeys()) {
        // A key already in `target` keeps its own spelling and is merged into, one recursion per
        // level.
        HiveKey* into = target.FindSubkey(subkey->name());
        MergeInto(into != nullptr ? *into : *target.AddSubkey(subkey->name()), *subkey);
    }
}
