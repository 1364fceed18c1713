/*
 * Implements a small in-process server for one persistent object that holds a 32-bit value.
 * DllGetClassObject hands out the single static factory, the factory creates objects, and callers
 * then move the value in and out through a stream. Constructors and destructors keep a shared
 * count of live objects, and DllCanUnloadNow bases its answer on that count alone.
 */
#include "tests/library/persist_sample.h"

#include <atomic>
#include <new>

#include "platform/base/com_object.h"

namespace {

// Atomic because objects may be created and destroyed on different threads.
std::atomic<long> g_live{0};

class PersistSample final : public ComObject<PersistSample, IPersistSample, IPersistStream> {
public:
    // IPersist is the base of IPersistStream, so its IID is served through the same interface
    // pointer; without its own entry, a query for it would find no match.
    static constexpr InterfaceEntry<PersistSample> kInterfaces[] = {
        Serves<PersistSample, IPersistSample>(IID_IPersistSample),
        Serves<PersistSample, IPersistStream>(IID_IPersistStream),
        Serves<PersistSample, IPersistStream>(IID_IPersist),
    };
    PersistSample() { ++g_live; }
    ~PersistSample() { --g_live; }

    LONG Value() override { return value_; }
    void SetValue(LONG value) override { value_ = value; }

    HRESULT GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return E_POINTER;
        *clsid = CLSID_PersistSample;
        return S_OK;
    }
    // S_OK means changed since the last save, so a caller that asks first will always go on to
    // save.
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override {
        ULONG done = 0;
        // A stream can report success and still deliver fewer bytes at its end, so anything short
        // of the full 4 bytes is turned into E_FAIL.
        const HRESULT hr = stream->Read(&value_, sizeof value_, &done);
        return FAILED(hr) ? hr : (done == sizeof value_ ? S_OK : E_FAIL);
    }
    // Writes the value as it lies in memory, so the byte order is the machine's. The flag for
    // clearing the dirty state is ignored because no such state is kept.
    HRESULT Save(IStream* stream, BOOL) override { return stream->Write(&value_, sizeof value_, nullptr); }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (size == nullptr) return E_POINTER;
        size->QuadPart = sizeof value_;
        return S_OK;
    }

private:
    LONG value_ = 0;
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The factory is a static object that is never deleted, so it keeps no count and returns fixed
    // values.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) PersistSample();
        if (object == nullptr) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        // Gives up the creation reference. After a successful query the caller's reference keeps
        // the object alive; after a failed one this destroys it, which also brings the live count
        // back down.
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// C linkage and default visibility keep the plain name exported, so that dlsym can find it.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_PersistSample) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_live == 0 ? S_OK : S_FALSE; }
