/*
 * Exercises safe arrays from creation through element access, copying and resizing to destruction.
 * Indices run from each dimension's lower bound, while direct reads of pvData count slots from
 * zero, so tests that do both have to convert. The array owns its elements: putting one in stores
 * a copy or takes a reference, getting one out gives the caller its own, and destroying the array
 * releases what remains. Locks block destruction and resizing, so a test has to leave the lock
 * count at zero before its guard runs.
 */
#include "platform/automation/safearray.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/automation/automation_test_support.h"

using automation_test::Bstr;
using automation_test::CountedUnknown;
using automation_test::Text;

namespace {

// Destroys the array at the end of a test.
struct ArrayGuard {
    SAFEARRAY* psa;
    // Destruction is itself a check: it returns an error when a lock is still held, so a test that
    // leaves the array locked fails here. The guard takes ownership, and the test must not destroy
    // the same array again.
    ~ArrayGuard() { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }
};

// The expected upper bound is lower bound plus element count minus one: -3 with 5 elements gives
// 1. With no elements it falls one below the lower bound, so an array from 5 reports 4.
struct BoundsCase {
    const char* name;
    LONG lbound;
    ULONG elements;
    LONG expected_ubound;
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class SafeArrayVectorBounds : public testing::TestWithParam<BoundsCase> {};

TEST_P(SafeArrayVectorBounds, ReportsLowerAndUpperBound) {
    const BoundsCase& c = GetParam();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, c.lbound, c.elements);
    ASSERT_NE(psa, nullptr);
    ArrayGuard guard{psa};
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, c.lbound);
    EXPECT_EQ(upper, c.expected_ubound);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
}

INSTANTIATE_TEST_SUITE_P(Vectors, SafeArrayVectorBounds,
                         testing::Values(BoundsCase{"EmptyFromZero", 0, 0, -1}, BoundsCase{"EmptyFromFive", 5, 0, 4},
                                         BoundsCase{"ZeroBased", 0, 3, 2}, BoundsCase{"NegativeLower", -3, 5, 1},
                                         BoundsCase{"OneBased", 1, 10, 10}),
                         [](const testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

TEST(SafeArray, BoundQueriesCheckTheirArguments) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, 2);
    ArrayGuard guard{psa};
    LONG bound = 0;
    // Dimensions are numbered from 1, so for this vector both 0 and 2 are out of range.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

TEST(SafeArray, UpperBoundBeyondLongOverflows) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0x7FFFFFFF, 2);
    ArrayGuard guard{psa};
    LONG bound = 0;
    // The upper bound would be 0x7FFFFFFF + 2 - 1 = 0x80000000, one more than a LONG can hold.
    // Creation still works, because only two bytes of data are needed.
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &bound), DISP_E_OVERFLOW);
}

TEST(SafeArray, FirstDimensionVariesFastestAndIsStoredLast) {
    // The caller lists dimension 1 first: two elements from 0, then three from 10. The descriptor
    // keeps them in reverse, so rgsabound[0] describes dimension 2.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 10}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    ArrayGuard guard{psa};
    EXPECT_EQ(psa->rgsabound[0].cElements, 3u);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
    EXPECT_EQ(psa->rgsabound[1].cElements, 2u);
    LONG bound = 0;
    ASSERT_EQ(SafeArrayGetLBound(psa, 2, &bound), S_OK);
    EXPECT_EQ(bound, 10);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &bound), S_OK);
    EXPECT_EQ(bound, 1);

    for (LONG j = 10; j < 13; ++j) {
        for (LONG i = 0; i < 2; ++i) {
            LONG indices[2] = {i, j};
            // The value encodes both indices, so the memory order can be read off below. The slot
            // is (j - 10) * 2 + i: for i = 1 and j = 11 that is slot 3, which holds 1101.
            LONG value = 100 * j + i;
            ASSERT_EQ(SafeArrayPutElement(psa, indices, &value), S_OK);
        }
    }
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    const LONG* cells = static_cast<const LONG*>(data);
    const LONG expected[6] = {1000, 1001, 1100, 1101, 1200, 1201};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(cells[k], expected[k]) << k;
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);

    // Dimension 2 runs from 10 to 12, so 13 is just past its end; the next case goes just below
    // dimension 1.
    LONG outside[2] = {0, 13};
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, outside, &value), DISP_E_BADINDEX);
    LONG below[2] = {-1, 10};
    EXPECT_EQ(SafeArrayPutElement(psa, below, &value), DISP_E_BADINDEX);
    EXPECT_EQ(psa->cLocks, 0u) << "a failed access releases its lock";
}

struct CreateCase {
    const char* name;
    VARTYPE vt;
    UINT dims;
    ULONG elements;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class SafeArrayCreateRefused : public testing::TestWithParam<CreateCase> {};

TEST_P(SafeArrayCreateRefused, GivesNull) {
    const CreateCase& c = GetParam();
    // Three bounds are enough for the largest case; each call uses only as many as its dims says.
    SAFEARRAYBOUND bounds[3] = {{c.elements, 0}, {c.elements, 0}, {c.elements, 0}};
    EXPECT_EQ(SafeArrayCreate(c.vt, c.dims, bounds), nullptr);
}

// The last two cases fail on size, not on type or dimension count. Three dimensions of 0x10000
// make 2^48 elements, a product that wraps to 0 in 32 bits and would pass for an empty array if it
// were not checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeArrayCreateRefused,
    testing::Values(CreateCase{"EmptyType", VT_EMPTY, 1, 1}, CreateCase{"NullType", VT_NULL, 1, 1},
                    CreateCase{"RecordType", VT_RECORD, 1, 1}, CreateCase{"UnusedType15", 15, 1, 1},
                    CreateCase{"ByrefType", VT_BYREF | VT_I4, 1, 1}, CreateCase{"NoDimensions", VT_I4, 0, 1},
                    CreateCase{"TwoGigabytes", VT_UI1, 1, 0x80000000u},
                    CreateCase{"ProductOverflow", VT_VARIANT, 3, 0x10000u}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST(SafeArray, RecordsItsElementTypeBeforeTheDescriptor) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
    ArrayGuard guard{psa};
    EXPECT_EQ(psa->fFeatures, FADF_HAVEVARTYPE | FADF_BSTR);
    DWORD hidden = 0;
    // The element type sits in the four bytes in front of the descriptor, outside the SAFEARRAY
    // struct, so the test steps back from the pointer to read it.
    std::memcpy(&hidden, reinterpret_cast<char*>(psa) - 4, 4);
    EXPECT_EQ(hidden, VT_BSTR);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
}

TEST(SafeArray, LocksGuardDestroyAndRedim) {
    // No guard here, because the test destroys the array itself. The refused calls must leave it
    // intact, since it is unlocked and destroyed afterwards.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bigger{4, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 2);
    ArrayGuard guard{psa};
    LONG index = 2;
    BSTR mine = Bstr(u"mine");
    // For strings the BSTR itself is passed, not its address, unlike the plain LONG elements
    // above. The array stores a copy, so the caller still frees its own string.
    ASSERT_EQ(SafeArrayPutElement(psa, &index, mine), S_OK);
    ASSERT_EQ(SafeArrayPutElement(psa, &index, mine), S_OK);  // replaces (and frees) the first copy
    // Index 2 with a lower bound of 1 is slot 1.
    BSTR stored = static_cast<BSTR*>(psa->pvData)[1];
    EXPECT_NE(stored, mine);
    SysFreeString(mine);

    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_NE(out, stored);
    EXPECT_EQ(Text(out), u"mine");
    SysFreeString(out);

    index = 1;
    out = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_EQ(out, nullptr) << "an unset element is a null string";
}

TEST(SafeArray, PuttingAnElementOntoItselfKeepsIt) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
    ArrayGuard guard{psa};
    LONG index = 0;
    BSTR text = Bstr(u"self");
    ASSERT_EQ(SafeArrayPutElement(psa, &index, text), S_OK);
    SysFreeString(text);
    // The source is the very string being replaced. It has to be copied before the old element is
    // freed, or the copy would read released memory.
    ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<BSTR*>(psa->pvData)[0]), S_OK);
    EXPECT_EQ(Text(static_cast<BSTR*>(psa->pvData)[0]), u"self");
}

TEST(SafeArray, VariantElementsAreDeepCopies) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ArrayGuard guard{psa};
    LONG index = 0;
    OwnedVariant in;
    in.vt = VT_BSTR;
    in.bstrVal = Bstr(u"deep");
    ASSERT_EQ(SafeArrayPutElement(psa, &index, &in), S_OK);
    VARIANT* stored = static_cast<VARIANT*>(psa->pvData);
    EXPECT_NE(stored->bstrVal, in.bstrVal);

    VARIANT out;
    // SafeArrayGetElement must overwrite this variant without clearing it first, as its old
    // content means nothing.
    out.vt = 0xFFFF;  // uninitialised on entry
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, stored->bstrVal);
    EXPECT_EQ(Text(out.bstrVal), u"deep");
    VariantClear(&out);
}

TEST(SafeArray, InterfaceElementsHoldReferences) {
    // The object lives on the stack and starts with one reference. The inner block makes the guard
    // destroy the array before the last check, which expects the count to be back at 1.
    CountedUnknown object;
    {
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
        ArrayGuard guard{psa};
        LONG index = 1;
        ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IUnknown*>(&object)), S_OK);
        EXPECT_EQ(object.references, 2u);
        IUnknown* out = nullptr;
        ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
        EXPECT_EQ(out, &object);
        // Three references: the object's initial one, the array's and the one handed to out.
        EXPECT_EQ(object.references, 3u);
        out->Release();
        SAFEARRAY* copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
        // Releasing out brought the count to 2, and the copied array added its own reference, so
        // destroying the copy takes it back to 2.
        EXPECT_EQ(object.references, 3u);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);
}

TEST(SafeArray, CopyDuplicatesBoundsAndStrings) {
    SAFEARRAYBOUND bounds[2] = {{2, -1}, {1, 5}};
    SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
    ArrayGuard guard{psa};
    // Dimension 1 covers -1 to 0 and dimension 2 only 5, so indices {0, 5} land in slot (0 + 1) +
    // (5 - 5) * 2 = 1. The pvData reads below use that slot.
    LONG indices[2] = {0, 5};
    BSTR text = Bstr(u"copied");
    ASSERT_EQ(SafeArrayPutElement(psa, indices, text), S_OK);
    SysFreeString(text);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // Both arrays are destroyed separately at the end of the test, which works only because the
    // copy has its own strings.
    ArrayGuard copy_guard{copy};
    EXPECT_EQ(copy->cDims, 2u);
    EXPECT_EQ(std::memcmp(copy->rgsabound, psa->rgsabound, 2 * sizeof(SAFEARRAYBOUND)), 0);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    BSTR original = static_cast<BSTR*>(psa->pvData)[1];
    BSTR duplicate = static_cast<BSTR*>(copy->pvData)[1];
    EXPECT_NE(original, duplicate);
    EXPECT_EQ(Text(duplicate), u"copied");

    // Copying a null array succeeds and must replace this marker with null.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SafeArrayCopy(psa, nullptr), E_INVALIDARG);
}

TEST(SafeArray, CopyOfAnEmptyArrayIsEmpty) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 3, 0);
    ArrayGuard guard{psa};
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    ArrayGuard copy_guard{copy};
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(copy, 1, &lower);
    SafeArrayGetUBound(copy, 1, &upper);
    EXPECT_EQ(lower, 3);
    // With no elements the upper bound is 3 + 0 - 1 = 2, so the lower bound survives the copy even
    // when there is no data.
    EXPECT_EQ(upper, 2);
}

TEST(SafeArray, RedimReleasesCutElementsAndZeroFillsNewOnes) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ArrayGuard guard{psa};
    for (LONG k = 0; k < 3; ++k) {
        BSTR text = Bstr(u"x");
        ASSERT_EQ(SafeArrayPutElement(psa, &k, text), S_OK);
        SysFreeString(text);
    }
    SAFEARRAYBOUND smaller{1, 0};
    ASSERT_EQ(SafeArrayRedim(psa, &smaller), S_OK);  // the cut strings are freed (leak checker)
    // Resizing can move the lower bound too: four elements from 2 run to 2 + 4 - 1 = 5. Elements
    // keep their slot, not their index, so the string first stored at index 0 is now at index 2.
    SAFEARRAYBOUND larger{4, 2};
    ASSERT_EQ(SafeArrayRedim(psa, &larger), S_OK);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(psa, 1, &lower);
    SafeArrayGetUBound(psa, 1, &upper);
    EXPECT_EQ(lower, 2);
    EXPECT_EQ(upper, 5);
    const BSTR* items = static_cast<const BSTR*>(psa->pvData);
    EXPECT_EQ(Text(items[0]), u"x");
    // Slots 1 and 2 held strings before the array shrank. They must come back as null, not as the
    // old pointers, which were already freed.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(items[k], nullptr);
}

}  // namespace
