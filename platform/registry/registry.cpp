#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/name_folding.h"

// A key handle: the hive and the folded names of the key's path. The key
// itself is looked up again at every call, since the hive may have been
// re-read from disk meanwhile.
struct RegistryKey {
    unsigned hive = 0;
    std::vector<std::u16string> path;
    REGSAM access = 0;
    bool deleted = false;  // deleted by this process since it was opened
};

namespace {

thread_local std::string last_error_text;

std::u16string NameOrDefault(const char16_t* name) { return name == nullptr ? std::u16string() : std::u16string(name); }

std::vector<std::u16string> Folded(std::vector<std::u16string> names) {
    for (auto& name : names) name = FoldName(name);
    return names;
}

// The process-wide registry state: the hive store and the open handles,
// guarded by one mutex that every public function takes.
class Registry {
public:
    static Registry& Instance() {
        static Registry* const instance = new Registry;  // never destroyed: handles may outlive static destruction
        return *instance;
    }

    HKEY Root(unsigned index) { return index < kHiveCount ? &roots_[index] : nullptr; }

    // Runs `call` under the mutex and records its error text for
    // RegLastErrorText.
    LONG Run(const std::function<LONG()>& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_text_.clear();
        LONG rc;
        try {
            rc = call();
        } catch (const std::bad_alloc&) {
            error_text_ = "out of memory";
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
        last_error_text = rc == ERROR_SUCCESS ? std::string() : std::move(error_text_);
        return rc;
    }

    LONG Open(HKEY key, const char16_t* sub_key, REGSAM sam, HKEY* result) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        const HiveKey* found = nullptr;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, names, &found, nullptr);
        if (rc == ERROR_SUCCESS) *result = NewHandle(key, names, sam);
        return rc;
    }

    LONG Create(HKEY key, const char16_t* sub_key, REGSAM sam, HKEY* result, DWORD* disposition) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        const HiveKey* existing = nullptr;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, names, &existing, nullptr);
        if (rc == ERROR_SUCCESS) {
            *result = NewHandle(key, names, sam);
            if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
        if (rc != ERROR_FILE_NOT_FOUND) return rc;
        bool created = false;
        rc = store_.Update(
            key->hive,
            [&](HiveKey& root, bool* changed) {
                HiveKey* parent = nullptr;
                const LONG found = HandleKey(root, key, &parent);
                if (found != ERROR_SUCCESS) return found;
                const LONG walked = CreatePath(parent, key->access, names, &parent, changed);
                created = *changed;
                return walked;
            },
            &error_text_);
        if (rc != ERROR_SUCCESS) return rc;
        *result = NewHandle(key, names, sam);
        if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }

    LONG Close(HKEY key) {
        if (IsRoot(key)) return ERROR_SUCCESS;
        if (handles_.erase(key) == 0) return ERROR_INVALID_HANDLE;
        delete key;
        return ERROR_SUCCESS;
    }

    LONG QueryValue(HKEY key, const char16_t* value_name, DWORD* type, BYTE* data, DWORD* size) {
        LONG rc = Check(key, KEY_QUERY_VALUE);
        const HiveKey* found = nullptr;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        const HiveValue* value = found->FindValue(NameOrDefault(value_name));
        if (value == nullptr) return ERROR_FILE_NOT_FOUND;
        return CopyData(*value, type, data, size);
    }

    LONG SetValue(HKEY key, const char16_t* value_name, DWORD type, const BYTE* data, DWORD size) {
        LONG rc = Check(key, KEY_SET_VALUE);
        if (rc != ERROR_SUCCESS) return rc;
        const std::u16string name = NameOrDefault(value_name);
        if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
        if (size > kMaxValueDataSize) return ERROR_INVALID_PARAMETER;
        const std::vector<BYTE> bytes(data, data + size);
        return store_.Update(
            key->hive,
            [&](HiveKey& root, bool* changed) {
                HiveKey* target = nullptr;
                const LONG found = HandleKey(root, key, &target);
                if (found != ERROR_SUCCESS) return found;
                *changed = StoreValue(target, name, type, bytes);
                return ERROR_SUCCESS;
            },
            &error_text_);
    }

    LONG DeleteValue(HKEY key, const char16_t* value_name) {
        LONG rc = Check(key, KEY_SET_VALUE);
        if (rc != ERROR_SUCCESS) return rc;
        const std::u16string name = NameOrDefault(value_name);
        return store_.Update(
            key->hive,
            [&](HiveKey& root, bool* changed) {
                HiveKey* target = nullptr;
                const LONG found = HandleKey(root, key, &target);
                if (found != ERROR_SUCCESS) return found;
                if (!target->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
                *changed = true;
                return ERROR_SUCCESS;
            },
            &error_text_);
    }

    // Deletes `sub_key` of `key`: with everything below it when `tree`,
    // else only when it has no subkeys. With `tree`, an empty path empties
    // `key`; without, it deletes `key` itself.
    LONG DeleteKey(HKEY key, const char16_t* sub_key, bool tree) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        if (rc != ERROR_SUCCESS) return rc;
        std::vector<std::u16string> deleted = key->path;
        const std::vector<std::u16string> folded = Folded(names);
        deleted.insert(deleted.end(), folded.begin(), folded.end());
        const bool empty_only = tree && names.empty();
        if (!empty_only && deleted.empty()) return ERROR_ACCESS_DENIED;  // a root key itself
        rc = store_.Update(
            key->hive,
            [&](HiveKey& root, bool* changed) {
                HiveKey* base = nullptr;
                const LONG found = HandleKey(root, key, &base);
                if (found != ERROR_SUCCESS) return found;
                if (empty_only) {
                    *changed = !base->values().empty() || !base->subkeys().empty();
                    base->Clear();
                    return ERROR_SUCCESS;
                }
                const std::vector<std::u16string> parent_path(deleted.begin(), deleted.end() - 1);
                HiveKey* parent = FindKey(root, parent_path);
                HiveKey* target = parent == nullptr ? nullptr : parent->FindSubkey(deleted.back());
                if (target == nullptr) return ERROR_FILE_NOT_FOUND;
                if (!tree && !target->subkeys().empty()) return ERROR_ACCESS_DENIED;
                parent->RemoveSubkey(deleted.back());
                *changed = true;
                return ERROR_SUCCESS;
            },
            &error_text_);
        if (rc == ERROR_SUCCESS) MarkDeleted(key->hive, deleted, !empty_only);
        return rc;
    }

    LONG EnumKey(HKEY key, DWORD index, char16_t* name, DWORD* name_len, char16_t* class_name, DWORD* class_len,
                 FILETIME* last_write) {
        if (name == nullptr || name_len == nullptr || (class_name != nullptr && class_len == nullptr))
            return ERROR_INVALID_PARAMETER;
        LONG rc = Check(key, KEY_ENUMERATE_SUB_KEYS);
        const HiveKey* found = nullptr;
        FILETIME modified{};
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, &modified);
        if (rc != ERROR_SUCCESS) return rc;
        if (index >= found->subkeys().size()) return ERROR_NO_MORE_ITEMS;
        const HiveKey& subkey = *std::next(found->subkeys().begin(), index)->second;
        if (!CopyName(subkey.name(), name, name_len)) return ERROR_MORE_DATA;
        if (class_name != nullptr) {
            if (*class_len == 0) {
                *class_len = 1;
                return ERROR_MORE_DATA;
            }
            class_name[0] = u'\0';
        }
        if (class_len != nullptr) *class_len = 0;
        if (last_write != nullptr) *last_write = modified;
        return ERROR_SUCCESS;
    }

    LONG EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* type, BYTE* data, DWORD* size) {
        if (name == nullptr || name_len == nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
        LONG rc = Check(key, KEY_QUERY_VALUE);
        const HiveKey* found = nullptr;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if (index >= found->values().size()) return ERROR_NO_MORE_ITEMS;
        const HiveValue& value = found->values()[index];
        const bool data_fits = data == nullptr || *size >= value.data.size();
        const bool name_fits = *name_len > value.name.size();
        if (!data_fits || !name_fits) {
            if (!name_fits) *name_len = static_cast<DWORD>(value.name.size() + 1);
            if (type != nullptr) *type = value.type;
            if (size != nullptr) *size = static_cast<DWORD>(value.data.size());
            return ERROR_MORE_DATA;
        }
        CopyName(value.name, name, name_len);
        return CopyData(value, type, data, size);
    }

    LONG QueryInfo(HKEY key, DWORD* subkeys, DWORD* values) {
        LONG rc = Check(key, KEY_QUERY_VALUE);
        const HiveKey* found = nullptr;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if (subkeys != nullptr) *subkeys = static_cast<DWORD>(found->subkeys().size());
        if (values != nullptr) *values = static_cast<DWORD>(found->values().size());
        return ERROR_SUCCESS;
    }

    LONG Version(HKEY key, std::uint64_t* version) {
        if (version == nullptr) return ERROR_INVALID_PARAMETER;
        const HiveKey* found = nullptr;
        const LONG rc = Check(key, 0);
        if (rc != ERROR_SUCCESS) return rc;
        const LONG read = store_.Read(key->hive, &found, nullptr, &error_text_);
        if (read != ERROR_SUCCESS) return read;
        *version = store_.Generation();
        return ERROR_SUCCESS;
    }

    LONG GetString(HKEY key, const char16_t* sub_key, const char16_t* value_name, std::u16string* out) {
        if (out == nullptr) return ERROR_INVALID_PARAMETER;
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        if (rc == ERROR_SUCCESS) rc = Check(key, KEY_QUERY_VALUE);
        const HiveKey* found = nullptr;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, names, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        const HiveValue* value = found->FindValue(NameOrDefault(value_name));
        if (value == nullptr) return ERROR_FILE_NOT_FOUND;
        if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
        std::u16string text(value->data.size() / 2, u'\0');
        std::memcpy(text.data(), value->data.data(), text.size() * 2);
        text.resize(std::min(text.size(), text.find(u'\0')));
        *out = std::move(text);
        return ERROR_SUCCESS;
    }

    LONG SetString(HKEY key, const char16_t* sub_key, const char16_t* value_name, std::u16string_view text) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        if (rc == ERROR_SUCCESS) rc = Check(key, KEY_SET_VALUE);
        if (rc != ERROR_SUCCESS) return rc;
        const std::u16string name = NameOrDefault(value_name);
        if (name.size() > kMaxValueNameLength || text.find(u'\0') != std::u16string_view::npos ||
            text.size() >= kMaxValueDataSize / 2)
            return ERROR_INVALID_PARAMETER;
        std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), text.data(), text.size() * 2);
        return store_.Update(
            key->hive,
            [&](HiveKey& root, bool* changed) {
                HiveKey* target = nullptr;
                LONG step = HandleKey(root, key, &target);
                if (step == ERROR_SUCCESS) step = CreatePath(target, key->access, names, &target, changed);
                if (step != ERROR_SUCCESS) return step;
                if (StoreValue(target, name, REG_SZ, bytes)) *changed = true;
                return ERROR_SUCCESS;
            },
            &error_text_);
    }

private:
    Registry() {
        for (unsigned i = 0; i < kHiveCount; ++i) {
            roots_[i].hive = i;
            roots_[i].access = KEY_ALL_ACCESS;
        }
    }

    bool IsRoot(HKEY key) const { return key >= &roots_[0] && key < &roots_[kHiveCount]; }
    bool IsValid(HKEY key) const { return IsRoot(key) || (key != nullptr && handles_.count(key) != 0); }

    // Checks the handle and splits `sub_key` into names.
    LONG Prepare(HKEY key, const char16_t* sub_key, std::vector<std::u16string>* names) {
        if (!IsValid(key)) return ERROR_INVALID_HANDLE;
        if (!SplitKeyPath(sub_key, names) || key->path.size() + names->size() > kMaxKeyDepth) {
            error_text_ = "invalid key path: an empty name, a name over 255 characters or more than 512 levels";
            return ERROR_INVALID_PARAMETER;
        }
        return key->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
    }

    // Checks the handle and that it grants `right`.
    LONG Check(HKEY key, REGSAM right) const {
        if (!IsValid(key)) return ERROR_INVALID_HANDLE;
        if (key->deleted) return ERROR_KEY_DELETED;
        return (key->access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    // Finds the key `names` below the handle's key in the current tree.
    LONG ReadKey(HKEY key, const std::vector<std::u16string>& names, const HiveKey** found, FILETIME* modified) {
        const HiveKey* root = nullptr;
        const LONG rc = store_.Read(key->hive, &root, modified, &error_text_);
        if (rc != ERROR_SUCCESS) return rc;
        const HiveKey* base = FindKey(*root, key->path);
        if (base == nullptr) return ERROR_KEY_DELETED;
        *found = FindKey(*base, names);
        return *found == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }

    // The handle's key in `root`, a tree being changed.
    static LONG HandleKey(HiveKey& root, HKEY key, HiveKey** found) {
        *found = FindKey(root, key->path);
        return *found == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
    }

    // Walks `names` down from `key`, adding missing keys when `access`
    // allows it.
    static LONG CreatePath(HiveKey* key, REGSAM access, const std::vector<std::u16string>& names, HiveKey** result,
                           bool* created) {
        for (const auto& name : names) {
            HiveKey* subkey = key->FindSubkey(name);
            if (subkey == nullptr) {
                if ((access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
                subkey = key->AddSubkey(name);
                *created = true;
            }
            key = subkey;
        }
        *result = key;
        return ERROR_SUCCESS;
    }

    // Sets a value; false when it already had that type and data.
    static bool StoreValue(HiveKey* key, const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
        const HiveValue* old = key->FindValue(name);
        if (old != nullptr && old->type == type && old->data == data) return false;
        key->SetValue(name, type, data);
        return true;
    }

    static LONG CopyData(const HiveValue& value, DWORD* type, BYTE* data, DWORD* size) {
        if (type != nullptr) *type = value.type;
        if (data != nullptr && *size < value.data.size()) {
            *size = static_cast<DWORD>(value.data.size());
            return ERROR_MORE_DATA;
        }
        if (data != nullptr) std::copy(value.data.begin(), value.data.end(), data);
        if (size != nullptr) *size = static_cast<DWORD>(value.data.size());
        return ERROR_SUCCESS;
    }

    // Copies `text` with a NUL into a buffer of *length characters; false
    // with *length = the size needed when it does not fit.
    static bool CopyName(const std::u16string& text, char16_t* buffer, DWORD* length) {
        if (*length <= text.size()) {
            *length = static_cast<DWORD>(text.size() + 1);
            return false;
        }
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = u'\0';
        *length = static_cast<DWORD>(text.size());
        return true;
    }

    // Marks handles of keys at or (when !including_self, strictly) below
    // `path` in `hive` as deleted.
    void MarkDeleted(unsigned hive, const std::vector<std::u16string>& path, bool including_self) {
        for (RegistryKey* handle : handles_) {
            if (handle->hive != hive || handle->path.size() < path.size() + (including_self ? 0 : 1)) continue;
            if (std::equal(path.begin(), path.end(), handle->path.begin())) handle->deleted = true;
        }
    }

    HKEY NewHandle(HKEY base, const std::vector<std::u16string>& names, REGSAM sam) {
        auto handle = std::make_unique<RegistryKey>();
        handle->hive = base->hive;
        handle->path = base->path;
        for (const auto& name : names) handle->path.push_back(FoldName(name));
        handle->access = sam;
        handles_.insert(handle.get());
        return handle.release();
    }

    std::mutex mutex_;
    HiveStore store_;
    RegistryKey roots_[kHiveCount];
    std::unordered_set<RegistryKey*> handles_;
    std::string error_text_;
};

}  // namespace

HKEY RegRootKey(unsigned index) { return Registry::Instance().Root(index); }

LONG RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD, REGSAM sam, HKEY* result) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (result == nullptr) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        return registry.Open(key, sub_key, sam, result);
    });
}

LONG RegCreateKeyEx(HKEY key, const char16_t* sub_key, DWORD, const char16_t*, DWORD options, REGSAM sam, void*,
                    HKEY* result, DWORD* disposition) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (result == nullptr) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
        return registry.Create(key, sub_key, sam, result, disposition);
    });
}

LONG RegCloseKey(HKEY key) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.Close(key); });
}

LONG RegQueryValueEx(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
        return registry.QueryValue(key, value_name, type, data, size);
    });
}

LONG RegSetValueEx(HKEY key, const char16_t* value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (reserved != 0 || (data == nullptr && size != 0)) return ERROR_INVALID_PARAMETER;
        return registry.SetValue(key, value_name, type, data, size);
    });
}

LONG RegDeleteValue(HKEY key, const char16_t* value_name) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.DeleteValue(key, value_name); });
}

LONG RegDeleteTree(HKEY key, const char16_t* sub_key) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.DeleteKey(key, sub_key, true); });
}

LONG RegDeleteKey(HKEY key, const char16_t* sub_key) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
        return registry.DeleteKey(key, sub_key, false);
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* reserved, char16_t* class_name,
                  DWORD* class_len, FILETIME* last_write) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
        return registry.EnumKey(key, index, name, name_len, class_name, class_len, last_write);
    });
}

LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* size) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
        return registry.EnumValue(key, index, name, name_len, type, data, size);
    });
}

LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.QueryInfo(key, subkeys, values); });
}

LONG RegGetString(HKEY key, std::u16string_view sub_key, const char16_t* value_name, std::u16string* out) {
    Registry& registry = Registry::Instance();
    const std::u16string path(sub_key);
    return registry.Run([&] { return registry.GetString(key, path.c_str(), value_name, out); });
}

LONG RegSetString(HKEY key, std::u16string_view sub_key, const char16_t* value_name, std::u16string_view text) {
    Registry& registry = Registry::Instance();
    const std::u16string path(sub_key);
    return registry.Run([&] { return registry.SetString(key, path.c_str(), value_name, text); });
}

LONG RegTreeVersion(HKEY key, std::uint64_t* version) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.Version(key, version); });
}

std::string RegLastErrorText() { return last_error_text; }
