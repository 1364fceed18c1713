// Registry access for the components: a key handle that closes itself, and
// reading and writing string values by QString names.
#pragma once

#include <QString>
#include <optional>

#include "platform/registry/registry.h"

class RegKeyHandle {
public:
    // Opens `path` below `root`, creating missing keys; nullopt when the key
    // cannot be opened or created.
    static std::optional<RegKeyHandle> Create(HKEY root, const QString& path);
    // Opens an existing key; nullopt when it is missing or cannot be read.
    static std::optional<RegKeyHandle> Open(HKEY root, const QString& path);

    RegKeyHandle(RegKeyHandle&& other) noexcept;
    RegKeyHandle& operator=(RegKeyHandle&& other) noexcept;
    RegKeyHandle(const RegKeyHandle&) = delete;
    RegKeyHandle& operator=(const RegKeyHandle&) = delete;
    ~RegKeyHandle();

    HKEY Handle() const { return FKey; }

    enum class ValueKind { Missing, String, OtherType };
    struct StringValue {
        ValueKind Kind = ValueKind::Missing;
        QString Text;  // up to the first NUL; empty unless Kind is String
    };
    // Reads a REG_SZ (or REG_EXPAND_SZ) value.
    StringValue ReadString(const QString& name) const;
    // Writes a REG_SZ value; returns the registry's error code.
    LONG WriteString(const QString& name, const QString& text) const;
    // Deletes the subkey with everything below it; returns the error code.
    LONG DeleteTree(const QString& subKey) const;

private:
    explicit RegKeyHandle(HKEY key) : FKey(key) {}
    HKEY FKey = nullptr;
};
