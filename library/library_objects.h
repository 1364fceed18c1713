// Objects that methods hand out (storages, streams, element records) are
// made as any client makes them: by CLSID through the class registry, so
// they work only while the library is registered.
#pragma once

#include "library/change_group.h"
#include "library/method_guard.h"
#include "platform/com/com.h"

// CoCreateInstance(clsid, no outer object, CLSCTX_ALL, IID_IUnknown), then
// OleRun, then QueryInterface for `iid`. A failure of the creation (other
// than E_NOINTERFACE) or of OleRun raises HResultError with its HRESULT; a
// class that does not answer the interface raises HResultError(E_POINTER),
// the failure of using the object it did not give. Returns the one
// reference, which the caller owns.
template <typename I>
ComPtr<I> CreateLibraryObject(REFCLSID clsid, REFIID iid) {
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid());
    if (hr == E_NOINTERFACE) throw HResultError(E_POINTER);
    if (FAILED(hr)) throw HResultError(hr);
    ThrowIfFailed(OleRun(unknown.get()));
    ComPtr<I> object;
    if (FAILED(unknown.As(iid, &object))) throw HResultError(E_POINTER);
    return object;
}

// Many objects of one class made in one call (the records of a listing): the
// class is looked up by CLSID through the class registry once, at the first
// Create, which then and afterwards makes each object with the class factory
// found (CoGetClassObject, CLSCTX_ALL), asking it for `iid` at once, so a
// registration changed before the first Create counts for every object.
// Create raises as CreateLibraryObject does: the failure of CoGetClassObject
// or of the factory's CreateInstance, E_POINTER for a class that answers no
// IClassFactory or no `iid`, then the failure of OleRun.
template <typename I>
class LibraryObjectMaker {
public:
    LibraryObjectMaker(REFCLSID clsid, REFIID iid) : clsid_(clsid), iid_(iid) {}

    ComPtr<I> Create() {
        if (!factory_) {
            const HRESULT found = CoGetClassObject(clsid_, CLSCTX_ALL, nullptr, IID_IClassFactory, factory_.OutVoid());
            if (found == E_NOINTERFACE) throw HResultError(E_POINTER);
            ThrowIfFailed(found);
            if (!factory_) throw HResultError(E_UNEXPECTED);
        }
        ComPtr<I> object;
        const HRESULT hr = factory_->CreateInstance(nullptr, iid_, object.OutVoid());
        if (hr == E_NOINTERFACE) throw HResultError(E_POINTER);
        ThrowIfFailed(hr);
        ThrowIfFailed(OleRun(object.get()));
        return object;
    }

private:
    const CLSID clsid_;
    const IID iid_;
    ComPtr<IClassFactory> factory_;
};

// A new object of class `clsid` (CreateLibraryObject) that wraps `wrapped`
// through its Initialize (ISSStorage or ISSStream), knowing it belongs to
// the file whose root is `root` (null: not known; change_group.h); a failing
// Initialize raises HResultError with the error information the new object
// posted.
template <typename I>
ComPtr<I> NewWrapperObject(REFCLSID clsid, REFIID iid, IUnknown* wrapped, IStorage* root) {
    ComPtr<I> object = CreateLibraryObject<I>(clsid, iid);
    I* created = object.get();
    const RootLink link(wrapped, root);  // for the Initialize, which links it itself
    CallLibraryObject(created, iid, [&] { return created->Initialize(wrapped); });
    return object;
}
