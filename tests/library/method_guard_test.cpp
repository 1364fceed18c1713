// The method guard: how each kind of failure becomes an HRESULT and posted
// error information, for each class's identity.
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/method_guard.h"
#include "library/ss_element_info.h"
#include "library/ss_file.h"
#include "library/ss_storage.h"
#include "library/ss_stream.h"
#include "platform/text/ansi.h"
#include "platform/text/messages.h"
#include "tests/library/library_fixture.h"

namespace {

// Inherits the temporary registration, so the ProgIDs expected as error sources exist while the
// guard posts its errors.
class MethodGuardTest : public LibraryTest {};

// Pairs a class's identity with what the guard must report when an allocation fails inside one of
// its methods.
struct ClassCase {
    const char* name;
    const ClassIdentity* who;
    const char16_t* progid;
    HRESULT allocation_hr;
    std::u16string allocation_text;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

// The rule for failed allocations differs by class. SSElementInfo reports E_OUTOFMEMORY with the
// system's text, while the other three report DISP_E_EXCEPTION with a text naming their interface.
const ClassCase kClassCases[] = {
    {"SSFile", &CSSFile::kIdentity, u"Tarvix.SSFile.1", DISP_E_EXCEPTION, u"Unknown Exception in IID_ISSFile"},
    {"SSStorage", &CSSStorage::kIdentity, u"Tarvix.SSStorage.1", DISP_E_EXCEPTION,
     u"Unknown Exception in IID_ISSStorage"},
    {"SSStream", &CSSStream::kIdentity, u"Tarvix.SSStream.1", DISP_E_EXCEPTION,
     u"Unknown Exception in IID_ISSStream"},
    {"SSElementInfo", &CSSElementInfo::kIdentity, u"Tarvix.SSElementInfo.1", E_OUTOFMEMORY,
     AnsiToWide(HResultMessage(E_OUTOFMEMORY))},
};

// A failure to allocate, as the standard library raises it for sizes that
// cannot be allocated, and as the library's own copies raise it.
struct AllocationCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*allocate)();
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

// The first four sizes exceed what the containers can ever hold, so they raise std::length_error
// before any memory is requested; only the last case raises std::bad_alloc. On a 64-bit system the
// second vector asks for 2^63 bytes, one more than the largest signed size. The guard must treat
// both exception types as the same failure.
const AllocationCase kAllocations[] = {
    {"VectorOfSizeMax", [] { std::vector<char> v(std::numeric_limits<std::size_t>::max()); }},
    {"VectorAboveHalfTheAddressSpace",
     [] { std::vector<char> v(std::numeric_limits<std::size_t>::max() / 2 + 1); }},
    {"StringOfSizeMax", [] { std::string s(std::numeric_limits<std::size_t>::max() - 1, ' '); }},
    {"WideStringAboveItsMaximum",
     [] { std::u16string s(std::numeric_limits<std::size_t>::max() / 2, u' '); }},
    {"AllocatorOutOfMemory", [] { throw std::bad_alloc(); }},
};

// Combines 4 classes with 5 failures, giving 20 tests.
class AllocationFailureTest : public MethodGuardTest,
                              public ::testing::WithParamInterface<std::tuple<ClassCase, AllocationCase>> {};

// std::length_error is also a std::exception, so a guard that tested for the general type first
// would report E_FAIL with the exception's own text. The expectations here fail if the handlers
// are put in that order.
TEST_P(AllocationFailureTest, IsReportedByTheClassesRuleNotAsAStandardException) {
    const auto& [c, allocation] = GetParam();
    const HRESULT hr = RunGuarded(*c.who, [&] {
        allocation.allocate();
        return S_OK;
    });
    EXPECT_EQ(hr, c.allocation_hr);
    // Reading the error also removes it from the thread, so one copy is taken and the checks use
    // that.
    const PostedError error = TakeError();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, c.allocation_text);
    EXPECT_EQ(error.source, c.progid);
    EXPECT_EQ(error.guid, *c.who->iid);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AllocationFailureTest,
                         ::testing::Combine(::testing::ValuesIn(kClassCases), ::testing::ValuesIn(kAllocations)),
                         [](const auto& info) {
                             // Joins both case names, for example SSFile_VectorOfSizeMax, which
                             // keeps each combination's name unique.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The other kinds of failure.
struct KindCase {
    const char* name;
    // Throws the failure under test; the S_OK after the call in the test body is returned only if
    // nothing was thrown.
    void (*raise)();
    HRESULT expected;
    std::u16string text;  // empty: the class's unknown-kind text
    bool class_iid;       // the class's IID posted, else GUID_NULL
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Runs every kind under SSFile's identity, as the differences tested here come from the exception
// and not from the class.
class FailureKindTest : public MethodGuardTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FailureKindTest, BecomesItsHResultAndErrorInformation) {
    const KindCase& c = GetParam();
    const HRESULT hr = RunGuarded(CSSFile::kIdentity, [&] {
        c.raise();
        return S_OK;
    });
    EXPECT_EQ(hr, c.expected);
    const PostedError error = TakeError();
    ASSERT_TRUE(error.present);
    // An empty text in the table stands for SSFile's unknown-exception text, which the
    // "AnythingElse" case uses.
    EXPECT_EQ(error.description, c.text.empty() ? u"Unknown Exception in IID_ISSFile" : c.text);
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
    EXPECT_EQ(error.guid, c.class_iid ? IID_ISSFile : GUID_NULL);
}

// HResultError carries a platform failure and posts GUID_NULL, while the other kinds post the
// class's IID. Codes without a system text are numbered from 0x80040200: 0x80040201 gives
// "IDispatch error #1", but 0x80040200 itself would be number 0 and gets the unknown-error text.
// Message bytes are read as Windows-1252, so 0xE9 becomes U+00E9 and 0x80 becomes U+20AC. A
// message with HRESULT 0 is still a failure and turns into DISP_E_EXCEPTION.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureKindTest,
    ::testing::Values(
        KindCase{"PlatformFailure", [] { throw HResultError(STG_E_FILENOTFOUND); }, STG_E_FILENOTFOUND,
                 AnsiToWide(HResultMessage(STG_E_FILENOTFOUND)), false},
        KindCase{"IDispatchErrorWithoutSystemText", [] { throw HResultError(static_cast<HRESULT>(0x80040201)); },
                 static_cast<HRESULT>(0x80040201), u"IDispatch error #1", false},
        KindCase{"UnknownErrorWithoutSystemText", [] { throw HResultError(static_cast<HRESULT>(0x80040200)); },
                 static_cast<HRESULT>(0x80040200), u"Unknown error 0x80040200", false},
        KindCase{"MessageInWindows1252", [] { throw CExceptionMessage("caf\xE9 \x80", E_INVALIDARG); },
                 E_INVALIDARG, u"caf\u00e9 \u20ac", true},
        KindCase{"MessageWithoutHResult", [] { throw CExceptionMessage("no code", 0); }, DISP_E_EXCEPTION,
                 u"no code", true},
        KindCase{"StandardException", [] { throw std::runtime_error("went wrong"); }, E_FAIL, u"went wrong", true},
        KindCase{"AnythingElse", [] { throw 42; }, DISP_E_EXCEPTION, u"", true}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Builds an error record with a description and a GUID but no source, so a source seen later must
// have been filled in by the code under test.
ComPtr<IErrorInfo> MakeErrorInfo(const char16_t* description, REFGUID guid) {
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.Out()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetGUID(guid);
    ComPtr<IErrorInfo> info;
    // Asks the same object for its reading interface; CreateErrorInfo hands out only the writing
    // one.
    EXPECT_EQ(create.As(IID_IErrorInfo, &info), S_OK);
    return info;
}

TEST_F(MethodGuardTest, AnInnerObjectsErrorInformationPassesThrough) {
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // returning void.
    const HRESULT hr = RunGuarded(CSSFile::kIdentity, []() -> HRESULT {
        throw HResultError(E_ACCESSDENIED, MakeErrorInfo(u"inner text", IID_ISSStorage));
    });
    EXPECT_EQ(hr, E_ACCESSDENIED);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, u"inner text");
    EXPECT_EQ(error.guid, IID_ISSStorage);
    // The description and GUID stay those of the inner object, but the source names the class
    // whose method was guarded.
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
}

TEST_F(MethodGuardTest, AnInnerErrorObjectWithoutTextGivesTheMessageText) {
    const HRESULT hr = RunGuarded(CSSFile::kIdentity, []() -> HRESULT {
        throw HResultError(E_ACCESSDENIED, MakeErrorInfo(u"", IID_ISSStorage));
    });
    EXPECT_EQ(hr, E_ACCESSDENIED);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, AnsiToWide(HResultMessage(E_ACCESSDENIED)));
    // Only the missing text is replaced by the message for the HRESULT; the inner record's GUID is
    // kept.
    EXPECT_EQ(error.guid, IID_ISSStorage);
}

TEST_F(MethodGuardTest, PostErrorInfoPostsUnknownErrorForANullText) {
    // Two fallbacks at once: a null text becomes "Unknown Error", and an HRESULT of 0 becomes
    // DISP_E_EXCEPTION so that the caller never gets a success code.
    EXPECT_EQ(PostErrorInfo(CLSID_SSStream, nullptr, IID_ISSStream, 0), DISP_E_EXCEPTION);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, u"Unknown Error");
    EXPECT_EQ(error.source, u"Tarvix.SSStream.1");
    EXPECT_EQ(error.guid, IID_ISSStream);
}

TEST_F(MethodGuardTest, PostErrorInfoLeavesTheSourceEmptyForAClassWithoutProgId) {
    // Nothing registers this CLSID in the temporary registry, so no ProgID can be found for it.
    // The error is still posted, with its text and HRESULT unchanged.
    const CLSID unregistered{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(PostErrorInfo(unregistered, u"text", IID_ISSFile, E_FAIL), E_FAIL);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, u"text");
    EXPECT_EQ(error.source, u"");
}

// A call on a library object that fails without posting must not pick up a
// record an earlier call left on the thread.
TEST_F(MethodGuardTest, CallingALibraryObjectNeverReportsAStaleRecord) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    // The old record carries the IID of the very interface called next, so it cannot be told from
    // a fresh one by its GUID. It has to be discarded before the call.
    SetErrorInfo(0, MakeErrorInfo(u"stale", IID_ISSStorage).get());
    const HRESULT hr = RunGuarded(CSSFile::kIdentity, [&] {
        // Initialize fails here without posting anything. CallLibraryObject turns the failed
        // HRESULT into an exception, which is why the guard returns E_POINTER and not the S_OK
        // below.
        CallLibraryObject(storage.get(), IID_ISSStorage, [&] { return storage->Initialize(nullptr); });
        return S_OK;
    });
    EXPECT_EQ(hr, E_POINTER);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, AnsiToWide(HResultMessage(E_POINTER)));
    // With no record from the call, the failure is reported like a bare platform error: the
    // system's text and GUID_NULL.
    EXPECT_EQ(error.guid, GUID_NULL);
}

TEST_F(MethodGuardTest, CallingALibraryObjectCarriesTheRecordItPosted) {
    ComPtr<ISSStorage> storage = Create<ISSStorage>(CLSID_SSStorage, IID_ISSStorage);
    const HRESULT hr = RunGuarded(CSSFile::kIdentity, [&] {
        // The storage was never initialized, so it has no pointer to hand out and the getter
        // fails.
        CallLibraryObject(storage.get(), IID_ISSStorage, [&] {
            IUnknown* none = nullptr;
            return storage->get_StoragePtr(&none);
        });
        return S_OK;
    });
    EXPECT_EQ(hr, E_POINTER);
    const PostedError error = TakeError();
    EXPECT_EQ(error.description, AnsiToWide(HResultMessage(E_POINTER)));
    // The error began in the storage, yet the source is SSFile, the identity given to the guard.
    EXPECT_EQ(error.source, u"Tarvix.SSFile.1");
}

}  // namespace
