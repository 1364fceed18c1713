/*
 * Tests the error object and the slot that carries it between calls. An object is filled through
 * ICreateErrorInfo and read through IErrorInfo, two interfaces that share one reference count.
 * SetErrorInfo stores a reference in the calling thread's slot, and GetErrorInfo moves that
 * reference to the caller and empties the slot. Many tests use the value returned by Release to
 * prove who still holds the object. The slot outlives a single test, so a slot test that stores an
 * error also takes it out or clears it before it ends.
 */
#include "platform/automation/error_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/automation/bstr.h"
#include "tests/platform/automation/automation_test_support.h"

using automation_test::Text;

namespace {

inline constexpr GUID kSomeGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Creates an error object with a description and returns its IErrorInfo.
IErrorInfo* MakeError(const char16_t* description) {
    // The object starts with one reference, held by create. QueryInterface adds a second for info,
    // so after create is released the caller owns the only one left and must release it.
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    return info;
}

// GetDescription hands over a string the caller must free, so the text is copied out first. The
// reference to info stays with the caller.
std::u16string DescriptionOf(IErrorInfo* info) {
    BSTR b = nullptr;
    EXPECT_EQ(info->GetDescription(&b), S_OK);
    std::u16string text = Text(b);
    SysFreeString(b);
    return text;
}

TEST(ErrorInfo, FieldsWrittenThroughCreateAreReadBack) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    EXPECT_EQ(create->SetGUID(kSomeGuid), S_OK);
    EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(u"Tarvix.SSFile")), S_OK);
    EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"It failed")), S_OK);
    EXPECT_EQ(create->SetHelpFile(const_cast<LPOLESTR>(u"help.chm")), S_OK);
    EXPECT_EQ(create->SetHelpContext(42), S_OK);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();

    GUID guid{};
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, kSomeGuid);
    BSTR source = nullptr, help = nullptr;
    EXPECT_EQ(info->GetSource(&source), S_OK);
    EXPECT_EQ(Text(source), u"Tarvix.SSFile");
    EXPECT_EQ(info->GetHelpFile(&help), S_OK);
    EXPECT_EQ(Text(help), u"help.chm");
    EXPECT_EQ(DescriptionOf(info), u"It failed");
    DWORD context = 0;
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);
    SysFreeString(source);
    SysFreeString(help);
    // Zero shows that info held the last reference, and so that none of the getters kept an extra
    // one.
    EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfo, NullStringsAreAcceptedAndReadBackAsNull) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"x")), S_OK);
    // Setting null over an existing description must drop the old text; the getter below then
    // reports null, not "x".
    EXPECT_EQ(create->SetDescription(nullptr), S_OK);
    EXPECT_EQ(create->SetSource(nullptr), S_OK);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    // A non-null marker shows that the getter really writes null on success and does not just
    // leave the variable as it was. It is never dereferenced.
    BSTR b = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(info->GetDescription(&b), S_OK);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(info->GetSource(nullptr), E_INVALIDARG);
    info->Release();
    create->Release();
}

TEST(ErrorInfo, QueryInterfaceServesBothSidesOfOneObject) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    void* unknown = nullptr;
    void* again = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(create->QueryInterface(IID_ICreateErrorInfo, &again), S_OK);
    // Both requests go through the same object and must give the same address, since COM callers
    // compare IUnknown pointers to tell objects apart.
    EXPECT_EQ(unknown, again);
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(create->QueryInterface(IID_ISupportErrorInfo, &other), E_NOINTERFACE);
    // A refused interface must also clear the output, here overwriting the marker value 1.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, nullptr), E_POINTER);
    static_cast<IUnknown*>(unknown)->Release();
    static_cast<IUnknown*>(again)->Release();
    EXPECT_EQ(create->Release(), 0u);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
}

TEST(ErrorInfoSlot, GetErrorInfoHandsOverAndClears) {
    IErrorInfo* info = MakeError(u"first");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    info->Release();  // the slot holds its own reference

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    EXPECT_EQ(taken, info);
    EXPECT_EQ(DescriptionOf(taken), u"first");
    IErrorInfo* again = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again, nullptr);
    // GetErrorInfo passed the slot's reference on without adding one. With the creator's reference
    // already released, this Release reaches zero.
    EXPECT_EQ(taken->Release(), 0u);
}

TEST(ErrorInfoSlot, SetReplacesAndNullClears) {
    IErrorInfo* first = MakeError(u"first");
    IErrorInfo* second = MakeError(u"second");
    ASSERT_EQ(SetErrorInfo(0, first), S_OK);
    ASSERT_EQ(SetErrorInfo(0, second), S_OK);
    EXPECT_EQ(first->Release(), 0u);  // the slot let go of it
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    // Clearing the slot drops its reference to the second object, leaving only the one held here.
    EXPECT_EQ(second->Release(), 0u);
    IErrorInfo* taken = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
}

TEST(ErrorInfoSlot, ReservedArgumentMustBeZero) {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfoSlot, EachThreadHasItsOwnSlot) {
    IErrorInfo* mine = MakeError(u"main thread");
    ASSERT_EQ(SetErrorInfo(0, mine), S_OK);
    mine->Release();

    // Starts as a value the test does not expect, so S_FALSE can only come from the call made in
    // the thread. Results are carried out in locals and checked after the join.
    HRESULT other_first = E_FAIL;
    std::u16string other_text;
    std::thread other([&] {
        IErrorInfo* seen = nullptr;
        // The main thread's error is already stored at this point, yet this thread must find its
        // own slot empty.
        other_first = GetErrorInfo(0, &seen);
        IErrorInfo* own = MakeError(u"other thread");
        SetErrorInfo(0, own);
        own->Release();
        IErrorInfo* back = nullptr;
        if (GetErrorInfo(0, &back) == S_OK) {
            other_text = DescriptionOf(back);
            back->Release();
        }
        // Left set on purpose: the thread's slot releases it when the thread ends.
        IErrorInfo* left = MakeError(u"left behind");
        SetErrorInfo(0, left);
        left->Release();
    });
    // The join has to come first: it makes the captured results complete, and it ends the thread
    // whose slot still holds an error.
    other.join();
    EXPECT_EQ(other_first, S_FALSE);
    EXPECT_EQ(other_text, u"other thread");

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    // The main thread's error survived everything the other thread stored, took and left in its
    // slot.
    EXPECT_EQ(DescriptionOf(taken), u"main thread");
    taken->Release();
}

}  // namespace
