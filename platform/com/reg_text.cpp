/*
 * Moves UTF-16 text between the registry and std::u16string. Both directions first copy the path,
 * since a string_view need not end in a NUL, then open or create the key, transfer the value and
 * close the key again before returning the registry's code.
 */
#include "platform/com/reg_text.h"

#include <algorithm>
#include <vector>

#include "platform/com/com.h"

LONG ReadRegText(HKEY root, std::u16string_view path, const char16_t* value_name, std::u16string* out) {
    const std::u16string key_path(path);
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(root, key_path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0;
    DWORD size = 0;
    rc = RegQueryValueEx(key, value_name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS && type != REG_SZ) rc = ERROR_FILE_NOT_FOUND;
    std::vector<BYTE> data;
    // The size from the first query may be out of date by now, so ERROR_MORE_DATA retries with the
    // size just reported, and the type is tested again.
    while (rc == ERROR_SUCCESS) {
        data.resize(size);
        DWORD got = size;
        rc = RegQueryValueEx(key, value_name, nullptr, &type, data.data(), &got);
        if (rc == ERROR_MORE_DATA) {  // changed by another writer meanwhile
            size = got;
            rc = ERROR_SUCCESS;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        if (type != REG_SZ) {
            rc = ERROR_FILE_NOT_FOUND;
            break;
        }
        std::u16string text(got / sizeof(char16_t), u'\0');
        std::copy_n(data.data(), text.size() * sizeof(char16_t), reinterpret_cast<BYTE*>(text.data()));
        // Stored text may or may not include its NUL; cutting at the first one gives the same
        // result for both.
        const auto nul = text.find(u'\0');
        if (nul != std::u16string::npos) text.resize(nul);
        *out = std::move(text);
        break;
    }
    RegCloseKey(key);
    return rc;
}

LONG WriteRegText(HKEY root, std::u16string_view path, const char16_t* value_name, std::u16string_view text) {
    const std::u16string key_path(path);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(root, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                             nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const std::u16string value(text);
    // The byte count includes the terminating NUL: "abc" is stored as 8 bytes.
    rc = RegSetValueEx(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

std::u16string GuidText(REFGUID guid) {
    // 38 characters, braces included, plus the NUL that the returned string leaves out.
    OLECHAR buffer[39];
    StringFromGUID2(guid, buffer, 39);
    return std::u16string(buffer, 38);
}
