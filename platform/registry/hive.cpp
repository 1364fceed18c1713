#include "platform/registry/hive.h"

#include "platform/registry/name_folding.h"

HiveKey* HiveKey::FindSubkey(std::u16string_view name) const {
    const auto it = subkeys_.find(FoldName(name));
    return it == subkeys_.end() ? nullptr : it->second.get();
}

HiveKey* HiveKey::AddSubkey(std::u16string name) {
    std::u16string folded = FoldName(name);
    auto key = std::make_unique<HiveKey>(std::move(name));
    HiveKey* added = key.get();
    subkeys_.emplace(std::move(folded), std::move(key));
    return added;
}

bool HiveKey::RemoveSubkey(std::u16string_view name) { return subkeys_.erase(FoldName(name)) != 0; }

const HiveValue* HiveKey::FindValue(std::u16string_view name) const {
    const auto it = value_index_.find(FoldName(name));
    return it == value_index_.end() ? nullptr : &values_[it->second];
}

void HiveKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    std::u16string folded = FoldName(name);
    const auto it = value_index_.find(folded);
    if (it != value_index_.end()) {
        values_[it->second].type = type;
        values_[it->second].data = std::move(data);
        return;
    }
    value_index_.emplace(std::move(folded), values_.size());
    values_.push_back(HiveValue{std::u16string(name), type, std::move(data)});
}

bool HiveKey::RemoveValue(std::u16string_view name) {
    const auto it = value_index_.find(FoldName(name));
    if (it == value_index_.end()) return false;
    const std::size_t removed = it->second;
    value_index_.erase(it);
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(removed));
    for (auto& entry : value_index_)
        if (entry.second > removed) --entry.second;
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
        if (name.empty() || name.size() > kMaxKeyNameLength || names->size() == kMaxKeyDepth) return false;
        names->emplace_back(name);
        if (end == std::u16string_view::npos) return true;
        rest.remove_prefix(end + 1);
    }
}

const HiveKey* FindKey(const HiveKey& root, const std::vector<std::u16string>& names) {
    const HiveKey* key = &root;
    for (const auto& name : names) {
        key = key->FindSubkey(name);
        if (key == nullptr) return nullptr;
    }
    return key;
}

HiveKey* FindKey(HiveKey& root, const std::vector<std::u16string>& names) {
    return const_cast<HiveKey*>(FindKey(static_cast<const HiveKey&>(root), names));
}

void MergeInto(HiveKey& target, const HiveKey& source) {
    for (const HiveValue& value : source.values()) target.SetValue(value.name, value.type, value.data);
    for (const auto& [folded, subkey] : source.subkeys()) {
        HiveKey* into = target.FindSubkey(subkey->name());
        MergeInto(into != nullptr ? *into : *target.AddSubkey(subkey->name()), *subkey);
    }
}
