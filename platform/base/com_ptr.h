// ComPtr<T>: owns one reference to an interface and releases it when it goes.
//
// Construction from a raw pointer adopts a reference the caller already owns
// (no AddRef); Share adds one. Copies add a reference, moves hand it over.
// Out and OutVoid release what is held and give the address an API fills
// with a new reference (CoCreateInstance, QueryInterface, OpenStream ...).
#pragma once

#include <utility>

#include "platform/base/unknown.h"

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* adopted) noexcept : p_(adopted) {}
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // A holder of a new reference to `p` (AddRef'd); null stays null.
    static ComPtr Share(T* p) noexcept {
        if (p != nullptr) p->AddRef();
        return ComPtr(p);
    }

    void Reset() noexcept {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    // Releases what is held; the caller's API stores a new reference here.
    T** Out() noexcept {
        Reset();
        return &p_;
    }
    void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }
    // Gives up the reference without releasing it; the caller owns it.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }

    // Queries the held object for `iid` into *out (which it resets first);
    // returns what QueryInterface returns, E_POINTER when nothing is held.
    template <typename U>
    HRESULT As(REFIID iid, ComPtr<U>* out) const {
        if (p_ == nullptr) {
            out->Reset();
            return E_POINTER;
        }
        return p_->QueryInterface(iid, out->OutVoid());
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
