// IRecordInfo: describes a user-defined structure so that VARIANTs of type
// VT_RECORD can copy and free the record they hold.
#pragma once

#include "platform/automation/automation_types.h"
#include "platform/base/unknown.h"

// Gives code that knows nothing of a structure's layout a set of virtual calls to work on it:
// records travel as untyped void* and fields are picked by name. ITypeInfo is only declared here,
// which is enough because it is used solely through pointers.
struct ITypeInfo;

inline constexpr IID IID_IRecordInfo{0x0000002F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Callers reach these methods by their slot after those of IUnknown, so the order of declaration
// is part of the binary contract; inserting or reordering one breaks implementers and callers
// built separately.
struct IRecordInfo : IUnknown {
    virtual HRESULT RecordInit(void* record) = 0;
    virtual HRESULT RecordClear(void* record) = 0;
    virtual HRESULT RecordCopy(void* existing, void* copy) = 0;
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetSize(ULONG* size) = 0;
    virtual HRESULT GetTypeInfo(ITypeInfo** info) = 0;
    virtual HRESULT GetField(void* record, LPCOLESTR field, VARIANT* value) = 0;
    virtual HRESULT GetFieldNoCopy(void* record, LPCOLESTR field, VARIANT* value, void** data) = 0;
    virtual HRESULT PutField(ULONG flags, void* record, LPCOLESTR field, VARIANT* value) = 0;
    virtual HRESULT PutFieldNoCopy(ULONG flags, void* record, LPCOLESTR field, VARIANT* value) = 0;
    virtual HRESULT GetFieldNames(ULONG* count, BSTR* names) = 0;
    virtual BOOL IsMatchingType(IRecordInfo* other) = 0;
    virtual void* RecordCreate() = 0;
    virtual HRESULT RecordCreateCopy(void* source, void** copy) = 0;
    virtual HRESULT RecordDestroy(void* record) = 0;
};
