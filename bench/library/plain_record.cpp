/*
 * Supplies a concrete PlainRecord, kept in an unnamed namespace so that callers can reach it only
 * through virtual calls.
 */
#include "bench/library/plain_record.h"

#include "platform/base/hresult.h"

namespace {

class PlainRecordImpl final : public PlainRecord {
public:
    HRESULT get_Size(LONG* size) override {
        if (size == nullptr) return E_POINTER;
        *size = size_;
        return S_OK;
    }

private:
    LONG size_ = 42;
};

}  // namespace

PlainRecord* NewPlainRecord() { return new PlainRecordImpl; }
