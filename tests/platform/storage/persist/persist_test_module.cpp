// The module behind CLSID_PersistTestNumber, loaded by the component runtime
// in the OleLoadFromStream tests.
#include <atomic>

#include "tests/platform/storage/persist/persist_test_module.h"

namespace {

// Starts with one reference, which belongs to whoever created it, and deletes itself when the
// count reaches zero. Both bases derive from IUnknown, so the casts in QueryInterface decide which
// one a caller gets.
class Number final : public IPersistStream, public IPersistTestNumber {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        // IUnknown is answered through the same base whichever interface asks, which keeps the
        // pointer usable for identity comparison.
        if (riid == IID_IUnknown || riid == IID_IPersistTestNumber) {
            *ppv = static_cast<IPersistTestNumber*>(this);
        } else if (riid == IID_IPersist || riid == IID_IPersistStream) {
            *ppv = static_cast<IPersistStream*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The new count is kept in a local because the member is gone after the delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_PersistTestNumber;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        BYTE bytes[4];
        ULONG read = 0;
        const HRESULT hr = stream->Read(bytes, sizeof bytes, &read);
        if (FAILED(hr)) return hr;
        // A stream may return fewer bytes and still succeed, so the count needs its own check.
        // value_ stays unchanged on either failure.
        if (read != sizeof bytes) return STG_E_READFAULT;
        // Bytes 78 56 34 12 give 0x12345678. The top byte is widened to DWORD first, since
        // shifting it as an int could reach the sign bit.
        value_ = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<DWORD>(bytes[3]) << 24;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        const BYTE bytes[4] = {static_cast<BYTE>(value_), static_cast<BYTE>(value_ >> 8),
                               static_cast<BYTE>(value_ >> 16), static_cast<BYTE>(value_ >> 24)};
        return stream->Write(bytes, sizeof bytes, nullptr);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 4;
        return S_OK;
    }

    DWORD Get() override { return value_; }
    void Set(DWORD value) override { value_ = value; }

private:
    std::atomic<ULONG> references_{1};
    DWORD value_ = 0;
};

// The single instance is a global, so reference counts are fixed and QueryInterface adds none.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // The new object holds one reference and a served interface adds a second. Releasing the
        // first leaves the caller's one, or destroys the object if the interface was refused.
        auto* number = new Number;
        const HRESULT hr = number->QueryInterface(riid, ppv);
        static_cast<IPersistStream*>(number)->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

// Answers for one class only and clears the output for others. The factory decides whether the
// requested interface is served.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!(clsid == CLSID_PersistTestNumber)) {
        *ppv = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(riid, ppv);
}
