// The registry: five root keys, each a tree of case-insensitive,
// case-preserving keys holding named values. Hives are kept as text files,
// one per root key, in $TARVIX_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/tarvix/registry, else ~/.config/tarvix/registry.
//
// Every function returns a Win32 error code: ERROR_SUCCESS, or
// ERROR_FILE_NOT_FOUND (missing key or value), ERROR_MORE_DATA (buffer too
// small; the needed size is stored), ERROR_NO_MORE_ITEMS (enumeration end),
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_BADKEY (a hive file
// that cannot be parsed; see RegLastErrorText), ERROR_ACCESS_DENIED (the
// hive cannot be written). A change is saved atomically before the call
// returns; a failing call changes nothing.
#pragma once

#include <string>

#include "platform/com/hresult.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using REGSAM = DWORD;

HKEY RegRootKey(unsigned index);
#define HKEY_CLASSES_ROOT (RegRootKey(0))
#define HKEY_CURRENT_USER (RegRootKey(1))
#define HKEY_LOCAL_MACHINE (RegRootKey(2))
#define HKEY_USERS (RegRootKey(3))
#define HKEY_CURRENT_CONFIG (RegRootKey(4))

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

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Opens an existing key below `key` (`sub_key` of components joined by "\",
// a leading "\" allowed; null or empty opens `key` itself again). The handle
// in *result is closed with RegCloseKey.
LONG RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD options, REGSAM sam, HKEY* result);
// Opens or creates the key and every missing key on the path. *disposition
// (may be null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY key, const char16_t* sub_key, DWORD reserved, const char16_t* class_name,
                    DWORD options, REGSAM sam, void* security, HKEY* result, DWORD* disposition);
// Closing a root key is allowed and does nothing.
LONG RegCloseKey(HKEY key);

// Reads a value (null or "" is the default value). Any of type, data and
// size may be null; with data, *size is the buffer size in and the value's
// size out. REG_SZ sizes count the terminating NUL.
LONG RegQueryValueEx(HKEY key, const char16_t* value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char16_t* value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char16_t* value_name);
// Deletes `sub_key` with everything below it; a null sub_key empties `key`
// but keeps it.
LONG RegDeleteTree(HKEY key, const char16_t* sub_key);
// Deletes a key that has no subkeys.
LONG RegDeleteKey(HKEY key, const char16_t* sub_key);

// Enumeration: subkeys in case-insensitive name order, values in creation
// order. *name_len is the buffer size in characters in and the name's
// length (without NUL) out.
LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* reserved, char16_t* class_name,
                  DWORD* class_len, FILETIME* last_write);
LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_len, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* size);
LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values);

// A text for the last failing call on this thread, naming the hive file and
// the line for a parse error ("" when none).
std::string RegLastErrorText();
