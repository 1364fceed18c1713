// Objects that methods hand out (storages, streams, element records) are
// made as any client makes them: by CLSID through the class registry, so
// they work only while the library is registered.
#pragma once

#include "library/method_guard.h"
#include "platform/com/com.h"

// The end of a creation that gave `hr` and `unknown`: a failure (other than
// E_NOINTERFACE) raises HResultError with its HRESULT, then OleRun runs and a
// failure of it is raised; an object that does not answer `iid` raises
// HResultError(E_POINTER), the failure of using the object it did not give.
template <typename I>
ComPtr<I> FinishCreation(HRESULT hr, const ComPtr<IUnknown>& unknown, REFIID iid) {
    if (hr == E_NOINTERFACE) throw HResultError(E_POINTER);
    if (FAILED(hr)) throw HResultError(hr);
    ThrowIfFailed(OleRun(unknown.get()));
    ComPtr<I> object;
    if (FAILED(unknown.As(iid, &object))) throw HResultError(E_POINTER);
    return object;
}

// CoCreateInstance(clsid, no outer object, CLSCTX_ALL, IID_IUnknown), then
// FinishCreation. Returns the one reference, which the caller owns.
template <typename I>
ComPtr<I> CreateLibraryObject(REFCLSID clsid, REFIID iid) {
    ComPtr<IUnknown> unknown;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid());
    return FinishCreation<I>(hr, unknown, iid);
}

// Many objects of one class made in one call (the records of a listing): the
// class is looked up by CLSID through the class registry once, at the first
// Create, which then and afterwards makes each object with the class factory
// found (CoGetClassObject, CLSCTX_ALL), so a registration changed before the
// first Create counts for every object. Create raises as CreateLibraryObject
// does: the failure of CoGetClassObject or of the factory's CreateInstance,
// E_POINTER for a class that answers no IClassFactory, then FinishCreation.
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
        ComPtr<IUnknown> unknown;
        const HRESULT hr = factory_->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid());
        return FinishCreation<I>(hr, unknown, iid_);
    }

private:
    const CLSID clsid_;
    const IID iid_;
    ComPtr<IClassFactory> factory_;
};

// A new object of class `clsid` (CreateLibraryObject) that wraps `wrapped`
// through its Initialize (ISSStorage or ISSStream); a failing Initialize
// raises HResultError with the error information the new object posted.
template <typename I>
ComPtr<I> NewWrapperObject(REFCLSID clsid, REFIID iid, IUnknown* wrapped) {
    ComPtr<I> object = CreateLibraryObject<I>(clsid, iid);
    I* created = object.get();
    CallLibraryObject(created, iid, [&] { return created->Initialize(wrapped); });
    return object;
}
