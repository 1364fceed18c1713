/*
 * Wraps registry calls in a handle that owns one open key. Create and Open yield a handle only on
 * success, moves pass the key on, and the destructor closes it. Names and texts cross into the
 * registry as UTF-16.
 */
#include "components/registry_access.h"

#include <utility>

namespace {

std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

}  // namespace

std::optional<RegKeyHandle> RegKeyHandle::Create(HKEY root, const QString& path) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, ToU16(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    return RegKeyHandle(key);
}

std::optional<RegKeyHandle> RegKeyHandle::Open(HKEY root, const QString& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, ToU16(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    return RegKeyHandle(key);
}

RegKeyHandle::RegKeyHandle(RegKeyHandle&& other) noexcept : FKey(std::exchange(other.FKey, nullptr)) {}

// The key held so far is closed before the other is taken over. The self-check matters: without
// it, that close would hit the very key being kept.
RegKeyHandle& RegKeyHandle::operator=(RegKeyHandle&& other) noexcept {
    if (this != &other) {
        if (FKey != nullptr) RegCloseKey(FKey);
        FKey = std::exchange(other.FKey, nullptr);
    }
    return *this;
}

RegKeyHandle::~RegKeyHandle() {
    if (FKey != nullptr) RegCloseKey(FKey);
}

// An unsupported type gets its own kind; other failures, a denied read included, count as Missing.
RegKeyHandle::StringValue RegKeyHandle::ReadString(const QString& name) const {
    std::u16string text;
    switch (RegGetString(FKey, u"", ToU16(name).c_str(), &text)) {
    case ERROR_SUCCESS:
        return {ValueKind::String, QString::fromStdU16String(text)};
    case ERROR_UNSUPPORTED_TYPE:
        return {ValueKind::OtherType, {}};
    default:
        return {};
    }
}

LONG RegKeyHandle::WriteString(const QString& name, const QString& text) const {
    return RegSetString(FKey, u"", ToU16(name).c_str(), ToU16(text));
}

LONG RegKeyHandle::DeleteTree(const QString& subKey) const { return RegDeleteTree(FKey, ToU16(subKey).c_str()); }
