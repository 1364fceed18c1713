#include "components/registry_access.h"

#include <utility>
#include <vector>

namespace {

constexpr DWORD REG_EXPAND_SZ = 2;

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

RegKeyHandle::StringValue RegKeyHandle::ReadString(const QString& name) const {
    const std::u16string valueName = ToU16(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(FKey, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {ValueKind::OtherType, {}};
    std::vector<char16_t> data(size / sizeof(char16_t) + 1, u'\0');
    DWORD bufferSize = static_cast<DWORD>(data.size() * sizeof(char16_t));
    if (RegQueryValueEx(FKey, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bufferSize) !=
        ERROR_SUCCESS)
        return {};
    return {ValueKind::String, QString::fromUtf16(data.data())};
}

LONG RegKeyHandle::WriteString(const QString& name, const QString& text) const {
    const std::u16string data = ToU16(text);
    const auto size = static_cast<DWORD>((data.size() + 1) * sizeof(char16_t));
    return RegSetValueEx(FKey, ToU16(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), size);
}

LONG RegKeyHandle::DeleteTree(const QString& subKey) const { return RegDeleteTree(FKey, ToU16(subKey).c_str()); }
