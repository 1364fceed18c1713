/*
 * Turns the exception being handled into an HRESULT and an error record for the thread.
 * ReportCurrentException sorts it by type, the helpers choose text, GUID and code, and
 * PostErrorInfo builds the record and puts it in the thread's slot. TakePostedErrorInfo works the
 * other way: it takes a callee's record out of the slot so that an HResultError can carry it to
 * the outer guard.
 */
#include "library/method_guard.h"

#include <new>
#include <stdexcept>

#include "platform/automation/owned.h"
#include "platform/com/com.h"
#include "platform/text/ansi.h"
#include "platform/text/messages.h"

HRESULT PostErrorInfo(REFCLSID clsid, const char16_t* text, REFIID iid, HRESULT hr) noexcept {
    // Zero is S_OK, so passing it on would make a reported failure look like success.
    const HRESULT result = hr != 0 ? hr : DISP_E_EXCEPTION;
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Out()))) return result;
    create->SetGUID(iid);
    LPOLESTR progid = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progid))) {
        create->SetSource(progid);
        CoTaskMemFree(progid);
    }
    create->SetDescription(const_cast<LPOLESTR>(text != nullptr ? text : u"Unknown Error"));
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(IID_IErrorInfo, &info))) SetErrorInfo(0, info.get());
    return result;
}

namespace {

HRESULT PostAnsi(const ClassIdentity& who, const std::string& text, HRESULT hr) noexcept {
    try {
        const std::u16string wide = AnsiToWide(text);
        return PostErrorInfo(*who.clsid, wide.c_str(), *who.iid, hr);
    } catch (...) {
        // The conversion itself can throw; a null text selects a literal that needs no conversion.
        return PostErrorInfo(*who.clsid, nullptr, *who.iid, hr);
    }
}

HRESULT PostUnknownKind(const ClassIdentity& who) noexcept {
    try {
        const std::u16string wide = AnsiToWide(who.unknown_text);
        return PostErrorInfo(*who.clsid, wide.c_str(), *who.iid, DISP_E_EXCEPTION);
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

HRESULT PostAllocationFailure(const ClassIdentity& who) noexcept {
    if (who.allocation_failure == ClassIdentity::OnAllocationFailure::kUnknownKind) return PostUnknownKind(who);
    try {
        return PostAnsi(who, HResultMessage(E_OUTOFMEMORY), E_OUTOFMEMORY);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT PostHResultError(const ClassIdentity& who, const HResultError& error) noexcept {
    GUID guid = GUID_NULL;
    OwnedBstr description;
    if (error.info() != nullptr) {
        error.info()->GetGUID(&guid);
        error.info()->GetDescription(description.Out());
    }
    // An error object with an empty description still supplies its GUID; only the text is
    // replaced.
    if (description.Length() != 0) return PostErrorInfo(*who.clsid, description.get(), guid, error.hr());
    try {
        const std::u16string wide = AnsiToWide(HResultMessage(error.hr()));
        return PostErrorInfo(*who.clsid, wide.c_str(), guid, error.hr());
    } catch (...) {
        return error.hr() != 0 ? error.hr() : DISP_E_EXCEPTION;
    }
}

}  // namespace

HRESULT ReportCurrentException(const ClassIdentity& who) noexcept {
    try {
        // A bare rethrow with no exception being handled ends in std::terminate.
        throw;
    } catch (const HResultError& error) {
        return PostHResultError(who, error);
    } catch (const CExceptionMessage& message) {
        return PostAnsi(who, message.text(), message.hr());
    } catch (const std::bad_alloc&) {
        return PostAllocationFailure(who);
    } catch (const std::length_error&) {
        return PostAllocationFailure(who);
    } catch (const std::exception& error) {
        // std::bad_alloc and std::length_error derive from std::exception, so their handlers must
        // stay above this one.
        return PostAnsi(who, error.what(), E_FAIL);
    } catch (...) {
        return PostUnknownKind(who);
    }
}

ComPtr<IErrorInfo> TakePostedErrorInfo(IUnknown* object, REFIID iid) {
    ComPtr<ISupportErrorInfo> support;
    if (object == nullptr || FAILED(object->QueryInterface(IID_ISupportErrorInfo, support.OutVoid())) ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return {};
    ComPtr<IErrorInfo> info;
    // GetErrorInfo empties the slot as it hands the object over; an empty slot gives S_FALSE,
    // which SUCCEEDED would accept.
    if (GetErrorInfo(0, info.Out()) != S_OK) return {};
    return info;
}
