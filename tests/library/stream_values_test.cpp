// The typed values in streams, byte for byte against an independent reader
// and writer (olefile): every value is written by name through IDispatch, as
// a script would, into a file that is then closed and read back by olefile;
// and bytes that olefile placed in a stream are read by name through the
// library.
#include <cstring>

#include "tests/library/stream_test_support.h"

namespace {

using MakeVariant = void (*)(VARIANT*);

// Gives the variant a string of its own, so whoever owns `v` must clear it. What `v` held before
// is overwritten, not freed, so pass an empty variant. For u"" the pointer is not null, which
// keeps an empty string apart from a null one in the cases below.
void SetBstr(VARIANT* v, const char16_t* text) {
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocString(text);
}

// The file of these tests, its root and its child stream "v".
class StreamValueTest : public LibraryTest {
protected:
    // `create` decides just how the stream is obtained: true makes "v" in the root, false opens
    // the one already there. A failed assertion in here returns from this helper alone, and the
    // calling test goes on to its next line.
    void Open(bool create) {
        file_ = OpenFile("values.cfb");
        ASSERT_EQ(file_->get_Root(root_.Out()), S_OK);
        OwnedBstr name = Bstr(u"v");
        ASSERT_EQ(create ? root_->CreateStream(name.get(), stream_.Out()) : root_->OpenStream(name.get(), stream_.Out()),
                  S_OK);
    }
    // Drops the references from the stream up to the file. The olefile helpers work on a closed
    // compound file, so this has to run before any of them, and a test that kept a reference of
    // its own would keep the file in use.
    void Close() {
        stream_.Reset();
        root_.Reset();
        file_.Reset();
    }
    // A closed file whose stream "v" holds the bytes of `hex`, placed there by
    // olefile.
    void PlaceBytes(const std::string& hex) {
        // Works in two passes because olefile can replace bytes but not change a stream's length.
        // The library first writes an array of the wanted length, then olefile overwrites it. For
        // "01 02" that is an array of 2 bytes; for "" the array is empty and the olefile pass does
        // nothing, which leaves an empty stream.
        Open(true);
        const std::string zeros(Unhex(hex).size(), '\0');
        OwnedVariant bytes;
        bytes.vt = VT_ARRAY | VT_UI1;
        // Just the length of this array matters, since olefile replaces its content. The variant
        // owns the array from here on.
        bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(zeros.size()));
        ASSERT_EQ(stream_->Write(bytes), S_OK);
        Close();
        OlefileWriteStream(FilePath("values.cfb"), "v", hex);
    }
    // The arguments are plain VARIANT copies that nothing here clears, so a string, array or
    // object in them still belongs to the caller and must outlive the call. They are given in the
    // order a script would write them.
    HRESULT Call(const char16_t* member, std::vector<VARIANT> args, VARIANT* result) {
        return DispatchByName(stream_.get(), member, DISPATCH_METHOD, std::move(args), {}, result);
    }
    // Seeks by 0 from the current place, which reports the position without moving it, so it can
    // be called between other steps of a test. It uses EXPECT because an ASSERT cannot stand in a
    // function that returns a value.
    LONG Position() {
        OwnedVariant position;
        EXPECT_EQ(Call(u"Seek", {I4Arg(0), I4Arg(eskpCurrent)}, position.Out()), S_OK);
        return position.lVal;
    }

    // Declared from the outermost object inwards: members are destroyed in reverse order, so a
    // test that ends without Close still releases the stream first and the file last.
    ComPtr<ISSFile> file_;
    ComPtr<ISSStorage> root_;
    ComPtr<ISSStream> stream_;
};

// Writing: one value by name, then the stream's bytes as olefile reads them.
struct WriteCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // letters and digits only.
    const char* name;
    const char16_t* member;
    // A plain function pointer, so the lambdas in the tables cannot capture anything.
    MakeVariant make;
    // Compared as text with the output of olefile, so it must be in exactly the form Hex gives:
    // upper case, one space between pairs, none at the ends.
    const char* bytes;
};

// googletest finds this overload through the parameter's namespace and prints the case by its name
// in messages; without it the struct would be shown as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ValueWriteTest : public StreamValueTest, public ::testing::WithParamInterface<WriteCase> {};

// The value goes in through IDispatch and comes out through olefile, so an error that the library
// made alike in writing and reading would still show. Close must come between the two.
TEST_P(ValueWriteTest, WritesTheBytesOlefileReads) {
    Open(true);
    OwnedVariant value;
    GetParam().make(&value);
    OwnedVariant result;
    ASSERT_EQ(Call(GetParam().member, {value}, result.Out()), S_OK);
    Close();
    EXPECT_EQ(OlefileStreamHex(FilePath("values.cfb"), "v"), GetParam().bytes);
}

constexpr const char* kSixteenZeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

// Numbers are little-endian: -2 is FE FF FF FF. WriteString puts a 4-byte count before
// Windows-1252 bytes without a terminator; U+20AC becomes 80, U+00E9 becomes E9, and U+4E00, which
// that code page lacks, becomes 3F, a question mark. WriteVariant puts the 2-byte VARTYPE first.
// Its strings are UTF-16 after a count of bytes that includes the terminator: "ab" takes (2 + 1) *
// 2 = 6. WriteBool stores one byte, but a Boolean variant stores the two bytes FF FF.
INSTANTIATE_TEST_SUITE_P(
    Examples, ValueWriteTest,
    ::testing::Values(
        WriteCase{"LongFive", u"WriteLong", [](VARIANT* v) { *v = I4Arg(5); }, "05 00 00 00"},
        WriteCase{"LongMinusTwo", u"WriteLong", [](VARIANT* v) { *v = I4Arg(-2); }, "FE FF FF FF"},
        WriteCase{"DoubleOneAndAHalf", u"WriteDouble",
                  [](VARIANT* v) {
                      v->vt = VT_R8;
                      v->dblVal = 1.5;
                  },
                  "00 00 00 00 00 00 F8 3F"},
        WriteCase{"BooleanTrue", u"WriteBool", [](VARIANT* v) { *v = BoolArg(VARIANT_TRUE); }, "01"},
        WriteCase{"BooleanFalse", u"WriteBool", [](VARIANT* v) { *v = BoolArg(VARIANT_FALSE); }, "00"},
        WriteCase{"StringAbc", u"WriteString", [](VARIANT* v) { SetBstr(v, u"abc"); }, "03 00 00 00 61 62 63"},
        WriteCase{"EmptyString", u"WriteString", [](VARIANT* v) { SetBstr(v, u""); }, "00 00 00 00"},
        WriteCase{"StringInWindows1252", u"WriteString", [](VARIANT* v) { SetBstr(v, u"\u20ac\u00e9\u4e00"); },
                  "03 00 00 00 80 E9 3F"},
        WriteCase{"VariantI4Five", u"WriteVariant", [](VARIANT* v) { *v = I4Arg(5); }, "03 00 05 00 00 00"},
        WriteCase{"VariantBoolTrue", u"WriteVariant", [](VARIANT* v) { *v = BoolArg(VARIANT_TRUE); }, "0B 00 FF FF"},
        WriteCase{"VariantR8One", u"WriteVariant",
                  [](VARIANT* v) {
                      v->vt = VT_R8;
                      v->dblVal = 1.0;
                  },
                  "05 00 00 00 00 00 00 00 F0 3F"},
        WriteCase{"VariantCyOneAndAHalf", u"WriteVariant",
                  [](VARIANT* v) {
                      v->vt = VT_CY;
                      // A currency value is an integer scaled by 10000, so 15000 stands for 1.5;
                      // it is 0x3A98, hence the bytes 98 3A.
                      v->cyVal.int64 = 15000;
                  },
                  "06 00 98 3A 00 00 00 00 00 00"},
        WriteCase{"VariantBstrAb", u"WriteVariant", [](VARIANT* v) { SetBstr(v, u"ab"); },
                  "08 00 06 00 00 00 61 00 62 00 00 00"},
        WriteCase{"VariantBstrNull", u"WriteVariant",
                  [](VARIANT* v) {
                      v->vt = VT_BSTR;
                      // A null string is written as count 0 with nothing after it, while the empty
                      // string of the next case has count 2 and a terminator. That difference lets
                      // a reader tell them apart.
                      v->bstrVal = nullptr;
                  },
                  "08 00 00 00 00 00"},
        WriteCase{"VariantBstrEmpty", u"WriteVariant", [](VARIANT* v) { SetBstr(v, u""); },
                  "08 00 02 00 00 00 00 00"},
        WriteCase{"VariantEmpty", u"WriteVariant", [](VARIANT* v) { v->vt = VT_EMPTY; }, "00 00 02 00 00 00 00 00"},
        WriteCase{"VariantUnknownHoldingNoObject", u"WriteVariant",
                  [](VARIANT* v) {
                      v->vt = VT_UNKNOWN;
                      // With no object, the tag is followed by a class identifier of 16 zero
                      // bytes, 18 bytes in all.
                      v->punkVal = nullptr;
                  },
                  "0D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        WriteCase{"VariantI1", u"WriteVariant",
                  [](VARIANT* v) {
                      v->vt = VT_I1;
                      v->cVal = -1;
                  },
                  "10 00 FF"},
        WriteCase{"VariantI8AsText", u"WriteVariant",
                  [](VARIANT* v) {
                      v->vt = VT_I8;
                      // This type is stored as text under its own tag: "123" and its terminator
                      // are 4 UTF-16 units, so the count is 8.
                      v->llVal = 123;
                  },
                  "14 00 08 00 00 00 31 00 32 00 33 00 00 00"},
        WriteCase{"VariantDecimalAsText", u"WriteVariant",
                  [](VARIANT* v) {
                      OwnedVariant text;
                      SetBstr(&text, u"1.5");
                      // The decimal is made by conversion from text, because it fills the whole
                      // variant instead of one value field. The temporary string is freed when
                      // `text` goes out of scope.
                      ASSERT_EQ(VariantChangeType(v, &text, 0, VT_DECIMAL), S_OK);
                  },
                  "0E 00 08 00 00 00 31 00 2E 00 35 00 00 00"},
        WriteCase{"VariantDateByReferenceAsInvariantText", u"WriteVariant",
                  [](VARIANT* v) {
                      // Static because the variant holds just its address, which must stay valid
                      // after the lambda returns. Day 36526 is 2000-01-01 and .5 is noon. The text
                      // "2000-01-01 12:00:00" has 19 characters, so with the terminator the count
                      // is 20 * 2 = 40, or 28 in hexadecimal. The tag 07 40 keeps the by-reference
                      // bit.
                      static DATE noon = 36526.5;
                      v->vt = VT_BYREF | VT_DATE;
                      v->pdate = &noon;
                  },
                  "07 40 28 00 00 00 32 00 30 00 30 00 30 00 2D 00 30 00 31 00 2D 00 30 00 31 00 20 00 31 00 32 00 "
                  "3A 00 30 00 30 00 3A 00 30 00 30 00 00 00"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Values with no stream form: the write fails before its first byte, over a
// stream holding a value (whose bytes and position stay) and by name for a
// stream that does not exist (which is not created).
struct WriteFailureCase {
    const char* name;
    MakeVariant make;
    // Expected from both calls of the test, the one on the stream and the one on the storage.
    HRESULT hr;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class ValueWriteFailureTest : public StreamValueTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Tries the same value on two paths: at the start of an existing stream, then through the storage
// under a name not in use. Each must fail with the same code but name its own object as the
// error's source.
TEST_P(ValueWriteFailureTest, WritesNothing) {
    Open(true);
    ASSERT_EQ(stream_->WriteLong(0x12345678), S_OK);
    LONG position = -1;
    // Back to the start, so that any byte written by the failing call would land on the stored
    // value and show in the final comparison. At the end of the stream, the position to check
    // would be 4 instead of 0.
    ASSERT_EQ(stream_->Seek(0, eskpBeginning, &position), S_OK);
    OwnedVariant value;
    GetParam().make(&value);
    EXPECT_EQ(stream_->WriteVariant(value), GetParam().hr);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStream.1");
    EXPECT_EQ(Position(), 0);
    OwnedBstr missing = Bstr(u"missing");
    EXPECT_EQ(root_->WriteVariant(missing.get(), value), GetParam().hr);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStorage.1");
    // Starts as true so that the check below passes only if IsElement really stores false.
    VARIANT_BOOL exists = VARIANT_TRUE;
    ASSERT_EQ(root_->IsElement(missing.get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_FALSE);
    Close();
    // 0x12345678 in little-endian order, unchanged by the failed write.
    EXPECT_EQ(OlefileStreamHex(FilePath("values.cfb"), "v"), "78 56 34 12");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ValueWriteFailureTest,
    ::testing::Values(WriteFailureCase{"ArrayCannotBeText",
                                       [](VARIANT* v) {
                                           v->vt = VT_ARRAY | VT_UI1;
                                           // The array belongs to the variant, and the test's
                                           // OwnedVariant releases it.
                                           v->parray = SafeArrayCreateVector(VT_UI1, 0, 2);
                                       },
                                       DISP_E_TYPEMISMATCH},
                      WriteFailureCase{"NullCannotBeText", [](VARIANT* v) { v->vt = VT_NULL; }, DISP_E_TYPEMISMATCH},
                      WriteFailureCase{"LibraryObjectIsNotPersistent",
                                       [](VARIANT* v) {
                                           // An object that can be created and offers IDispatch
                                           // but cannot be saved, so the failure comes from
                                           // looking for its persistence interface, not from its
                                           // type tag.
                                           ComPtr<IDispatch> record;
                                           ASSERT_EQ(CoCreateInstance(CLSID_SSElementInfo, nullptr, CLSCTX_ALL,
                                                                      IID_IDispatch, record.OutVoid()),
                                                     S_OK);
                                           v->vt = VT_DISPATCH;
                                           // Detach hands the reference to the variant; with get()
                                           // the object would be released once by `record` and
                                           // again by the variant.
                                           v->pdispVal = record.Detach();
                                       },
                                       E_NOINTERFACE},
                      // VARTYPEs that no copy takes: refused by the copy made first.
                      WriteFailureCase{"TypeMaskIsNoType", [](VARIANT* v) { v->vt = 0x0FFF; }, DISP_E_BADVARTYPE},
                      WriteFailureCase{"AnsiStringPointer", [](VARIANT* v) { v->vt = VT_LPSTR; }, DISP_E_BADVARTYPE},
                      WriteFailureCase{"CountedVector", [](VARIANT* v) { v->vt = VT_VECTOR | VT_I4; },
                                       DISP_E_BADVARTYPE}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.name); });

// Reading: bytes placed by olefile, one value read by name, the result and
// the position after it.
struct ReadCase {
    const char* name;
    // In the form Unhex takes: two digits, one separator. An empty text stands for an empty
    // stream.
    const char* bytes;
    const char16_t* member;
    // Makes the argument passed to the read method, which is the value to return when the bytes
    // give none.
    MakeVariant make_default;
    MakeVariant make_expected;
    // Counts the bytes consumed, also when the default is returned. A string body of 2 bytes after
    // a count of 5 gives 4 + 2 = 6, while a negative count stops the read at 4, before the body.
    LONG position;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Whether two variants hold the same value: the type, then the string (a
// null one differs from an empty one), the object's presence, the decimal's
// 14 bytes or the 8 bytes of the value field; VT_EMPTY has no value.
::testing::AssertionResult SameVariant(const VARIANT& actual, const VARIANT& expected) {
    // The type comes first because the comparisons below read the union member that `expected.vt`
    // selects, which means something for `actual` only if the types agree.
    if (actual.vt != expected.vt)
        return ::testing::AssertionFailure() << "type " << actual.vt << ", expected " << expected.vt;
    switch (expected.vt) {
    case VT_EMPTY:
        return ::testing::AssertionSuccess();
    case VT_BSTR:
        if ((actual.bstrVal == nullptr) != (expected.bstrVal == nullptr))
            return ::testing::AssertionFailure() << "null string differs";
        // Compares by stored length, not up to the first zero, so characters after an embedded
        // zero would count as a difference. Both pointers are non-null here, given the check
        // above.
        if (expected.bstrVal != nullptr && std::u16string_view(actual.bstrVal, SysStringLen(actual.bstrVal)) !=
                                               std::u16string_view(expected.bstrVal, SysStringLen(expected.bstrVal)))
            return ::testing::AssertionFailure()
                   << "text \"" << Utf16ToUtf8(std::u16string_view(actual.bstrVal, SysStringLen(actual.bstrVal)))
                   << "\"";
        return ::testing::AssertionSuccess();
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // Compares presence, not identity, since a loaded object is a new one. Both object types
        // keep their pointer in the same place of the union, so `punkVal` serves for VT_DISPATCH
        // too.
        if ((actual.punkVal == nullptr) != (expected.punkVal == nullptr))
            return ::testing::AssertionFailure() << "object presence differs";
        return ::testing::AssertionSuccess();
    case VT_DECIMAL:
        // A DECIMAL covers the whole 16-byte variant and its first two bytes are the type tag,
        // already compared. The scale is among the rest, so equal numbers of different scale, such
        // as 1.5 and 1.50, count as different.
        if (std::memcmp(reinterpret_cast<const char*>(&actual) + 2, reinterpret_cast<const char*>(&expected) + 2,
                        14) != 0)
            return ::testing::AssertionFailure() << "decimal differs";
        return ::testing::AssertionSuccess();
    default:
        // Looks at all 8 bytes even for narrower types, so for a VT_I4 or VT_BOOL the unused bytes
        // must match as well. Doubles are compared by their bits.
        if (actual.llVal != expected.llVal) return ::testing::AssertionFailure() << "value " << actual.llVal;
        return ::testing::AssertionSuccess();
    }
}

class ValueReadTest : public StreamValueTest, public ::testing::WithParamInterface<ReadCase> {};

// The file is prepared and closed, then reopened, so the read starts at the beginning of bytes the
// library did not write. The call must return S_OK even where the bytes are short or malformed:
// such input shows in the default value, not in an error.
TEST_P(ValueReadTest, ReadsWhatOlefilePlaced) {
    PlaceBytes(GetParam().bytes);
    Open(false);
    OwnedVariant default_value;
    GetParam().make_default(&default_value);
    OwnedVariant result;
    ASSERT_EQ(Call(GetParam().member, {default_value}, result.Out()), S_OK);
    OwnedVariant expected;
    GetParam().make_expected(&expected);
    EXPECT_TRUE(SameVariant(result, expected));
    EXPECT_EQ(Position(), GetParam().position);
}

// These serve as defaults and, where a case expects the default back, as expected values too. In
// the other cases the default differs from the expected value, so returning it by mistake fails
// the test.
void Seven(VARIANT* v) { *v = I4Arg(7); }
void SeventySeven(VARIANT* v) { *v = I4Arg(77); }
void TextX(VARIANT* v) { SetBstr(v, u"x"); }
void BoolFalse(VARIANT* v) { *v = BoolArg(VARIANT_FALSE); }
void BoolTrue(VARIANT* v) { *v = BoolArg(VARIANT_TRUE); }
void TwoAndAHalf(VARIANT* v) {
    v->vt = VT_R8;
    v->dblVal = 2.5;
}

// A string whose count is incomplete reads as empty, but one whose body is shorter than its count
// gives the default. The whole body is consumed even if the text is cut at a zero byte: 61 00 62
// gives "a" at position 7. The long cases have counts 0x22 = 34 (1 + 32 + 1 characters, position
// 38) and 0x14 = 20 (cut after 17, position 24). In a variant, the last UTF-16 unit is taken as
// the terminator whatever it holds, so "ab" stored with count 4 reads as "a".
INSTANTIATE_TEST_SUITE_P(
    Examples, ValueReadTest,
    ::testing::Values(
        ReadCase{"LongFive", "05 00 00 00", u"ReadLong", Seven, [](VARIANT* v) { *v = I4Arg(5); }, 4},
        ReadCase{"LongMinusTwo", "FE FF FF FF", u"ReadLong", Seven, [](VARIANT* v) { *v = I4Arg(-2); }, 4},
        ReadCase{"LongFromTwoBytesIsTheDefault", "01 02", u"ReadLong", Seven, Seven, 2},
        ReadCase{"LongFromAnEmptyStreamIsTheDefault", "", u"ReadLong", Seven, Seven, 0},
        ReadCase{"LongOfAStringValueIsItsCount", "03 00 00 00 61 62 63", u"ReadLong", Seven,
                 [](VARIANT* v) { *v = I4Arg(3); }, 4},
        ReadCase{"DoubleOneAndAHalf", "00 00 00 00 00 00 F8 3F", u"ReadDouble", TwoAndAHalf,
                 [](VARIANT* v) {
                     v->vt = VT_R8;
                     v->dblVal = 1.5;
                 },
                 8},
        ReadCase{"DoubleFromFourBytesIsTheDefault", "00 00 F8 3F", u"ReadDouble", TwoAndAHalf, TwoAndAHalf, 4},
        ReadCase{"BoolByteTwoIsTrue", "02", u"ReadBool", BoolFalse, BoolTrue, 1},
        ReadCase{"BoolByteZeroIsFalse", "00", u"ReadBool", BoolTrue, BoolFalse, 1},
        ReadCase{"BoolFromAnEmptyStreamIsTheDefault", "", u"ReadBool", BoolTrue, BoolTrue, 0},
        ReadCase{"StringAbc", "03 00 00 00 61 62 63", u"ReadString", TextX, [](VARIANT* v) { SetBstr(v, u"abc"); },
                 7},
        ReadCase{"StringFromAnEmptyStreamIsEmpty", "", u"ReadString", TextX, [](VARIANT* v) { SetBstr(v, u""); }, 0},
        ReadCase{"StringFromThreeCountBytesIsEmpty", "01 00 00", u"ReadString", TextX,
                 [](VARIANT* v) { SetBstr(v, u""); }, 3},
        ReadCase{"StringWithAShortBodyIsTheDefault", "05 00 00 00 61 62", u"ReadString", TextX, TextX, 6},
        ReadCase{"StringIsCutAtItsFirstZeroByte", "03 00 00 00 61 00 62", u"ReadString", TextX,
                 [](VARIANT* v) { SetBstr(v, u"a"); }, 7},
        ReadCase{"StringWithANegativeCountIsTheDefault", "FF FF FF FF 61", u"ReadString", TextX, TextX, 4},
        ReadCase{"StringWithAHugeCountIsTheDefaultWithoutAllocating", "FF FF FF 7F 61 62", u"ReadString", TextX,
                 TextX, 6},
        ReadCase{"StringInWindows1252", "02 00 00 00 80 E9", u"ReadString", TextX,
                 [](VARIANT* v) { SetBstr(v, u"\u20ac\u00e9"); }, 6},
        ReadCase{"StringOfSeveralBlocksWithWindows1252AtBothEnds",
                 "22 00 00 00 80 "
                 "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 "
                 "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 9F",
                 u"ReadString", TextX,
                 [](VARIANT* v) { SetBstr(v, (u"\u20ac" + std::u16string(32, u'a') + u"\u0178").c_str()); }, 38},
        ReadCase{"StringIsCutAtAZeroBytePastItsFirstBlock",
                 "14 00 00 00 "
                 "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 "
                 "61 00 62 63",
                 u"ReadString", TextX, [](VARIANT* v) { SetBstr(v, std::u16string(17, u'a').c_str()); }, 24},
        ReadCase{"VariantI4Five", "03 00 05 00 00 00", u"ReadVariant", SeventySeven, [](VARIANT* v) { *v = I4Arg(5); },
                 6},
        ReadCase{"VariantBoolTrue", "0B 00 FF FF", u"ReadVariant", SeventySeven, BoolTrue, 4},
        ReadCase{"VariantR8One", "05 00 00 00 00 00 00 00 F0 3F", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) {
                     v->vt = VT_R8;
                     v->dblVal = 1.0;
                 },
                 10},
        ReadCase{"VariantCyOneAndAHalf", "06 00 98 3A 00 00 00 00 00 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) {
                     v->vt = VT_CY;
                     v->cyVal.int64 = 15000;
                 },
                 10},
        ReadCase{"VariantBstrAb", "08 00 06 00 00 00 61 00 62 00 00 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) { SetBstr(v, u"ab"); }, 12},
        ReadCase{"VariantBstrNull", "08 00 00 00 00 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) {
                     v->vt = VT_BSTR;
                     // The count 0 ends the value, so the read stops after 2 + 4 = 6 bytes.
                     v->bstrVal = nullptr;
                 },
                 6},
        ReadCase{"VariantBstrEmpty", "08 00 02 00 00 00 00 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) { SetBstr(v, u""); }, 8},
        ReadCase{"VariantTextIsTerminatedAfterTheRead", "08 00 04 00 00 00 61 00 62 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) { SetBstr(v, u"a"); }, 10},
        ReadCase{"VariantEmpty", "00 00 02 00 00 00 00 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) { v->vt = VT_EMPTY; }, 8},
        ReadCase{"VariantI8FromText", "14 00 08 00 00 00 31 00 32 00 33 00 00 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) {
                     // The text is converted back to the type named by the tag, so the result is a
                     // number, not a string. It consumes 2 + 4 + 8 = 14 bytes. Text that is no
                     // number, as in a later case, is consumed too but gives the default.
                     v->vt = VT_I8;
                     v->llVal = 123;
                 },
                 14},
        ReadCase{"VariantDecimalFromText", "0E 00 08 00 00 00 31 00 2E 00 35 00 00 00", u"ReadVariant",
                 SeventySeven,
                 [](VARIANT* v) {
                     OwnedVariant text;
                     SetBstr(&text, u"1.5");
                     // Made by the same conversion from the same text, so that the scale agrees as
                     // well; SameVariant compares it.
                     ASSERT_EQ(VariantChangeType(v, &text, 0, VT_DECIMAL), S_OK);
                 },
                 14},
        ReadCase{"VariantI8FromTextThatIsNoNumberIsTheDefault", "14 00 06 00 00 00 61 00 62 00 00 00",
                 u"ReadVariant", SeventySeven, SeventySeven, 12},
        ReadCase{"VariantByReferenceTagIsTheDefault",
                 "07 40 28 00 00 00 32 00 30 00 30 00 30 00 2D 00 30 00 31 00 2D 00 30 00 31 00 20 00 31 00 32 00 "
                 "3A 00 30 00 30 00 3A 00 30 00 30 00 00 00",
                 u"ReadVariant", SeventySeven, SeventySeven, 46},
        ReadCase{"VariantFromAnEmptyStreamIsTheDefault", "", u"ReadVariant", SeventySeven, SeventySeven, 0},
        ReadCase{"VariantWithOnlyAFixedTagIsTheDefault", "03 00", u"ReadVariant", SeventySeven, SeventySeven, 2},
        ReadCase{"VariantWithOnlyATextTagIsTheDefault", "08 00", u"ReadVariant", SeventySeven, SeventySeven, 2},
        ReadCase{"VariantWithOnlyTheUnknownTagHoldsNoObject", "0D 00", u"ReadVariant", SeventySeven,
                 [](VARIANT* v) {
                     // The class identifier is missing altogether, and still the result is an
                     // empty object reference, unlike the number and text tags above, which give
                     // the default when nothing follows them.
                     v->vt = VT_UNKNOWN;
                     v->punkVal = nullptr;
                 },
                 2},
        ReadCase{"VariantWithANullClassHoldsNoObject", "09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                 u"ReadVariant", SeventySeven,
                 [](VARIANT* v) {
                     // All 16 bytes of the null class are consumed after the tag, hence position
                     // 18, and the tag's type is kept in the result.
                     v->vt = VT_DISPATCH;
                     v->pdispVal = nullptr;
                 },
                 18},
        ReadCase{"VariantTextLengthOneIsTheDefault", "08 00 01 00 00 00 61", u"ReadVariant", SeventySeven,
                 SeventySeven, 6},
        ReadCase{"VariantHugeTextLengthIsTheDefaultWithoutAllocating", "08 00 FF FF FF FF 61 00", u"ReadVariant",
                 SeventySeven, SeventySeven, 8}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The object form with a persistent object: the class identifier in the
// WriteClassStm layout, then what the object saved.
constexpr const char* kPersistedSample = "0D 00 31 0F 2A 5E 1B 6C 7E 4D 9A 10 3B 44 21 7C 00 01 78 56 34 12";

// In the expected bytes, 0D 00 is the VT_UNKNOWN tag, the next 16 bytes are the class identifier
// and 78 56 34 12 is the value the sample saved. The second half reads the same file back and must
// get a separate object with the same value.
TEST_F(StreamValueTest, APersistentObjectIsSavedAfterItsClassAndLoadedByIt) {
    // Comes before the first CoCreateInstance, which needs the class's module in the registry; the
    // later ReadVariant creates its object by the stored class and depends on it too.
    RegisterPersistSample();
    ComPtr<IPersistSample> sample;
    ASSERT_EQ(CoCreateInstance(CLSID_PersistSample, nullptr, CLSCTX_ALL, IID_IPersistSample, sample.OutVoid()), S_OK);
    sample->SetValue(0x12345678);
    Open(true);
    // A plain VARIANT, because `sample` keeps the reference; an OwnedVariant would release it a
    // second time.
    VARIANT value{};
    value.vt = VT_UNKNOWN;
    value.punkVal = sample.get();
    OwnedVariant result;
    ASSERT_EQ(Call(u"WriteVariant", {value}, result.Out()), S_OK);
    Close();
    EXPECT_EQ(OlefileStreamHex(FilePath("values.cfb"), "v"), kPersistedSample);

    Open(false);
    ASSERT_EQ(Call(u"ReadVariant", {I4Arg(77)}, result.Out()), S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    ASSERT_NE(result.punkVal, nullptr);
    ComPtr<IPersistSample> loaded;
    ASSERT_EQ(result.punkVal->QueryInterface(IID_IPersistSample, loaded.OutVoid()), S_OK);
    EXPECT_EQ(loaded->Value(), 0x12345678);
    // `sample` is still alive here, so different pointers prove that the read created a new
    // object.
    EXPECT_NE(loaded.get(), sample.get());
}

// Checks loading apart from saving: the bytes come from the constant through olefile, so this can
// pass or fail regardless of what WriteVariant does.
TEST_F(StreamValueTest, AnObjectOlefilePlacedIsLoadedByItsClass) {
    RegisterPersistSample();
    PlaceBytes(kPersistedSample);
    Open(false);
    OwnedVariant result;
    ASSERT_EQ(Call(u"ReadVariant", {I4Arg(77)}, result.Out()), S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    ComPtr<IPersistSample> loaded;
    ASSERT_NE(result.punkVal, nullptr);
    ASSERT_EQ(result.punkVal->QueryInterface(IID_IPersistSample, loaded.OutVoid()), S_OK);
    EXPECT_EQ(loaded->Value(), 0x12345678);
}

// Leaves out the registration on purpose, so the stored class cannot be created. The read still
// succeeds and gives a null object, not the default 77. This relies on registrations made by other
// tests not being visible here.
TEST_F(StreamValueTest, AnObjectOfAnUnregisteredClassReadsAsNoObject) {
    PlaceBytes(kPersistedSample);
    Open(false);
    OwnedVariant result;
    ASSERT_EQ(Call(u"ReadVariant", {I4Arg(77)}, result.Out()), S_OK);
    EXPECT_EQ(result.vt, VT_UNKNOWN);
    EXPECT_EQ(result.punkVal, nullptr);
}

// No separators or padding lie between the values: the long takes bytes 0 to 3, the double 4 to
// 11, and the string's count starts at 12. Each read must therefore consume exactly what its write
// produced, or the next one goes wrong.
TEST_F(StreamValueTest, ValuesWrittenOneAfterAnotherReadBackInOrder) {
    Open(true);
    OwnedVariant result;
    OwnedBstr text = Bstr(u"tail");
    ASSERT_EQ(Call(u"WriteLong", {I4Arg(41)}, result.Out()), S_OK);
    VARIANT half{};
    half.vt = VT_R8;
    half.dblVal = 0.5;
    ASSERT_EQ(Call(u"WriteDouble", {half}, result.Out()), S_OK);
    ASSERT_EQ(Call(u"WriteString", {BstrArg(text.get())}, result.Out()), S_OK);
    // The origin is left out, and the reads below show that it then counts from the beginning.
    // They leave out their default argument in the same way.
    ASSERT_EQ(Call(u"Seek", {I4Arg(0)}, result.Out()), S_OK);
    ASSERT_EQ(Call(u"ReadLong", {}, result.Out()), S_OK);
    EXPECT_EQ(result.lVal, 41);
    ASSERT_EQ(Call(u"ReadDouble", {}, result.Out()), S_OK);
    EXPECT_EQ(result.dblVal, 0.5);
    ASSERT_EQ(Call(u"ReadString", {}, result.Out()), S_OK);
    EXPECT_EQ(std::u16string_view(result.bstrVal, SysStringLen(result.bstrVal)), u"tail");
}

}  // namespace
