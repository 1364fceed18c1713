/*
 * Exercises VariantInit, VariantClear, VariantCopy and VariantCopyInd through the type tag, the
 * stored value and the ownership of what the value points to. Ownership is made visible by
 * counting: objects and record descriptions live on the stack and expose their reference counts,
 * while strings and arrays are compared by address and content. OwnedVariant clears itself at the
 * end of its scope, so several tests use an inner block and check the counts after it. A plain
 * VARIANT is used where the test must control clearing itself or where the value is borrowed.
 */
#include "platform/automation/variant.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/automation/automation_test_support.h"

using automation_test::Bstr;
using automation_test::CountedUnknown;
using automation_test::Text;

namespace {

// A record type of one int whose copies are counted.
class IntRecordInfo : public IRecordInfo {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Only counts and never deletes, so an instance can live on the stack and its count can still
    // be read after the last variant has let go.
    ULONG Release() override { return --references; }
    HRESULT RecordInit(void*) override { return E_NOTIMPL; }
    HRESULT RecordClear(void*) override { return E_NOTIMPL; }
    HRESULT RecordCopy(void*, void*) override { return E_NOTIMPL; }
    HRESULT GetGuid(GUID*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    // Reports the size of the int that RecordCreateCopy allocates and RecordDestroy deletes; the
    // three must agree on the record type.
    HRESULT GetSize(ULONG* size) override {
        *size = sizeof(int);
        return S_OK;
    }
    HRESULT GetTypeInfo(ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetField(void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNoCopy(void*, LPCOLESTR, VARIANT*, void**) override { return E_NOTIMPL; }
    HRESULT PutField(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutFieldNoCopy(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNames(ULONG*, BSTR*) override { return E_NOTIMPL; }
    BOOL IsMatchingType(IRecordInfo* other) override { return other == this; }
    void* RecordCreate() override { return new int(0); }
    HRESULT RecordCreateCopy(void* source, void** copy) override {
        *copy = new int(*static_cast<int*>(source));
        ++live_records;
        return S_OK;
    }
    HRESULT RecordDestroy(void* record) override {
        delete static_cast<int*>(record);
        --live_records;
        return S_OK;
    }
    // Starts at 1 for the test's own reference, so a return to 1 means the variants have released
    // theirs.
    ULONG references = 1;
    // Raised by RecordCreateCopy and lowered by RecordDestroy; 0 at the end of a test means the
    // copy was destroyed exactly once.
    int live_records = 0;
};

TEST(VariantInit, SetsOnlyTheType) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = 1234;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // The value bytes survive because VariantInit treats the variant as uninitialised: it releases
    // nothing and resets only the tag.
    EXPECT_EQ(v.lVal, 1234);
}

struct ClearCase {
    const char* name;
    VARTYPE vt;
    HRESULT expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of raw bytes.
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class VariantClearByType : public testing::TestWithParam<ClearCase> {};

TEST_P(VariantClearByType, AcceptsValidTypesOnly) {
    VARIANT v;
    std::memset(&v, 0, sizeof v);
    v.vt = GetParam().vt;  // with a zeroed value: null string, object, array
    EXPECT_EQ(VariantClear(&v), GetParam().expected);
    // A rejected type must stay in place: VT_VOID is still VT_VOID after the failure, while an
    // accepted one such as VT_I4 becomes VT_EMPTY.
    EXPECT_EQ(v.vt, GetParam().expected == S_OK ? VT_EMPTY : GetParam().vt);
}

// Modifiers are judged together with their base type: VT_I4 passes alone and with VT_ARRAY but
// fails with VT_VECTOR or VT_RESERVED, and VT_NULL passes alone but fails with VT_BYREF or
// VT_ARRAY. The case names become part of the test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Types, VariantClearByType,
    testing::Values(ClearCase{"Empty", VT_EMPTY, S_OK}, ClearCase{"Null", VT_NULL, S_OK}, ClearCase{"Bstr", VT_BSTR, S_OK},
                    ClearCase{"Decimal", VT_DECIMAL, S_OK}, ClearCase{"Unused15", 15, DISP_E_BADVARTYPE},
                    ClearCase{"I1", VT_I1, S_OK}, ClearCase{"Uint", VT_UINT, S_OK},
                    ClearCase{"Void", VT_VOID, DISP_E_BADVARTYPE}, ClearCase{"Record", VT_RECORD, S_OK},
                    ClearCase{"Clsid", VT_CLSID, S_OK}, ClearCase{"Lpstr", VT_LPSTR, DISP_E_BADVARTYPE},
                    ClearCase{"ByrefEmpty", VT_BYREF | VT_EMPTY, DISP_E_BADVARTYPE},
                    ClearCase{"ByrefNull", VT_BYREF | VT_NULL, DISP_E_BADVARTYPE},
                    ClearCase{"ArrayNull", VT_ARRAY | VT_NULL, DISP_E_BADVARTYPE},
                    ClearCase{"ArrayOfI4", VT_ARRAY | VT_I4, S_OK},
                    ClearCase{"ByrefArrayOfBstr", VT_BYREF | VT_ARRAY | VT_BSTR, S_OK},
                    ClearCase{"VectorOfI4", VT_VECTOR | VT_I4, DISP_E_BADVARTYPE},
                    ClearCase{"Reserved", VT_RESERVED | VT_I4, DISP_E_BADVARTYPE},
                    ClearCase{"Garbage", 0x3847, DISP_E_BADVARTYPE}),
    [](const testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

TEST(VariantClear, ReleasesWhatItOwnsAndKeepsTheValueBytes) {
    CountedUnknown object;
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    object.AddRef();
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // The pointer is left behind but no longer owned; after a clear, only the tag says whether the
    // value may be used.
    EXPECT_EQ(v.punkVal, &object);
}

TEST(VariantClear, ByrefFreesNothing) {
    BSTR text = Bstr(u"still mine");
    VARIANT v;
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &text;
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.pbstrVal, &text);
    // Reading the string after the clear shows that the caller still owns it and must free it.
    EXPECT_EQ(Text(text), u"still mine");
    SysFreeString(text);
}

TEST(VariantClear, LockedArrayIsKept) {
    VARIANT v;
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    // The tag survives the failure, so the variant still owns the array and the clear after the
    // unlock can free it.
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantCopy, DuplicatesStringsKeepingOddByteLengths) {
    OwnedVariant src, dst;
    src.vt = VT_BSTR;
    // Three bytes are one and a half UTF-16 units. A copy measured in characters would keep one
    // unit, 2 bytes, and lose the "c"; the length has to be carried in bytes.
    src.bstrVal = SysAllocStringByteLen("abc", 3);
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_NE(dst.bstrVal, src.bstrVal);
    EXPECT_EQ(SysStringByteLen(dst.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(dst.bstrVal, "abc", 3), 0);
}

TEST(VariantCopy, NullStringBecomesNewEmptyString) {
    OwnedVariant src, dst;
    src.vt = VT_BSTR;
    src.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    ASSERT_NE(dst.bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);
}

TEST(VariantCopy, AddRefsObjectsButNotByrefTargets) {
    CountedUnknown object;
    {
        OwnedVariant src, dst;
        src.vt = VT_UNKNOWN;
        src.punkVal = &object;
        object.AddRef();
        ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
        EXPECT_EQ(dst.punkVal, &object);
        // One reference each for the test, src and dst makes 3; the end of the block drops the
        // last two.
        EXPECT_EQ(object.references, 3u);
    }
    EXPECT_EQ(object.references, 1u);

    IUnknown* pointer = &object;
    OwnedVariant byref, dst;
    byref.vt = VT_BYREF | VT_UNKNOWN;
    byref.ppunkVal = &pointer;
    ASSERT_EQ(VariantCopy(&dst, &byref), S_OK);
    EXPECT_EQ(dst.vt, VT_BYREF | VT_UNKNOWN);
    // A by-reference copy duplicates just the address, so both variants refer to the same pointer
    // variable and the object's count stays put.
    EXPECT_EQ(dst.ppunkVal, &pointer);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantCopy, ClearsTheOldDestination) {
    OwnedVariant src, dst;
    dst.vt = VT_BSTR;
    dst.bstrVal = Bstr(u"old");  // freed by the copy, else the leak checker complains
    src.vt = VT_I4;
    src.lVal = 9;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_I4);
    EXPECT_EQ(dst.lVal, 9);
}

TEST(VariantCopy, SelfCopyIsAllowed) {
    OwnedVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = Bstr(u"same");
    BSTR before = v.bstrVal;
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
    // The same address must remain: clearing the destination first would free the very string that
    // is to be copied.
    EXPECT_EQ(v.bstrVal, before);
}

TEST(VariantCopy, InvalidTypesLeaveTheDestinationAlone) {
    OwnedVariant dst, src;
    dst.vt = VT_BSTR;
    dst.bstrVal = Bstr(u"keep");
    src.vt = 15;
    EXPECT_EQ(VariantCopy(&dst, &src), DISP_E_BADVARTYPE);
    // VT_CLSID can be cleared, as the table above shows, but not copied, so the two functions
    // accept different sets of types.
    src.vt = VT_CLSID;
    EXPECT_EQ(VariantCopy(&dst, &src), DISP_E_BADVARTYPE);
    EXPECT_EQ(Text(dst.bstrVal), u"keep");
    // Gives the next copy a valid source, so that its failure can come only from the destination's
    // type.
    src.vt = VT_EMPTY;

    VARIANT bad_dst;
    bad_dst.vt = VT_VOID;
    EXPECT_EQ(VariantCopy(&bad_dst, &src), DISP_E_BADVARTYPE);
    EXPECT_EQ(bad_dst.vt, VT_VOID);
}

TEST(VariantCopy, CopiesArraysDeeply) {
    OwnedVariant src, dst;
    src.vt = VT_ARRAY | VT_BSTR;
    src.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG index = 0;
    BSTR text = Bstr(u"elem");
    ASSERT_EQ(SafeArrayPutElement(src.parray, &index, text), S_OK);
    // SafeArrayPutElement stored its own copy of the string, so the local one is freed here.
    SysFreeString(text);
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    ASSERT_NE(dst.parray, src.parray);
    BSTR* a = static_cast<BSTR*>(src.parray->pvData);
    BSTR* b = static_cast<BSTR*>(dst.parray->pvData);
    // Differing element addresses show that the strings were duplicated too, not just the array
    // that holds them; shared ones would be freed twice.
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(Text(b[0]), u"elem");
}

TEST(VariantCopy, RecordsAreCopiedThroughTheirRecordInfo) {
    IntRecordInfo info;
    int value = 5;
    {
        OwnedVariant dst;
        // Not an OwnedVariant, because the record is a stack int and clearing this variant would
        // pass it to RecordDestroy, which deletes it.
        VARIANT src;
        src.vt = VT_RECORD;
        src.brecVal.pvRecord = &value;
        src.brecVal.pRecInfo = &info;
        ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
        EXPECT_NE(dst.brecVal.pvRecord, &value);
        EXPECT_EQ(*static_cast<int*>(dst.brecVal.pvRecord), 5);
        // The copy holds its own reference to the record description, 1 + 1 = 2, since it needs it
        // later to destroy its record.
        EXPECT_EQ(info.references, 2u);
        EXPECT_EQ(info.live_records, 1);
    }
    EXPECT_EQ(info.references, 1u);
    EXPECT_EQ(info.live_records, 0);
}

TEST(VariantCopyInd, DereferencesPlainValues) {
    LONG number = 41;
    OwnedVariant src, dst;
    src.vt = VT_BYREF | VT_I4;
    src.plVal = &number;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_I4);
    EXPECT_EQ(dst.lVal, 41);

    DECIMAL decimal{};
    decimal.scale = 2;
    decimal.Lo64 = 12345;
    // The tag can be overwritten without a clear, as a by-reference variant owns nothing.
    src.vt = VT_BYREF | VT_DECIMAL;
    src.pdecVal = &decimal;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    // A DECIMAL covers the whole VARIANT, including the bytes of the tag, so the tag has to be set
    // after the decimal is copied in.
    EXPECT_EQ(dst.vt, VT_DECIMAL);
    EXPECT_EQ(dst.decVal.scale, 2);
    EXPECT_EQ(dst.decVal.Lo64, 12345u);
}

TEST(VariantCopyInd, CopiesReferencedStringsAndObjects) {
    BSTR text = Bstr(u"ref");
    CountedUnknown object;
    IUnknown* pointer = &object;
    OwnedVariant src, dst;
    src.vt = VT_BYREF | VT_BSTR;
    src.pbstrVal = &text;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_NE(dst.bstrVal, text);
    EXPECT_EQ(Text(dst.bstrVal), u"ref");

    src.vt = VT_BYREF | VT_UNKNOWN;
    src.ppunkVal = &pointer;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_UNKNOWN);
    // The result is a plain VT_UNKNOWN that owns a reference, 1 + 1 = 2, unlike VariantCopy, which
    // keeps the by-reference form and adds none.
    EXPECT_EQ(object.references, 2u);
    VariantClear(&dst);
    EXPECT_EQ(object.references, 1u);
    SysFreeString(text);
}

TEST(VariantCopyInd, FollowsOneReferencedVariantAndItsByref) {
    SHORT number = -3;
    VARIANT inner;
    inner.vt = VT_BYREF | VT_I2;
    inner.piVal = &number;
    OwnedVariant src, dst;
    src.vt = VT_BYREF | VT_VARIANT;
    src.pvarVal = &inner;
    // Two steps are followed here: src leads to inner, and inner leads to number, giving a plain
    // VT_I2 of -3.
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, VT_I2);
    EXPECT_EQ(dst.iVal, -3);

    VARIANT outer;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    src.pvarVal = &outer;
    // Now src leads to outer, which is itself a reference to a variant. That second variant level
    // is refused, and dst keeps the VT_I2 from before.
    EXPECT_EQ(VariantCopyInd(&dst, &src), E_INVALIDARG);
    EXPECT_EQ(dst.vt, VT_I2);
}

TEST(VariantCopyInd, InPlaceReplacesTheReference) {
    double number = 2.5;
    VARIANT v;
    v.vt = VT_BYREF | VT_R8;
    v.pdblVal = &number;
    // The pointer and the double share the same storage, so the target must be read before the
    // result overwrites the reference.
    ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 2.5);
}

TEST(VariantCopyInd, RejectsNullReferences) {
    OwnedVariant src, dst;
    src.vt = VT_BYREF | VT_I4;
    src.plVal = nullptr;
    EXPECT_EQ(VariantCopyInd(&dst, &src), E_INVALIDARG);
    // The null reference is refused before dst is changed, so it is still empty.
    EXPECT_EQ(dst.vt, VT_EMPTY);
}

}  // namespace
