// ComObject: the IUnknown part of an object that serves interfaces.
//
// A class derives from ComObject<Self, I1, I2, ...> and lists what it
// answers for in a static table:
//
//     static constexpr InterfaceEntry<Self> kInterfaces[] = {
//         Serves<Self, IStream>(IID_IStream),
//         Serves<Self, IStream>(IID_ISequentialStream),
//     };
//
// QueryInterface looks the IID up in that table; IID_IUnknown is always
// answered, with the first entry's pointer so that an object's identity is
// one pointer. An entry may use a cast function of its own that returns null
// when this object does not serve the interface (the first entry's never
// does). A class that keeps its destructor private names
// `friend class ComObject<Self, ...>` so that the last Release can delete it. A new object starts with one reference, owned by whoever
// created it; the last Release deletes it (through the derived type, so no
// virtual destructor is needed). The count is atomic.
//
// Aggregation: an object built with a non-null outer unknown delegates
// QueryInterface, AddRef and Release of every interface to the outer
// object; its own lifetime is then controlled through Inner(), the
// non-delegating unknown the outer object keeps. Inner()'s QueryInterface
// answers IID_IUnknown with Inner() itself. Without an outer object Inner()
// behaves as the object's own IUnknown.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/unknown.h"

template <typename Object>
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(Object*);
};

template <typename Object, typename I>
void* InterfaceOf(Object* object) {
    return static_cast<I*>(object);
}

// The table entry for interface I of Object, answered for `iid`. The table
// is written inside the class, where Object is not yet complete; the cast is
// instantiated later, when it is.
template <typename Object, typename I>
constexpr InterfaceEntry<Object> Serves(const IID& iid) {
    return {&iid, &InterfaceOf<Object, I>};
}

template <typename Derived, typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return controlling_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return controlling_->AddRef(); }
    ULONG Release() override { return controlling_->Release(); }

    // The non-delegating unknown (see above).
    IUnknown* Inner() noexcept { return &inner_; }
    bool Aggregated() const noexcept { return controlling_ != &inner_; }

protected:
    explicit ComObject(IUnknown* outer = nullptr) noexcept : inner_(this), controlling_(outer ? outer : &inner_) {}
    ~ComObject() = default;

private:
    class NonDelegating final : public IUnknown {
    public:
        explicit NonDelegating(ComObject* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (ppv == nullptr) return E_POINTER;
            *ppv = owner_->Find(riid);
            if (*ppv == nullptr) return E_NOINTERFACE;
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++references_; }
        ULONG Release() override {
            const ULONG left = --references_;
            if (left == 0) delete static_cast<Derived*>(owner_);
            return left;
        }

    private:
        ComObject* owner_;
        std::atomic<ULONG> references_{1};
    };

    void* Find(REFIID riid) {
        auto* self = static_cast<Derived*>(this);
        if (riid == IID_IUnknown) return Aggregated() ? static_cast<void*>(&inner_) : Derived::kInterfaces[0].cast(self);
        for (const auto& entry : Derived::kInterfaces) {
            if (riid != *entry.iid) continue;
            if (void* found = entry.cast(self)) return found;
        }
        return nullptr;
    }

    NonDelegating inner_;
    IUnknown* controlling_;
};
