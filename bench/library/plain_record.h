// The floor of a cheap call: one virtual call with the signature of
// ISSElementInfo::get_Size, made through a class the caller cannot see into
// (defined in its own source file), so that the compiler emits a real
// virtual call.
#pragma once

#include "platform/base/hresult.h"

struct PlainRecord {
    virtual ~PlainRecord() = default;
    virtual HRESULT get_Size(LONG* size) = 0;
};

// A new record whose size is 42; the caller deletes it.
PlainRecord* NewPlainRecord();
