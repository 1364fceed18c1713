/*
 * Implements the error object and the per-thread slot that passes it from a failing method to its
 * caller. One object serves both sides: it is filled through ICreateErrorInfo and read through
 * IErrorInfo, and it owns private copies of its strings. SetErrorInfo puts a counted reference in
 * the slot and GetErrorInfo takes it out again, so an error is delivered once. The slot is
 * thread-local, which is why the code takes no lock around it.
 */
#include "platform/automation/error_info.h"

#include <new>

#include "platform/automation/bstr.h"
#include "platform/base/com_object.h"

namespace {

// The object CreateErrorInfo hands out: written through ICreateErrorInfo,
// read through IErrorInfo.
class ErrorInfo final : public ComObject<ErrorInfo, ICreateErrorInfo, IErrorInfo> {
public:
    static constexpr InterfaceEntry<ErrorInfo> kInterfaces[] = {
        Serves<ErrorInfo, ICreateErrorInfo>(IID_ICreateErrorInfo),
        Serves<ErrorInfo, IErrorInfo>(IID_IErrorInfo),
    };

    ErrorInfo() = default;
    // Fields that were never set are still null, which SysFreeString accepts.
    ~ErrorInfo() {
        SysFreeString(source_);
        SysFreeString(description_);
        SysFreeString(help_file_);
    }

    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Store(&source_, source); }
    HRESULT SetDescription(LPOLESTR description) override { return Store(&description_, description); }
    HRESULT SetHelpFile(LPOLESTR help_file) override { return Store(&help_file_, help_file); }
    HRESULT SetHelpContext(DWORD help_context) override {
        help_context_ = help_context;
        return S_OK;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (guid == nullptr) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Load(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return Load(description_, description); }
    HRESULT GetHelpFile(BSTR* help_file) override { return Load(help_file_, help_file); }
    HRESULT GetHelpContext(DWORD* help_context) override {
        if (help_context == nullptr) return E_INVALIDARG;
        *help_context = help_context_;
        return S_OK;
    }

private:
    // Copies before freeing, so a failed allocation leaves the field's old value in place. A null
    // copy counts as failure only when there was text to copy; a null text clears the field.
    static HRESULT Store(BSTR* field, LPCOLESTR text) {
        BSTR copy = SysAllocString(text);
        if (copy == nullptr && text != nullptr) return E_OUTOFMEMORY;
        SysFreeString(*field);
        *field = copy;
        return S_OK;
    }
    // Clears *out first, so the caller finds null there on an allocation failure too. A field set
    // to an empty string comes back as an empty non-null BSTR, distinct from one never set.
    static HRESULT Load(BSTR field, BSTR* out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        if (field == nullptr) return S_OK;
        *out = SysAllocStringLen(field, SysStringLen(field));
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    GUID guid_ = GUID_NULL;
    BSTR source_ = nullptr;
    BSTR description_ = nullptr;
    BSTR help_file_ = nullptr;
    DWORD help_context_ = 0;
};

// This thread's error object; released when the thread ends.
struct ErrorSlot {
    IErrorInfo* info = nullptr;
    ErrorSlot() = default;
    // Copying is disabled because two slots holding the same pointer would both release a single
    // reference.
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (info != nullptr) info->Release();
    }
};

thread_local ErrorSlot slot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = new (std::nothrow) ErrorInfo();
    return *info == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    // The new reference is taken before the old one is dropped: storing the object that is already
    // in the slot would otherwise risk destroying it in between.
    if (info != nullptr) info->AddRef();
    IErrorInfo* previous = slot.info;
    slot.info = info;
    // Released after the slot is updated, so code run by the release finds the new object there,
    // not the outgoing one.
    if (previous != nullptr) previous->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (reserved != 0 || info == nullptr) return E_INVALIDARG;
    *info = slot.info;
    // The slot's reference passes to the caller, so there is neither an AddRef nor a Release; a
    // second call in a row gives S_FALSE.
    slot.info = nullptr;
    return *info == nullptr ? S_FALSE : S_OK;
}
