// InterfaceHolder<I>: one counted reference to a platform object (a storage
// or a stream), or none (not initialised), with the root of the file it
// belongs to when that is known (change_group.h). The base of the wrappers
// CStorage and CStream, and what their automation classes share for
// Initialize, Attach, Detach and the pointer property.
#pragma once

#include <utility>

#include "library/change_group.h"
#include "library/method_guard.h"
#include "platform/base/com_ptr.h"

template <typename I>
class InterfaceHolder {
public:
    bool Initialized() const noexcept { return static_cast<bool>(held_); }
    // The held object; raises HResultError(E_POINTER) when there is none.
    I* Get() const {
        if (!held_) throw HResultError(E_POINTER);
        return held_.get();
    }
    // Holds `object` (whose reference it takes over), releasing what it held;
    // no root is known for it.
    void Keep(ComPtr<I> object) noexcept {
        link_ = RootLink();
        root_ = nullptr;
        held_ = std::move(object);
    }
    // Holds `object` as Keep does and finds the root of its file: the one
    // linked to it, which this holder then links to it as well (the link
    // holds the root); else the object itself when it is a storage (a root
    // is its own).
    void Wrap(ComPtr<I> object) {
        Keep(std::move(object));
        if (!held_) return;
        const ComPtr<IStorage> root = RootOf(held_.get());
        link_ = RootLink(held_.get(), root.get());
        root_ = root.get();  // held by the link, or the held object itself
    }
    // Gives the held reference (or null) to the caller; holds none after.
    I* Detach() noexcept {
        link_ = RootLink();
        root_ = nullptr;
        return held_.Detach();
    }
    // The root of the held object's file, or null when none is known.
    IStorage* Root() const noexcept { return root_; }

private:
    ComPtr<I> held_;
    IStorage* root_ = nullptr;
    RootLink link_;
};

// Initialize (adopt false) and Attach (adopt true) of a wrapping class with
// identity `who`: a null `given` gives E_POINTER; an object without `iid`
// gives E_NOINTERFACE, both without error information and with the holder
// unchanged. Another failure of that query fails under the guard. Otherwise
// the holder releases what it held and keeps the object: with a reference
// of its own (Initialize), or with the caller's, which it takes over
// (Attach).
template <typename I>
HRESULT WrapGiven(const ClassIdentity& who, IUnknown* given, REFIID iid, bool adopt, InterfaceHolder<I>* holder) {
    if (given == nullptr) return E_POINTER;
    ComPtr<I> object;
    const HRESULT hr = given->QueryInterface(iid, object.OutVoid());
    if (hr == E_NOINTERFACE) return E_NOINTERFACE;
    return RunGuarded(who, [&] {
        ThrowIfFailed(hr);
        if (adopt) given->Release();
        holder->Wrap(std::move(object));
        return S_OK;
    });
}

// The pointer property (StoragePtr, StreamPtr): *pVal is set to null first,
// then receives the held object as IUnknown with a reference for the caller;
// a holder without an object fails with E_POINTER under the guard.
template <typename I>
HRESULT HeldPointer(const ClassIdentity& who, const InterfaceHolder<I>& holder, IUnknown** pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    return RunGuarded(who, [&] {
        I* object = holder.Get();
        object->AddRef();
        *pVal = object;
        return S_OK;
    });
}

// Detach: *pVal receives the held object (or null) with its reference; the
// holder holds none after.
template <typename I>
HRESULT DetachHeld(InterfaceHolder<I>* holder, IUnknown** pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = holder->Detach();
    return S_OK;
}

// The dispatch identifiers of Initialize and Attach, shared by ISSStorage and
// ISSStream.
inline constexpr DISPID kInitializeDispid = 2;
inline constexpr DISPID kAttachDispid = 3;

// The member that IDispatch::Invoke runs for `member` of a wrapping class.
// A dispatch caller keeps its arguments (it clears them after the call), so
// Attach cannot take over the caller's reference there: called through
// IDispatch it runs as Initialize and keeps a reference of its own. Only a
// call through the method table hands a reference over.
constexpr DISPID DispatchedMember(DISPID member) { return member == kAttachDispid ? kInitializeDispid : member; }
