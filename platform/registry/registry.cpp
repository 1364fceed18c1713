/*
 * Implements the Reg* calls over hive files on disk. Calls that read or change the registry go
 * through Registry::Run, which takes the one mutex, waits out another thread's batch, looks up the
 * places and records the error text. A handle holds a path and no tree pointer, so a read gathers
 * the layers of its hive and walks down from their roots, while a change is a function handed to
 * the store with the file it applies to. A batch must be begun and ended on the same thread; until
 * its outermost end, calls from other threads wait.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/layered_key.h"
#include "platform/registry/places.h"
#include "platform/registry/name_folding.h"

// A key handle: the hive and the folded names of the key's path. The key
// itself is looked up again at every call, since the hive may have been
// re-read from disk meanwhile.
struct RegistryKey {
    // Index into kHiveNames and Registry::roots_; a new handle copies it from the handle it was
    // opened through.
    unsigned hive = 0;
    std::vector<std::u16string> path;
    REGSAM access = 0;
    bool deleted = false;  // deleted by this process since it was opened
};

namespace {

constexpr unsigned kHiveCount = 5;
// Listed by hive index. UserHivePath builds file names from these, so hive 1 is kept in
// HKEY_CURRENT_USER.reg; changing a name here would make the registry look for another file.
constexpr const char* kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
// Must be the index of HKEY_CLASSES_ROOT in kHiveNames: this is the one hive that ReadLayers
// builds from more than one tree.
constexpr unsigned kClassesRoot = 0;

// Kept per thread so that a caller can read the text of its own last call after Run has released
// the mutex, whatever other threads do meanwhile.
thread_local std::string last_error_text;
// Filled when this thread's outermost batch ends successfully and emptied at each RegEndBatch, so
// a failed or inner end leaves no keys from an earlier batch.
thread_local std::vector<RegKeptKey> last_kept_keys;

std::u16string NameOrDefault(const char16_t* name) { return name == nullptr ? std::u16string() : std::u16string(name); }

std::vector<std::u16string> Folded(std::vector<std::u16string> names) {
    for (auto& name : names) name = FoldName(name);
    return names;
}

// The process-wide registry state: the hive store, the open handles and the
// batch, guarded by one mutex that every public function takes.
class Registry {
public:
    static Registry& Instance() {
        static Registry* const instance = new Registry;  // never destroyed: handles may outlive static destruction
        return *instance;
    }

    // Runs without the mutex, as the addresses in roots_ never change. An index past the last hive
    // gives null, which IsValid refuses.
    HKEY Root(unsigned index) { return index < kHiveCount ? &roots_[index] : nullptr; }

    // Runs `call` under the mutex, once no other thread's batch is open,
    // with the registry's places looked up afresh, and records its error
    // text for RegLastErrorText.
    LONG Run(const std::function<LONG()>& call, bool keep_text_on_success = false) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The thread that opened the batch passes and works inside it; other threads sleep here,
        // with the mutex released, until EndBatch brings the depth to 0. A thread that does not
        // end its batch therefore holds up the others for good.
        batch_ended_.wait(lock, [&] { return batch_depth_ == 0 || batch_thread_ == std::this_thread::get_id(); });
        error_text_.clear();
        LONG rc;
        try {
            // `call` does not run when there is no folder for the user's hives; the caller gets
            // ERROR_ACCESS_DENIED with the text LocateRegistry wrote.
            rc = LocateRegistry(&places_, &error_text_) ? call() : ERROR_ACCESS_DENIED;
        } catch (const std::bad_alloc&) {
            error_text_ = "out of memory";
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
        if (rc != ERROR_SUCCESS) {
            // A failure that wrote no text moves an empty string here, so an earlier failure's
            // text is not taken for this one's.
            last_error_text = std::move(error_text_);
        } else if (!keep_text_on_success) {
            // RegBeginBatch and RegAbandonBatch ask to keep the text: a caller that abandons a
            // batch because a call failed can still read why.
            last_error_text.clear();
        }
        return rc;
    }

    void UseMachineClasses(bool machine) { machine_classes_ = machine; }

    LONG BeginBatch() {
        // Only the outermost begin reaches the store; nested ones just add to the depth, so begin,
        // begin, end, end is a single store batch closed by the last end.
        if (batch_depth_ == 0) {
            store_.BeginBatch();
            batch_thread_ = std::this_thread::get_id();
            batch_doomed_ = false;
            batch_deletes_.clear();
        }
        ++batch_depth_;
        return ERROR_SUCCESS;
    }

    LONG EndBatch(bool abandon) {
        if (batch_depth_ == 0) return ERROR_INVALID_FUNCTION;
        // An abandon at any depth drops the whole batch, and the store is told once. With begin,
        // begin, abandon, end, the abandon takes the depth from 2 to 1 and returns ERROR_SUCCESS,
        // and the final end returns ERROR_CANCELLED.
        if (abandon && !batch_doomed_) {
            store_.AbandonBatch();
            batch_doomed_ = true;
        }
        if (--batch_depth_ != 0) return ERROR_SUCCESS;
        LONG rc = ERROR_CANCELLED;
        if (!batch_doomed_) {
            rc = store_.EndBatch(&error_text_);
            // KeptBySystem reads batch_deletes_, so it has to run before the list is cleared
            // below.
            if (rc == ERROR_SUCCESS) last_kept_keys = KeptBySystem();
        } else if (abandon) {
            // The outermost call asked for the abandoning itself, so for it this is a success.
            rc = ERROR_SUCCESS;
        }
        batch_deletes_.clear();
        batch_thread_ = std::thread::id();
        // The depth is 0 by now, so the waiting threads find their condition met once Run releases
        // the mutex.
        batch_ended_.notify_all();
        return rc;
    }

    LONG Open(HKEY key, const char16_t* sub_key, REGSAM sam, HKEY* result) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        LayeredKey found;
        // The key must be found before a handle is made; a failed open leaves no handle behind,
        // and *result keeps the null that RegOpenKeyEx stored.
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, names, &found, nullptr);
        if (rc == ERROR_SUCCESS) *result = NewHandle(key, names, sam);
        return rc;
    }

    LONG Create(HKEY key, const char16_t* sub_key, REGSAM sam, HKEY* result, DWORD* disposition) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        LayeredKey existing;
        // Looking through all the layers first means that a key held only by the system hive is
        // opened and not copied into the user's classes, and that an existing key needs no right
        // to create.
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, names, &existing, nullptr);
        if (rc == ERROR_SUCCESS) {
            *result = NewHandle(key, names, sam);
            if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
        // Only a missing subkey leads to creation. A handle whose own key is gone ends here with
        // ERROR_KEY_DELETED.
        if (rc != ERROR_FILE_NOT_FOUND) return rc;
        bool created = false;
        rc = Change(key, [&](HiveKey& root, bool* changed) {
            HiveKey* parent = nullptr;
            const LONG found = WritableKey(root, key, &parent, changed);
            if (found != ERROR_SUCCESS) return found;
            const LONG walked = CreatePath(parent, key->access, names, &parent, changed);
            // When the tree being changed already holds the whole path, nothing is added and the
            // disposition reports an existing key.
            created = *changed;
            return walked;
        });
        if (rc != ERROR_SUCCESS) return rc;
        *result = NewHandle(key, names, sam);
        if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }

    LONG Close(HKEY key) {
        // Predefined keys are members of the registry and not allocated, so closing one does
        // nothing.
        if (IsRoot(key)) return ERROR_SUCCESS;
        // The set is searched by address alone, so a pointer that is not in it is refused without
        // being read. The deleted flag is not looked at: a handle whose key was deleted must still
        // be closed to free it.
        if (handles_.erase(key) == 0) return ERROR_INVALID_HANDLE;
        delete key;
        return ERROR_SUCCESS;
    }

    LONG QueryValue(HKEY key, const char16_t* value_name, DWORD* type, BYTE* data, DWORD* size) {
        LONG rc = Check(key, KEY_QUERY_VALUE);
        LayeredKey found;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        // top() is not null once ReadKey has succeeded. Values come from that one layer, so a
        // value that only a lower layer's key holds is not found.
        const HiveValue* value = found.top()->FindValue(NameOrDefault(value_name));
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
        return Change(key, [&](HiveKey& root, bool* changed) {
            HiveKey* target = nullptr;
            const LONG found = WritableKey(root, key, &target, changed);
            if (found != ERROR_SUCCESS) return found;
            if (StoreValue(target, name, type, bytes)) *changed = true;
            return ERROR_SUCCESS;
        });
    }

    LONG DeleteValue(HKEY key, const char16_t* value_name) {
        LONG rc = Check(key, KEY_SET_VALUE);
        if (rc != ERROR_SUCCESS) return rc;
        const std::u16string name = NameOrDefault(value_name);
        // This looks at the whole view, the change below at one tree. When only the system hive
        // holds the key and the user's classes are in view, the handle passes here and the change
        // ends in ERROR_FILE_NOT_FOUND.
        rc = ExistsForChange(key);
        if (rc != ERROR_SUCCESS) return rc;
        return Change(key, [&](HiveKey& root, bool* changed) {
            HiveKey* target = FindKey(root, key->path);
            if (target == nullptr || !target->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
            *changed = true;
            return ERROR_SUCCESS;
        });
    }

    // Deletes `sub_key` of `key`: with everything below it when `tree`,
    // else only when it has no subkeys. With `tree`, an empty path empties
    // `key`; without, it deletes `key` itself. In HKEY_CLASSES_ROOT this
    // changes only the layer changes go to.
    LONG DeleteKey(HKEY key, const char16_t* sub_key, bool tree) {
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        if (rc != ERROR_SUCCESS) return rc;
        // The target's full path from the hive's root, folded like the paths in handles, which the
        // comparison in MarkDeleted relies on.
        std::vector<std::u16string> deleted = key->path;
        const std::vector<std::u16string> folded = Folded(names);
        deleted.insert(deleted.end(), folded.begin(), folded.end());
        const bool empty_only = tree && names.empty();
        if (!empty_only && deleted.empty()) return ERROR_ACCESS_DENIED;  // a root key itself
        rc = ExistsForChange(key);
        if (rc != ERROR_SUCCESS) return rc;
        // Recorded before the change is tried: for a key that only the system hive holds, the
        // change fails with ERROR_FILE_NOT_FOUND, yet KeptBySystem can still report it.
        if (key->hive == kClassesRoot && batch_depth_ != 0 && !MachineClasses()) batch_deletes_.push_back(deleted);
        rc = Change(key, [&](HiveKey& root, bool* changed) {
            HiveKey* base = FindKey(root, key->path);
            if (base == nullptr) return ERROR_FILE_NOT_FOUND;
            if (empty_only) {
                *changed = !base->values().empty() || !base->subkeys().empty();
                base->Clear();
                return ERROR_SUCCESS;
            }
            // The check above refused an empty path for this case, so there is a last name to
            // split off and a parent to remove it from.
            const std::vector<std::u16string> parent_path(deleted.begin(), deleted.end() - 1);
            HiveKey* parent = FindKey(root, parent_path);
            HiveKey* target = parent == nullptr ? nullptr : parent->FindSubkey(deleted.back());
            if (target == nullptr) return ERROR_FILE_NOT_FOUND;
            // Counts the subkeys in the changed tree alone; those that only lower layers hold do
            // not stop the deletion.
            if (!tree && !target->subkeys().empty()) return ERROR_ACCESS_DENIED;
            parent->RemoveSubkey(deleted.back());
            *changed = true;
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS) return rc;
        // A key of HKEY_CLASSES_ROOT that a lower layer holds stays.
        std::vector<const HiveKey*> layers;
        if (empty_only || ReadLayers(key->hive, &layers, nullptr) != ERROR_SUCCESS ||
            !LayeredKey(std::move(layers)).Find(deleted).exists())
            MarkDeleted(key->hive, deleted, !empty_only);
        return ERROR_SUCCESS;
    }

    LONG EnumKey(HKEY key, DWORD index, char16_t* name, DWORD* name_len, char16_t* class_name, DWORD* class_len,
                 FILETIME* last_write) {
        if (name == nullptr || name_len == nullptr || (class_name != nullptr && class_len == nullptr))
            return ERROR_INVALID_PARAMETER;
        LONG rc = Check(key, KEY_ENUMERATE_SUB_KEYS);
        LayeredKey found;
        FILETIME modified{};
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, &modified);
        if (rc != ERROR_SUCCESS) return rc;
        const HiveKey* subkey = found.SubkeyAt(index);
        if (subkey == nullptr) return ERROR_NO_MORE_ITEMS;
        if (!CopyName(subkey->name(), name, name_len)) return ERROR_MORE_DATA;
        if (class_name != nullptr) {
            // The class is returned as an empty string, so one character for the NUL is enough and
            // a length of 0 is too short.
            if (*class_len == 0) {
                *class_len = 1;
                return ERROR_MORE_DATA;
            }
            class_name[0] = u'\0';
        }
        if (class_len != nullptr) *class_len = 0;
        // The time was taken while reading the top layer's hive as a whole, so the subkeys of a
        // key all get the same one.
        if (last_write != nullptr) *last_write = modified;
        return ERROR_SUCCESS;
    }

    LONG EnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* type, BYTE* data, DWORD* size) {
        if (name == nullptr || name_len == nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
        LONG rc = Check(key, KEY_QUERY_VALUE);
        LayeredKey found;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        const auto& values = found.top()->values();
        if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
        const HiveValue& value = values[index];
        // Both buffers are measured before either is written, so ERROR_MORE_DATA leaves them
        // untouched. A name of 3 characters with *name_len 3 does not fit, as the NUL needs a
        // fourth place, and *name_len becomes 4; on success it becomes 3, without the NUL.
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
        LayeredKey found;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, {}, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        if (subkeys != nullptr) *subkeys = static_cast<DWORD>(found.SubkeyCount());
        if (values != nullptr) *values = static_cast<DWORD>(found.top()->values().size());
        return ERROR_SUCCESS;
    }

    LONG Version(HKEY key, std::uint64_t* version) {
        if (version == nullptr) return ERROR_INVALID_PARAMETER;
        LONG rc = Check(key, 0);
        std::vector<const HiveKey*> layers;
        // The trees themselves are not used. Reading them first means that the generation returned
        // is taken after that read, and that a hive that cannot be read gives its error instead of
        // a number.
        if (rc == ERROR_SUCCESS) rc = ReadLayers(key->hive, &layers, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        *version = store_.Generation();
        return ERROR_SUCCESS;
    }

    LONG GetString(HKEY key, const char16_t* sub_key, const char16_t* value_name, std::u16string* out) {
        if (out == nullptr) return ERROR_INVALID_PARAMETER;
        std::vector<std::u16string> names;
        LONG rc = Prepare(key, sub_key, &names);
        if (rc == ERROR_SUCCESS) rc = Check(key, KEY_QUERY_VALUE);
        LayeredKey found;
        if (rc == ERROR_SUCCESS) rc = ReadKey(key, names, &found, nullptr);
        if (rc != ERROR_SUCCESS) return rc;
        const HiveValue* value = found.top()->FindValue(NameOrDefault(value_name));
        if (value == nullptr) return ERROR_FILE_NOT_FOUND;
        if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
        // Halving leaves out an odd last byte, so only whole units are copied.
        std::u16string text(value->data.size() / 2, u'\0');
        std::memcpy(text.data(), value->data.data(), text.size() * 2);
        // The text ends at the first NUL: the units a, b, NUL, c are cut to "ab". Without a NUL,
        // find returns npos and min keeps the full length.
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
        // GetString stops at the first NUL, so a text holding one could not be read back whole.
        // The length test leaves room for the terminator: at most kMaxValueDataSize / 2 - 1
        // characters pass, which with the NUL take no more than kMaxValueDataSize bytes.
        if (name.size() > kMaxValueNameLength || text.find(u'\0') != std::u16string_view::npos ||
            text.size() >= kMaxValueDataSize / 2)
            return ERROR_INVALID_PARAMETER;
        // Zero-filled, so the last two bytes already form the terminator: "ab" takes 6 bytes, of
        // which 4 are copied.
        std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), text.data(), text.size() * 2);
        return Change(key, [&](HiveKey& root, bool* changed) {
            HiveKey* target = nullptr;
            LONG step = WritableKey(root, key, &target, changed);
            // Missing keys on the way are added only if the handle has KEY_CREATE_SUB_KEY;
            // KEY_SET_VALUE alone is enough when the changed tree already holds the path.
            if (step == ERROR_SUCCESS) step = CreatePath(target, key->access, names, &target, changed);
            if (step != ERROR_SUCCESS) return step;
            if (StoreValue(target, name, REG_SZ, bytes)) *changed = true;
            return ERROR_SUCCESS;
        });
    }

private:
    Registry() {
        // A predefined key has an empty path and full access, so the lookups and checks treat it
        // like any other handle.
        for (unsigned i = 0; i < kHiveCount; ++i) {
            roots_[i].hive = i;
            roots_[i].access = KEY_ALL_ACCESS;
        }
    }

    // True when HKEY_CLASSES_ROOT is the system hive alone: in a privileged
    // process, or after RegUseMachineClasses.
    bool MachineClasses() const { return places_.privileged || machine_classes_ || machine_read_; }

public:
    // Runs `call` with HKEY_CLASSES_ROOT seen as the system hive alone.
    LONG WithMachineClasses(const std::function<LONG()>& call) {
        // MachineClasses consults this flag, so ReadLayers leaves out the user's classes while
        // `call` runs. Use it only inside Run, since all threads share the flag.
        machine_read_ = true;
        const LONG rc = call();
        machine_read_ = false;
        return rc;
    }

private:

    std::string UserHivePath(unsigned hive) const {
        return places_.user_folder + "/" + kHiveNames[hive] + ".reg";
    }
    std::string SystemHivePath() const { return places_.admin_folder + "/" + kSystemHiveFileName; }
    // The file the changes of `hive` go to.
    std::string ChangedHivePath(unsigned hive) const {
        // Makes the same choice as ReadLayers, so the file that changes go to is the one behind
        // the top layer of the view.
        return hive == kClassesRoot && MachineClasses() ? SystemHivePath() : UserHivePath(hive);
    }

    // The trees of the layers of `hive`, top first: for HKEY_CLASSES_ROOT
    // the user's classes (unless MachineClasses), the system hive's
    // writable part and its fragments; for the others the user's hive.
    LONG ReadLayers(unsigned hive, std::vector<const HiveKey*>* layers, FILETIME* modified) {
        layers->clear();
        const HiveKey* tree = nullptr;
        LONG rc = ERROR_SUCCESS;
        if (hive != kClassesRoot || !MachineClasses()) {
            rc = store_.Read(UserHivePath(hive), false, &tree, modified, &error_text_);
            if (rc != ERROR_SUCCESS) return rc;
            layers->push_back(tree);
            if (hive != kClassesRoot) return ERROR_SUCCESS;
        }
        // Only the top layer's time is wanted: when the user's classes were read above, `modified`
        // already holds theirs.
        rc = store_.Read(SystemHivePath(), places_.privileged, &tree, layers->empty() ? modified : nullptr,
                         &error_text_);
        if (rc != ERROR_SUCCESS) return rc;
        layers->push_back(tree);
        rc = store_.ReadFragments(places_, &tree, &error_text_);
        if (rc != ERROR_SUCCESS) return rc;
        layers->push_back(tree);
        return ERROR_SUCCESS;
    }

    LONG Change(HKEY key, const std::function<LONG(HiveKey&, bool*)>& change) {
        if (batch_doomed_) {
            error_text_ = "the batch of changes was abandoned";
            return ERROR_CANCELLED;
        }
        const std::string path = ChangedHivePath(key->hive);
        // The functions passed in set *changed only when they altered the tree; a new one must
        // keep to this.
        return store_.Update(path, path == SystemHivePath(), change, &error_text_);
    }

    // Compares addresses without reading the handle, so it can be asked about a pointer that may
    // be no handle at all.
    bool IsRoot(HKEY key) const { return key >= &roots_[0] && key < &roots_[kHiveCount]; }
    bool IsValid(HKEY key) const { return IsRoot(key) || (key != nullptr && handles_.count(key) != 0); }

    // Checks the handle and splits `sub_key` into names.
    LONG Prepare(HKEY key, const char16_t* sub_key, std::vector<std::u16string>* names) {
        // Has to come first, because the lines below read the handle.
        if (!IsValid(key)) return ERROR_INVALID_HANDLE;
        // The depth counts from the hive's root: with the 512 levels the text names, a handle 500
        // levels deep takes at most 12 more names.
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
        // All the bits of `right` must be granted. A right of 0, as Version passes, asks only for
        // a valid handle that is not marked deleted.
        return (key->access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
    }

    // Finds the key `names` below the handle's key in the current view.
    LONG ReadKey(HKEY key, const std::vector<std::u16string>& names, LayeredKey* found, FILETIME* modified) {
        std::vector<const HiveKey*> layers;
        const LONG rc = ReadLayers(key->hive, &layers, modified);
        if (rc != ERROR_SUCCESS) return rc;
        // Two steps tell two failures apart: when the handle's own key is gone the result is
        // ERROR_KEY_DELETED, and when only the key below it is missing it is ERROR_FILE_NOT_FOUND,
        // the one code that lets Create go on.
        const LayeredKey base = LayeredKey(std::move(layers)).Find(key->path);
        if (!base.exists()) return ERROR_KEY_DELETED;
        *found = base.Find(names);
        return found->exists() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }

    // ERROR_SUCCESS when the handle's key exists in the current view, else
    // ERROR_KEY_DELETED (or the code of reading the hive).
    LONG ExistsForChange(HKEY key) {
        LayeredKey found;
        return ReadKey(key, {}, &found, nullptr);
    }

    // The handle's key in `root`, the tree changes go to; when the key
    // exists only in a layer below, its path is added to `root` (the
    // caller checked that it exists: ExistsForChange).
    LONG WritableKey(HiveKey& root, HKEY key, HiveKey** found, bool* changed) {
        *found = FindKey(root, key->path);
        if (*found != nullptr) return ERROR_SUCCESS;
        // The other hives have a single layer, so no lower one could hold the key.
        if (key->hive != kClassesRoot) return ERROR_KEY_DELETED;
        std::vector<const HiveKey*> layers;
        if (ReadLayers(key->hive, &layers, nullptr) != ERROR_SUCCESS ||
            !LayeredKey(std::move(layers)).Find(key->path).exists())
            return ERROR_KEY_DELETED;
        // Passes the right to create whatever the handle's access is, since the key already exists
        // in the view. The tree being changed is the top layer, so from then on the key's values
        // are read from it alone.
        return CreatePath(&root, KEY_CREATE_SUB_KEY, key->path, found, changed);
    }

    // The keys deleted in the batch just ended that the system hive keeps
    // registered, with the file holding each.
    std::vector<RegKeptKey> KeptBySystem() {
        std::vector<RegKeptKey> kept;
        if (batch_deletes_.empty() || MachineClasses()) return kept;
        const HiveKey* system = nullptr;
        const HiveKey* fragments = nullptr;
        std::string ignored;
        // The batch has already ended successfully, so a failed read gives an empty list and its
        // text is dropped; the caller's result does not change.
        if (store_.Read(SystemHivePath(), places_.privileged, &system, nullptr, &ignored) != ERROR_SUCCESS ||
            store_.ReadFragments(places_, &fragments, &ignored) != ERROR_SUCCESS)
            return kept;
        // std::unique drops only neighbouring duplicates, so the sort must come first. A key
        // deleted twice is then reported once.
        std::sort(batch_deletes_.begin(), batch_deletes_.end());
        batch_deletes_.erase(std::unique(batch_deletes_.begin(), batch_deletes_.end()), batch_deletes_.end());
        for (const auto& path : batch_deletes_) {
            const HiveKey* key = system;
            std::string file = SystemHivePath();
            // The writable part is asked first: a key held by both it and a fragment is listed
            // once, with the writable part's file.
            if (FindKey(*system, path) == nullptr) {
                key = fragments;
                file = store_.FragmentHolding(path);
            }
            // Deleted keys that neither tree holds are left out. Passing this test also means that
            // each FindSubkey in the loop below finds its key.
            if (file.empty() || FindKey(*key, path) == nullptr) continue;
            std::u16string text;
            // The recorded path is folded, so the text is rebuilt from the names as the tree holds
            // them, joined with backslashes.
            for (const auto& name : path) {
                key = key->FindSubkey(name);
                if (!text.empty()) text += u'\\';
                text += key->name();
            }
            kept.push_back(RegKeptKey{std::move(text), std::move(file)});
        }
        return kept;
    }

    // Walks `names` down from `key`, adding missing keys when `access`
    // allows it.
    static LONG CreatePath(HiveKey* key, REGSAM access, const std::vector<std::u16string>& names, HiveKey** result,
                           bool* created) {
        for (const auto& name : names) {
            HiveKey* subkey = key->FindSubkey(name);
            if (subkey == nullptr) {
                // Walking through existing keys needs no right, adding does. The test fails at the
                // first missing key, before anything was added, so a refusal leaves the tree as it
                // was.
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
        // Comparing first lets callers leave *changed alone when a value is set to what it already
        // is.
        const HiveValue* old = key->FindValue(name);
        if (old != nullptr && old->type == type && old->data == data) return false;
        key->SetValue(name, type, data);
        return true;
    }

    static LONG CopyData(const HiveValue& value, DWORD* type, BYTE* data, DWORD* size) {
        // The type is reported even when the data does not fit. `size` must not be null when
        // `data` is given, which is checked before this is reached; a null `data` asks for the
        // size alone and succeeds.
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
            // The length test must come before std::equal, which would otherwise read past the end
            // of a shorter handle path. For the path A, B without including_self, a handle on A, B
            // has 2 names where 3 are needed and is skipped, while one on A, B, C is marked.
            if (handle->hive != hive || handle->path.size() < path.size() + (including_self ? 0 : 1)) continue;
            if (std::equal(path.begin(), path.end(), handle->path.begin())) handle->deleted = true;
        }
    }

    HKEY NewHandle(HKEY base, const std::vector<std::u16string>& names, REGSAM sam) {
        // Held by a unique_ptr until it is in handles_, so that nothing leaks if an allocation
        // throws on the way. After release the handle lives until Close deletes it.
        auto handle = std::make_unique<RegistryKey>();
        handle->hive = base->hive;
        handle->path = base->path;
        // The base path is folded already. Folding the rest gives handles opened under different
        // spellings equal paths.
        for (const auto& name : names) handle->path.push_back(FoldName(name));
        handle->access = sam;
        handles_.insert(handle.get());
        return handle.release();
    }

    std::mutex mutex_;
    std::condition_variable batch_ended_;
    RegistryPlaces places_;
    HiveStore store_;
    bool machine_classes_ = false;
    bool machine_read_ = false;  // within WithMachineClasses
    int batch_depth_ = 0;
    std::thread::id batch_thread_;
    bool batch_doomed_ = false;
    std::vector<std::vector<std::u16string>> batch_deletes_;  // HKEY_CLASSES_ROOT keys deleted in the batch
    RegistryKey roots_[kHiveCount];
    // The handles given out and not yet closed. The predefined keys are not among them, so
    // MarkDeleted never marks one.
    std::unordered_set<RegistryKey*> handles_;
    // The text of the call in progress, guarded by the mutex; on failure Run moves it to the
    // calling thread's last_error_text.
    std::string error_text_;
};

}  // namespace

HKEY RegRootKey(unsigned index) { return Registry::Instance().Root(index); }

LONG RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD, REGSAM sam, HKEY* result) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        // Checked before the next line writes through it; after that, any failure leaves the
        // caller a null handle.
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
        // Other options are refused, not ignored, so a caller is not given a lasting key where it
        // asked for something else.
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
        // CopyData reads *size whenever `data` is given, so a buffer without a size is refused
        // here.
        if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
        return registry.QueryValue(key, value_name, type, data, size);
    });
}

LONG RegSetValueEx(HKEY key, const char16_t* value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] {
        // Null data is accepted with a size of 0, which stores an empty value.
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
        // A null path is refused here, while RegDeleteTree passes it on to DeleteKey.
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
    // A string view need not end in a NUL, but the path is handed on as a plain pointer, so a
    // terminated copy is made that lasts through the call.
    const std::u16string path(sub_key);
    return registry.Run([&] { return registry.GetString(key, path.c_str(), value_name, out); });
}

LONG RegSetString(HKEY key, std::u16string_view sub_key, const char16_t* value_name, std::u16string_view text) {
    Registry& registry = Registry::Instance();
    const std::u16string path(sub_key);
    return registry.Run([&] { return registry.SetString(key, path.c_str(), value_name, text); });
}

LONG RegBeginBatch() {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.BeginBatch(); }, true);
}

LONG RegEndBatch() {
    Registry& registry = Registry::Instance();
    // Cleared before Run, so the list is empty even when the call fails before reaching EndBatch.
    last_kept_keys.clear();
    return registry.Run([&] { return registry.EndBatch(false); });
}

LONG RegAbandonBatch() {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.EndBatch(true); }, true);
}

void RegUseMachineClasses(BOOL machine) {
    Registry& registry = Registry::Instance();
    // The setting holds for the whole process. Handles store no tree, so those already open in
    // HKEY_CLASSES_ROOT follow it at their next call too.
    registry.Run([&] {
        registry.UseMachineClasses(machine != 0);
        return ERROR_SUCCESS;
    });
}

// Answers for the calling thread, so it has to be asked on the thread that ended the batch.
std::vector<RegKeptKey> RegKeysKeptBySystem() { return last_kept_keys; }

DWORD RegLastErrorTextUtf8(char* buffer, DWORD size) {
    const std::string& text = last_error_text;
    if (buffer != nullptr && size != 0) {
        // One byte is kept for the NUL: a text of 10 bytes with size 4 gives 3 bytes and a NUL,
        // and the call returns 10, from which the caller can tell that the text was cut.
        const std::size_t copied = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<DWORD>(text.size());
}

LONG RegGetMachineString(std::u16string_view sub_key, const char16_t* value_name, std::u16string* out) {
    Registry& registry = Registry::Instance();
    const std::u16string path(sub_key);
    return registry.Run([&] {
        // While GetString runs, the mutex taken by Run keeps other threads' calls from working
        // with the narrowed view.
        return registry.WithMachineClasses(
            [&] { return registry.GetString(HKEY_CLASSES_ROOT, path.c_str(), value_name, out); });
    });
}

LONG RegTreeVersion(HKEY key, std::uint64_t* version) {
    Registry& registry = Registry::Instance();
    return registry.Run([&] { return registry.Version(key, version); });
}

std::string RegLastErrorText() { return last_error_text; }
