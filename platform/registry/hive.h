// The in-memory form of one hive: a tree of keys, each with named values and
// subkeys. Names are matched case-insensitively (name_folding.h) and keep
// the case they were created with. Internal to the registry layer.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/types.h"

// Limits of names, paths and data.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueDataSize = 16u << 20;

struct HiveValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

class HiveKey {
public:
    explicit HiveKey(std::u16string name) : name_(std::move(name)) {}

    const std::u16string& name() const { return name_; }

    // Subkeys, ordered by folded name.
    const std::map<std::u16string, std::unique_ptr<HiveKey>>& subkeys() const { return subkeys_; }
    // The subkey named `name` (any case), or null.
    HiveKey* FindSubkey(std::u16string_view name) const;
    // Adds a subkey with the given name; the caller has checked it is absent.
    HiveKey* AddSubkey(std::u16string name);
    // The subkey named `name` (any case), added when absent. Quickest when
    // subkeys are added in name order.
    HiveKey* FindOrAddSubkey(std::u16string name);
    // Removes the subkey named `name` with everything below it; false when
    // there is none.
    bool RemoveSubkey(std::u16string_view name);

    // Values in creation order.
    const std::vector<HiveValue>& values() const { return values_; }
    // The value named `name` (any case), or null.
    const HiveValue* FindValue(std::u16string_view name) const;
    // Replaces the type and data of the value named `name`, keeping its
    // place and the case of its name; adds it at the end when absent.
    void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    // Removes the value named `name`; false when there is none.
    bool RemoveValue(std::u16string_view name);

    // Removes every value and subkey.
    void Clear();

private:
    // Keys with up to this many values find them by a scan, without an index.
    static constexpr std::size_t kLinearValueSearch = 8;
    // The index in values_ of the value named `name`, or values_.size().
    std::size_t ValueIndex(std::u16string_view name) const;
    // Rebuilds value_index_ (empty while a scan serves).
    void IndexValues();

    std::u16string name_;
    std::map<std::u16string, std::unique_ptr<HiveKey>> subkeys_;
    std::vector<HiveValue> values_;
    std::unordered_map<std::u16string, std::size_t> value_index_;  // folded name -> index in values_, for many values
};

// A key path split into its names. Accepts components joined by "\", with
// one leading "\" allowed; null, "" and "\" are the empty path. Returns false for an
// empty component, a name longer than kMaxKeyNameLength, or more than
// kMaxKeyDepth components.
bool SplitKeyPath(const char16_t* path, std::vector<std::u16string>* names);

// The key at `names` below `root`, or null when some key on the way is missing.
const HiveKey* FindKey(const HiveKey& root, const std::vector<std::u16string>& names);
HiveKey* FindKey(HiveKey& root, const std::vector<std::u16string>& names);

// Adds what `source` holds to `target`: missing keys are added, values of
// `source` replace those of the same name, the rest of `target` stays.
void MergeInto(HiveKey& target, const HiveKey& source);
