// Holders that free an automation value when they go: OwnedBstr for a BSTR,
// OwnedVariant for a VARIANT.
#pragma once

#include <cstring>
#include <string_view>
#include <utility>

#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"

// Owns one BSTR (or none: a null BSTR, which reads as the empty string).
class OwnedBstr {
public:
    OwnedBstr() = default;
    // Takes over a BSTR the caller owns.
    explicit OwnedBstr(BSTR adopted) noexcept : b_(adopted) {}
    // A new BSTR holding `text`; null when memory runs out or the text is
    // too long for a BSTR (a failure only when `text` is not empty).
    static OwnedBstr Copy(std::u16string_view text) {
        return OwnedBstr(text.size() >= 0x40000000u ? nullptr
                                                    : SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    OwnedBstr(OwnedBstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
    OwnedBstr& operator=(OwnedBstr&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.b_, nullptr));
        return *this;
    }
    ~OwnedBstr() { SysFreeString(b_); }

    // Frees what is held and holds `adopted` instead.
    void Reset(BSTR adopted = nullptr) noexcept { SysFreeString(std::exchange(b_, adopted)); }
    // Frees what is held; the caller's API stores a new BSTR here.
    BSTR* Out() noexcept {
        Reset();
        return &b_;
    }
    // Gives up the BSTR without freeing it; the caller owns it.
    BSTR Detach() noexcept { return std::exchange(b_, nullptr); }

    BSTR get() const noexcept { return b_; }
    UINT Length() const noexcept { return SysStringLen(b_); }
    std::u16string_view View() const noexcept { return b_ == nullptr ? std::u16string_view() : std::u16string_view(b_, Length()); }

private:
    BSTR b_ = nullptr;
};

// A VARIANT that starts empty and clears itself (VariantClear) when it goes.
// It is a VARIANT, so its address passes wherever a VARIANT* is asked for.
struct OwnedVariant : VARIANT {
    OwnedVariant() noexcept {
        std::memset(static_cast<VARIANT*>(this), 0, sizeof(VARIANT));
    }
    OwnedVariant(const OwnedVariant&) = delete;
    OwnedVariant& operator=(const OwnedVariant&) = delete;
    ~OwnedVariant() { VariantClear(this); }

    // Clears the value (VT_EMPTY) and gives the address to fill.
    VARIANT* Out() noexcept {
        VariantClear(this);
        return this;
    }
    // Hands the value over to *to (which must hold nothing) and is left empty.
    void MoveTo(VARIANT* to) noexcept {
        std::memcpy(to, static_cast<VARIANT*>(this), sizeof(VARIANT));
        std::memset(static_cast<VARIANT*>(this), 0, sizeof(VARIANT));
    }
};
