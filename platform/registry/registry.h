// The registry: five root keys, each a tree of keys holding named values.
// Key and value names are case-insensitive and keep the case they were
// created with. Each root key's tree (hive) is kept as a text file of the
// user's in $TARVIX_REGISTRY_DIR, else $XDG_CONFIG_HOME/tarvix/registry,
// else ~/.config/tarvix/registry (the folder is looked up again at every
// call and created when first written). Changes made by other processes are
// seen by the next call.
//
// HKEY_CLASSES_ROOT is the user's classes over the system hive, the classes
// of the whole machine: fragment files that packages install and the
// administrator's writable part (places.h says where; hive_store.h how the
// fragments combine). The files are all in the text form of hive_text.h,
// with key paths from HKEY_CLASSES_ROOT. A key the user's classes hold hides
// the values of the same key in the system hive; subkeys merge. Changes go
// to the user's classes, and deleting touches only them: a key that the
// system hive holds stays (RegKeysKeptBySystem says which after a batch).
// A privileged process (root or set-id), and one that called
// RegUseMachineClasses(TRUE), sees the system hive alone and changes its
// writable part; a privileged process also ignores fragments not owned by
// root or writable by others.
//
// Every function returns a Win32 error code:
//   ERROR_SUCCESS           done
//   ERROR_FILE_NOT_FOUND    a missing key or value
//   ERROR_MORE_DATA         a buffer is too small; the needed size is stored
//   ERROR_NO_MORE_ITEMS     enumeration index past the end
//   ERROR_INVALID_HANDLE    null, closed or unknown key handle
//   ERROR_INVALID_PARAMETER a null pointer where one is required, a reserved
//                           argument that is not zero/null, a malformed path
//                           (empty component, name over 255 characters,
//                           more than 512 levels), a value name over 16383
//                           characters, or data over 16 MiB
//   ERROR_ACCESS_DENIED     the handle lacks the access right the call
//                           needs, a key with subkeys passed to RegDeleteKey,
//                           or a hive file that cannot be read or written
//   ERROR_DISK_FULL         no room to save the change, or the hive file
//                           would grow past 256 MiB
//   ERROR_KEY_DELETED       the handle's key was deleted meanwhile
//   ERROR_BADKEY            a hive file that cannot be parsed; it is left
//                           untouched and RegLastErrorText names file and line
// A change is saved to disk atomically before the call returns; a failing
// call changes nothing. All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using REGSAM = DWORD;

// The root key with index 0..4 (HKEY_CLASSES_ROOT .. HKEY_CURRENT_CONFIG);
// null for any other index. Root keys need not be closed.
extern "C" HKEY RegRootKey(unsigned index);
#define HKEY_CLASSES_ROOT (RegRootKey(0))
#define HKEY_CURRENT_USER (RegRootKey(1))
#define HKEY_LOCAL_MACHINE (RegRootKey(2))
#define HKEY_USERS (RegRootKey(3))
#define HKEY_CURRENT_CONFIG (RegRootKey(4))

// Access rights. A handle from RegOpenKeyEx or RegCreateKeyEx allows what
// its `sam` asks for; root keys allow everything. Queries need
// KEY_QUERY_VALUE, RegSetValueEx and RegDeleteValue KEY_SET_VALUE, creating
// a key KEY_CREATE_SUB_KEY, RegEnumKeyEx KEY_ENUMERATE_SUB_KEYS. Deleting
// keys needs no right on the handle passed.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types. Any 32-bit type number can be stored; these are the ones
// the hive file writes in a readable form.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;  // text naming environment variables; read as stored
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Key paths: names joined by "\", one leading "\" allowed; null, "" and "\"
// name the key itself. A key name is 1 to 255 characters, anything but "\".

// Opens an existing key below `key` (null or empty `sub_key` opens `key`
// itself again). `options` is ignored. On success *result receives a new
// handle that the caller closes with RegCloseKey; on failure it is set to
// null.
extern "C" LONG RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam, HKEY* result);
// Opens or creates the key and every missing key on the path. `reserved`,
// `class_name` and `security` are ignored; `options` must be
// REG_OPTION_NON_VOLATILE. *disposition (may be null) receives
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. *result as for
// RegOpenKeyEx.
extern "C" LONG RegCreateKeyEx(HKEY key, const char16_t* sub_key, DWORD reserved, const char16_t* class_name,
                               DWORD options, REGSAM sam, void* security, HKEY* result, DWORD* disposition);
// Frees a handle. Closing a root key is allowed and does nothing; a handle
// whose key was deleted is closed normally.
extern "C" LONG RegCloseKey(HKEY key);

// Reads a value (null or "" is the default value); `reserved` must be null.
// Any of type, data and size may be null, but data needs size. With data,
// *size is the buffer size in bytes in and the value's size out; when the
// buffer is too small, ERROR_MORE_DATA, *size = the value's size and *type
// set. Without data, *size receives the value's size. REG_SZ sizes count
// the terminating NUL; stored text is returned as stored, so readers must
// not assume termination (RegGetString does not).
extern "C" LONG RegQueryValueEx(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type, BYTE* data,
                                DWORD* size);
// Creates or replaces a value (null name = the default value) with `size`
// bytes from `data` (null only when size is 0). A replaced value keeps its
// place in the enumeration and the case of its name. REG_SZ data should
// count the terminating NUL.
extern "C" LONG RegSetValueEx(HKEY key, const char16_t* value_name, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD size);
// Removes a value; ERROR_FILE_NOT_FOUND when there is none.
extern "C" LONG RegDeleteValue(HKEY key, const char16_t* value_name);
// Deletes `sub_key` with everything below it; a null, "" or "\" sub_key
// removes every value and subkey of `key` but keeps `key`. Open handles to
// deleted keys give ERROR_KEY_DELETED from then on.
extern "C" LONG RegDeleteTree(HKEY key, const char16_t* sub_key);
// Deletes `sub_key` (non-null; "" deletes `key` itself, which must not be a
// root key) when it has no subkeys; ERROR_ACCESS_DENIED when it has some.
extern "C" LONG RegDeleteKey(HKEY key, const char16_t* sub_key);

// Enumeration: subkeys in case-insensitive name order, values in creation
// order; an index past the end gives ERROR_NO_MORE_ITEMS. `name` and
// `name_len` are required; *name_len is the buffer size in characters in
// and the name's length (without NUL) out. When the name does not fit:
// ERROR_MORE_DATA with *name_len = the buffer size needed, NUL counted.
// `reserved` must be null.
//
// RegEnumKeyEx: keys have no class, so class_name (if given, with
// class_len) receives "" and *class_len 0. *last_write (may be null)
// receives the time the hive was last written.
extern "C" LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* reserved,
                             char16_t* class_name, DWORD* class_len, FILETIME* last_write);
// RegEnumValue: type, data and size as for RegQueryValueEx. On
// ERROR_MORE_DATA nothing but the sizes and *type is written.
extern "C" LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* reserved, DWORD* type,
                             BYTE* data, DWORD* size);
// The number of subkeys and values of `key` (either pointer may be null).
extern "C" LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values);

// Text values, the one set of helpers every layer above uses. `sub_key` is
// a path below `key`, created by RegSetString when missing ("" is `key`
// itself); a null or "" value_name is the default value.
//
// RegGetString reads a REG_SZ or REG_EXPAND_SZ value (as stored, nothing
// expanded) into *out, up to its first NUL, whether or not it is
// terminated. A missing key or value gives ERROR_FILE_NOT_FOUND, a value of
// another type ERROR_UNSUPPORTED_TYPE; *out is unchanged on failure.
LONG RegGetString(HKEY key, std::u16string_view sub_key, const char16_t* value_name, std::u16string* out);
// RegSetString creates `sub_key` when missing and sets its REG_SZ value
// `value_name` to `text` with a terminating NUL, in one change. Text holding
// a NUL gives ERROR_INVALID_PARAMETER.
LONG RegSetString(HKEY key, std::u16string_view sub_key, const char16_t* value_name, std::u16string_view text);
// RegGetString of HKEY_CLASSES_ROOT seen as the system hive alone (what
// stays when the user's classes are passed over).
LONG RegGetMachineString(std::u16string_view sub_key, const char16_t* value_name, std::u16string* out);

// A number that changes whenever what this process sees of the registry
// changes: a change made here, or one made by another process, which this
// call notices as every call does. Readers keep what they derived from the
// registry while the number stays the same. ERROR_SUCCESS, or the code of
// reading `key`'s hive.
LONG RegTreeVersion(HKEY key, std::uint64_t* version);

// Batches: the changes between RegBeginBatch and the matching RegEndBatch
// are made in memory and saved by RegEndBatch in one rewrite of each hive
// file they touch, atomically: other processes, and a process killed within
// the batch, see each hive as it was before the batch or after it, never
// between. The hive's folder stays locked from the batch's first change to
// its end, so other processes' changes wait; other threads of this process
// wait for the end of the batch in every registry call. Calls inside the
// batch see its changes. Batches nest by count: only the outermost
// RegEndBatch saves. RegAbandonBatch, at any depth, drops the batch's
// changes at once; later changes in it fail with ERROR_CANCELLED, the
// outermost RegEndBatch then returns ERROR_CANCELLED and the outermost
// RegAbandonBatch ERROR_SUCCESS. Ending or abandoning with no batch open
// gives ERROR_INVALID_FUNCTION. Outside a batch every change is saved before
// its call returns. A batch must end on the thread that began it.
extern "C" LONG RegBeginBatch();
extern "C" LONG RegEndBatch();
extern "C" LONG RegAbandonBatch();

// A key of HKEY_CLASSES_ROOT that stays registered by the system hive.
struct RegKeptKey {
    std::u16string path;  // from HKEY_CLASSES_ROOT, as the system hive names it
    std::string file;     // the fragment or system hive file that holds it
};
// The keys that deletes in the last batch ended on this thread aimed at and
// that the system hive still holds (empty when that batch changed the
// system hive itself).
std::vector<RegKeptKey> RegKeysKeptBySystem();

// With TRUE, this process's HKEY_CLASSES_ROOT is the system hive alone and
// its changes go to the system hive's writable part (which needs the rights
// to write there), as in a privileged process; FALSE returns to the user's
// view (a privileged process keeps the system hive alone).
extern "C" void RegUseMachineClasses(BOOL machine);

// Why the last call on this thread failed, where the code alone does not
// tell: a hive file that cannot be parsed (naming the file and the line),
// read or written (naming the file and the system's reason), or a malformed
// key path. "" after a successful call (but RegBeginBatch and
// RegAbandonBatch keep it, so that it still tells why a batch was given up)
// and for other failures.
std::string RegLastErrorText();
// The same text, UTF-8, for C callers: copies up to size - 1 bytes of it and
// a NUL into `buffer` (when buffer is not null and size is not 0) and
// returns the text's length in bytes.
extern "C" DWORD RegLastErrorTextUtf8(char* buffer, DWORD size);
