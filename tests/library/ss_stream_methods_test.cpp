// The stream object's methods through the method table: bytes, positions,
// sizes, copies, clones, memory streams, records, the refusal of arrays that
// are no one-dimensional byte arrays, counts that the stream cannot hold, the
// cost of each typed value in platform calls, and Attach through IDispatch.
#include "tests/library/stream_test_support.h"

namespace {

// A file with a child stream "s" of 10 bytes 0..9 (the position 0 after),
// wrapped by an SSStream.
class StreamMethodTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        file_ = OpenFile("stream.cfb");
        ASSERT_EQ(file_->get_Root(root_.Out()), S_OK);
        OwnedBstr name = Bstr(u"s");
        ASSERT_EQ(root_->CreateStream(name.get(), stream_.Out()), S_OK);
        // The length is given explicitly because the data starts with a zero byte, where a C
        // string would already end.
        ASSERT_EQ(Write(stream_.get(), "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10), S_OK);
        // The write leaves the position at 10, and tests that do not seek first rely on starting
        // at 0.
        ASSERT_EQ(SeekTo(0), 0);
    }
    void TearDown() override {
        // Children go before their parents, and all three before the base fixture cleans up, so
        // nothing still holds the file open by then.
        stream_.Reset();
        root_.Reset();
        file_.Reset();
        LibraryTest::TearDown();
    }

    // Sends n raw bytes through the public Write by packing them into a byte vector that the local
    // variant owns and frees on return.
    static HRESULT Write(ISSStream* stream, const char* bytes, ULONG n) {
        OwnedVariant array;
        array.vt = VT_ARRAY | VT_UI1;
        array.parray = SafeArrayCreateVector(VT_UI1, 0, n);
        void* data = nullptr;
        SafeArrayAccessData(array.parray, &data);
        std::memcpy(data, bytes, n);
        // The lock taken by SafeArrayAccessData has to be given back, because a locked array
        // cannot be destroyed when the variant goes out of scope.
        SafeArrayUnaccessData(array.parray);
        return stream->Write(array);
    }
    // Called with 0 and eskpCurrent it reports the position without moving it, which is how the
    // tests ask where a call left the stream. The start value -1 keeps a failed seek from passing
    // for position 0.
    LONG SeekTo(LONG offset, EnumSSSeekPos origin = eskpBeginning) {
        LONG position = -1;
        EXPECT_EQ(stream_->Seek(offset, origin, &position), S_OK);
        return position;
    }
    // The whole stream's bytes, the position kept.
    static std::string Content(ISSStream* stream) {
        LONG position = 0;
        LONG end = 0;
        LONG ignored = 0;
        // The offset reached by seeking to the end is the size, which then serves as the count for
        // Read. With 6 bytes and the position at 4: position is 4, end is 6, six bytes are read
        // from 0, and the last seek returns to 4.
        stream->Seek(0, eskpCurrent, &position);
        stream->Seek(0, eskpEnd, &end);
        stream->Seek(0, eskpBeginning, &ignored);
        OwnedVariant bytes;
        // The count must be exact, since Read fails when asked for more bytes than are left.
        EXPECT_EQ(stream->Read(end, bytes.Out()), S_OK);
        stream->Seek(position, eskpBeginning, &ignored);
        // A failed read leaves no array to look into. An empty stream does not end here: reading 0
        // bytes still gives a byte array, only one without elements.
        if (bytes.vt != (VT_ARRAY | VT_UI1)) return {};
        void* data = nullptr;
        SafeArrayAccessData(bytes.parray, &data);
        std::string content(static_cast<const char*>(data), bytes.parray->rgsabound[0].cElements);
        SafeArrayUnaccessData(bytes.parray);
        return content;
    }

    ComPtr<ISSFile> file_;
    ComPtr<ISSStorage> root_;
    ComPtr<ISSStream> stream_;
};

TEST_F(StreamMethodTest, ReadOfZeroBytesIsAnEmptyArrayAndKeepsThePosition) {
    SeekTo(3);
    OwnedVariant bytes;
    ASSERT_EQ(stream_->Read(0, bytes.Out()), S_OK);
    ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    // An array without elements has its upper bound one below the lower, here 0 and -1. The start
    // values are the other way round, so bounds that were never filled in fail both checks.
    LONG lower = -1;
    LONG upper = 0;
    SafeArrayGetLBound(bytes.parray, 1, &lower);
    SafeArrayGetUBound(bytes.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SeekTo(0, eskpCurrent), 3);
}

TEST_F(StreamMethodTest, ReadBeyondTheEndFailsAndLeavesThePositionAtTheEnd) {
    SeekTo(6);
    OwnedVariant bytes;
    // Only 4 of the 10 requested bytes are left after position 6. The caller gets no partial
    // array, yet the position moves to the end, so a second try with a smaller count needs a seek
    // back first.
    EXPECT_EQ(stream_->Read(10, bytes.Out()), E_FAIL);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStream.1");
    EXPECT_EQ(SeekTo(0, eskpCurrent), 10);
}

TEST_F(StreamMethodTest, ReadOfMoreThanTheStreamHoldsIsRefusedBeforeAnyAllocationOrRead) {
    ComPtr<IUnknown> platform;
    ASSERT_EQ(stream_->get_StreamPtr(platform.Out()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(platform.As(IID_IStream, &inner), S_OK);
    // The raw pointer is kept for reading the counters later and is valid only while `counted`
    // holds the object.
    auto* counting = new CountingStream(inner);
    ComPtr<IStream> counted(counting);
    ComPtr<ISSStream> stream = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(stream->Initialize(counted.get()), S_OK);
    // Both wrappers end at the same platform stream and share its one position, so seeking through
    // stream_ decides where the counted wrapper reads.
    SeekTo(6);
    OwnedVariant bytes;
    // The largest LONG against 4 remaining bytes. With no platform read counted, the refusal can
    // only come from comparing the count with the size, and the position still ends at 10 as for a
    // smaller excess.
    EXPECT_EQ(stream->Read(0x7FFFFFFF, bytes.Out()), E_FAIL);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
    EXPECT_EQ(counting->reads, 0);
    EXPECT_EQ(SeekTo(0, eskpCurrent), 10);
}

// A string's count or a variant's text length beyond the bytes left is found
// by asking for the position and the size, before the body is allocated or
// read: the value reads as the default, the position at the end.
struct HugeCountCase {
    const char* name;
    // Hex text of the stream's whole content, decoded by the test before it is written.
    const char* bytes;
    // Makes one typed read with the text "default" as its fallback and stores what came back in
    // *text.
    HRESULT (*read)(ISSStream* stream, std::u16string* text);
    // Platform reads allowed for the parts in front of the body; a read of the body itself would
    // exceed it.
    int reads;
};

void PrintTo(const HugeCountCase& c, std::ostream* os) { *os << c.name; }

class HugeCountTest : public StreamMethodTest, public ::testing::WithParamInterface<HugeCountCase> {};

TEST_P(HugeCountTest, IsTheDefaultWithoutReadingTheBody) {
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    const std::string bytes = Unhex(GetParam().bytes);
    ASSERT_EQ(Write(memory.get(), bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
    LONG position = 0;
    // Writing left the position behind the last byte, so without this seek the read would find
    // nothing at all.
    ASSERT_EQ(memory->Seek(0, eskpBeginning, &position), S_OK);
    ComPtr<IUnknown> platform;
    ASSERT_EQ(memory->get_StreamPtr(platform.Out()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(platform.As(IID_IStream, &inner), S_OK);
    auto* counting = new CountingStream(inner);
    ComPtr<IStream> counted(counting);
    ComPtr<ISSStream> stream = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(stream->Initialize(counted.get()), S_OK);
    std::u16string text;
    ASSERT_EQ(GetParam().read(stream.get(), &text), S_OK);
    EXPECT_EQ(text, u"default");
    EXPECT_EQ(counting->reads, GetParam().reads);
    // `memory` and the counted wrapper share one platform stream, so its position shows where the
    // read ended. For the string case only 4 of the 7 bytes were read, yet the position must be 7.
    ASSERT_EQ(memory->Seek(0, eskpCurrent, &position), S_OK);
    EXPECT_EQ(position, static_cast<LONG>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, HugeCountTest,
    ::testing::Values(HugeCountCase{"StringCount", "FF FF FF 7F 61 62 63",
                                    [](ISSStream* s, std::u16string* text) {
                                        // The first four bytes, low byte first, are the count
                                        // 0x7FFFFFFF, and only 3 bytes follow. One platform read
                                        // fetches the count and none follows for the text.
                                        OwnedBstr fallback = Bstr(u"default");
                                        OwnedBstr result;
                                        const HRESULT hr = s->ReadString(fallback.get(), result.Out());
                                        *text = result.View();
                                        return hr;
                                    },
                                    1},
                      HugeCountCase{"VariantTextLength", "08 00 FE FF FF FF 61 00",
                                    [](ISSStream* s, std::u16string* text) {
                                        // The type 8 is VT_BSTR and the length after it is
                                        // 0xFFFFFFFE, with only 2 bytes left. The two reads fetch
                                        // the type and the length.
                                        OwnedBstr fallback = Bstr(u"default");
                                        OwnedVariant result;
                                        const HRESULT hr = s->ReadVariant(BstrArg(fallback.get()), result.Out());
                                        // Any other result type leaves the text empty, which fails
                                        // the comparison with "default" instead of reading bstrVal
                                        // from a variant that holds something else.
                                        if (result.vt == VT_BSTR) *text = std::u16string(result.bstrVal);
                                        return hr;
                                    },
                                    2}),
    [](const ::testing::TestParamInfo<HugeCountCase>& info) { return std::string(info.param.name); });

TEST_F(StreamMethodTest, ReadOfANegativeCountIsAnUnknownException) {
    OwnedVariant bytes;
    // A negative count is told apart from one that is merely too large: -1 ends in
    // DISP_E_EXCEPTION, where 0x7FFFFFFF ends in E_FAIL.
    EXPECT_EQ(stream_->Read(-1, bytes.Out()), DISP_E_EXCEPTION);
    EXPECT_EQ(TakeError().description, u"Unknown Exception in IID_ISSStream");
    EXPECT_EQ(stream_->Read(1, nullptr), E_POINTER);
}

// Write's argument: one-dimensional arrays of one-byte elements are written
// from their lower bound; every other value is refused.
struct WriteArrayCase {
    const char* name;
    // Fills *v with the argument for Write. An array that the variant only refers to goes into
    // *keep as well, because clearing a VT_BYREF variant does not free what it points to.
    void (*make)(VARIANT* v, SAFEARRAY** keep);
    HRESULT hr;
    const char* written;  // the stream's first bytes after the call
    ULONG size;           // the stream's size after the call
    bool posted = false;  // error information is posted (a refusal under the guard)
};

void PrintTo(const WriteArrayCase& c, std::ostream* os) { *os << c.name; }

// Builds a one-dimensional array whose indices start at `lower`: three bytes with lower 1 land at
// 1, 2 and 3. The type must have one-byte elements, since SafeArrayPutElement copies a whole
// element from the address of a single byte. The caller owns the result.
SAFEARRAY* Bytes(VARTYPE vt, LONG lower, std::initializer_list<unsigned char> bytes) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), lower};
    SAFEARRAY* array = SafeArrayCreate(vt, 1, &bound);
    LONG index = lower;
    for (unsigned char b : bytes) {
        SafeArrayPutElement(array, &index, &b);
        ++index;
    }
    return array;
}

class WriteArrayTest : public StreamMethodTest, public ::testing::WithParamInterface<WriteArrayCase> {};

TEST_P(WriteArrayTest, WritesOnlyOneDimensionalByteArrays) {
    OwnedVariant value;
    SAFEARRAY* kept = nullptr;
    GetParam().make(&value, &kept);
    EXPECT_EQ(stream_->Write(value), GetParam().hr);
    // Taken before Content makes its own calls on the stream, so that it belongs to the Write
    // above.
    const PostedError posted = TakeError();
    EXPECT_EQ(posted.present, GetParam().posted);
    if (GetParam().posted) {
        EXPECT_EQ(posted.source, u"Tarvix.SSStream.1");
        EXPECT_NE(posted.description.find(u"dimensions"), std::u16string::npos);
    }
    // Set only by the by-reference case; the other arrays belong to `value` and are freed with it,
    // so destroying them here would free them twice.
    if (kept != nullptr) SafeArrayDestroy(kept);
    const std::string content = Content(stream_.get());
    // Writes start at 0 and are shorter than the 10 bytes present, so they overwrite without
    // growing the stream, and the size stays 10 after success and refusal alike.
    EXPECT_EQ(content.size(), GetParam().size);
    EXPECT_EQ(Hex(content.substr(0, 3)), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, WriteArrayTest,
    ::testing::Values(
        WriteArrayCase{"BytesFromLowerBoundOne",
                       [](VARIANT* v, SAFEARRAY**) {
                           // The first element sits at index 1. Counting from 0 instead of the
                           // lower bound would miss A1 or run outside the array.
                           v->vt = VT_ARRAY | VT_UI1;
                           v->parray = Bytes(VT_UI1, 1, {0xA1, 0xA2, 0xA3});
                       },
                       S_OK, "A1 A2 A3", 10},
        WriteArrayCase{"SignedBytesByteForByte",
                       [](VARIANT* v, SAFEARRAY**) {
                           // As signed values these are -1 and -128, and they must arrive with
                           // their bits unchanged. Two bytes written over 00 01 02 leave the
                           // third, hence FF 80 02.
                           v->vt = VT_ARRAY | VT_I1;
                           v->parray = Bytes(VT_I1, 0, {0xFF, 0x80});
                       },
                       S_OK, "FF 80 02", 10},
        WriteArrayCase{"BytesByReference",
                       [](VARIANT* v, SAFEARRAY** keep) {
                           *keep = Bytes(VT_UI1, 0, {0xB1});
                           // The variant points at the test's own `kept` variable, which outlives
                           // the call and is destroyed there afterwards.
                           v->vt = VT_BYREF | VT_ARRAY | VT_UI1;
                           v->pparray = keep;
                       },
                       S_OK, "B1 01 02", 10},
        WriteArrayCase{"NoElementsWritesNothing",
                       [](VARIANT* v, SAFEARRAY**) {
                           v->vt = VT_ARRAY | VT_UI1;
                           // An array without elements is valid input and differs from a null
                           // array, which is refused.
                           v->parray = SafeArrayCreateVector(VT_UI1, 0, 0);
                       },
                       S_OK, "00 01 02", 10},
        WriteArrayCase{"WiderElementsAreRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           v->vt = VT_ARRAY | VT_I4;
                           v->parray = SafeArrayCreateVector(VT_I4, 0, 40);
                       },
                       E_INVALIDARG, "00 01 02", 10},
        WriteArrayCase{"ByteTypeOverWiderElementsIsRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           // The variant claims bytes while the array holds four-byte elements, so
                           // the refusal has to come from the array's own element size and not
                           // from vt.
                           v->vt = VT_ARRAY | VT_UI1;
                           v->parray = SafeArrayCreateVector(VT_I4, 0, 40);
                       },
                       E_INVALIDARG, "00 01 02", 10},
        WriteArrayCase{"TwoDimensionsAreRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           // The element type is right, so the number of dimensions is the only
                           // ground for refusal. This kind posts error information, unlike the
                           // refusals for a wrong type or a null pointer.
                           SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
                           v->vt = VT_ARRAY | VT_UI1;
                           v->parray = SafeArrayCreate(VT_UI1, 2, bounds);
                       },
                       E_INVALIDARG, "00 01 02", 10, true},
        WriteArrayCase{"ThreeDimensionsAreRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           SAFEARRAYBOUND bounds[3] = {{2, 0}, {2, 0}, {2, 0}};
                           v->vt = VT_ARRAY | VT_UI1;
                           v->parray = SafeArrayCreate(VT_UI1, 3, bounds);
                       },
                       E_INVALIDARG, "00 01 02", 10, true},
        WriteArrayCase{"ANullArrayIsRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           v->vt = VT_ARRAY | VT_UI1;
                           v->parray = nullptr;
                       },
                       E_INVALIDARG, "00 01 02", 10},
        WriteArrayCase{"ANullReferenceIsRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           // Here the reference itself is null, one level above a null array, so
                           // it has to be checked before it is followed.
                           v->vt = VT_BYREF | VT_ARRAY | VT_UI1;
                           v->pparray = nullptr;
                       },
                       E_INVALIDARG, "00 01 02", 10},
        WriteArrayCase{"AnArrayOfVariantsIsRefused",
                       [](VARIANT* v, SAFEARRAY**) {
                           v->vt = VT_ARRAY | VT_VARIANT;
                           v->parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
                       },
                       E_INVALIDARG, "00 01 02", 10},
        WriteArrayCase{"ANumberIsRefused", [](VARIANT* v, SAFEARRAY**) { *v = I4Arg(5); }, E_INVALIDARG, "00 01 02",
                       10}),
    [](const ::testing::TestParamInfo<WriteArrayCase>& info) { return std::string(info.param.name); });

// Seek: sign-extended offsets, the origin passed as it is.
struct SeekCase {
    const char* name;
    LONG start;
    LONG offset;
    // Held as a LONG so that a case can carry a number that is no enumerator, such as 3.
    LONG origin;
    HRESULT hr;
    // Checked after a refused seek too, where it equals `start`.
    LONG position;  // after the call
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekTest : public StreamMethodTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, MovesThePlatformPosition) {
    SeekTo(GetParam().start);
    // No case expects -7, so a successful call that never fills in the result is noticed.
    LONG result = -7;
    EXPECT_EQ(stream_->Seek(GetParam().offset, static_cast<EnumSSSeekPos>(GetParam().origin), &result),
              GetParam().hr);
    if (SUCCEEDED(GetParam().hr)) {
        EXPECT_EQ(result, GetParam().position);
    }
    EXPECT_EQ(SeekTo(0, eskpCurrent), GetParam().position);
}

// Worked on 10 bytes: -3 from the end gives 7, -2 from 5 gives 3, and -5 from 3 would fall below 0
// and is refused. An offset of -1 from the beginning extends to 2^64 - 1, a position the stream
// accepts, and its low 32 bits read as -1 again. Origin 3 lies beyond STREAM_SEEK_END, which is 2.
INSTANTIATE_TEST_SUITE_P(Positions, SeekTest,
                         ::testing::Values(SeekCase{"ZeroFromTheEndIsTheSize", 2, 0, eskpEnd, S_OK, 10},
                                           SeekCase{"ZeroFromCurrentKeepsThePosition", 4, 0, eskpCurrent, S_OK, 4},
                                           SeekCase{"BackFromTheEnd", 0, -3, eskpEnd, S_OK, 7},
                                           SeekCase{"BackFromCurrent", 5, -2, eskpCurrent, S_OK, 3},
                                           SeekCase{"PastTheEndIsAllowed", 0, 20, eskpBeginning, S_OK, 20},
                                           SeekCase{"MinusOneFromTheBeginningIsTheLargestPosition", 3, -1,
                                                    eskpBeginning, S_OK, -1},
                                           SeekCase{"BeforeTheStartIsRefused", 3, -5, eskpCurrent,
                                                    STG_E_INVALIDFUNCTION, 3},
                                           SeekCase{"AnUnknownOriginIsRefused", 3, 0, 3, STG_E_INVALIDFUNCTION, 3}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST_F(StreamMethodTest, SetSizeKeepsThePositionAndALongOverALongerStreamLeavesTheTail) {
    SeekTo(4);
    ASSERT_EQ(stream_->SetSize(6), S_OK);
    EXPECT_EQ(SeekTo(0, eskpCurrent), 4);
    EXPECT_EQ(SeekTo(0, eskpEnd), 6);
    SeekTo(0);
    ASSERT_EQ(stream_->WriteLong(5), S_OK);
    // The long covers four bytes, low byte first, so 04 and 05 of the six remaining bytes are
    // still there.
    EXPECT_EQ(Hex(Content(stream_.get())), "05 00 00 00 04 05");
    // Needed because SetSize does not move the position, which is 4 after the write above. Without
    // the seek the next long would land at 4 and the stream would grow to 8 bytes.
    SeekTo(0);
    ASSERT_EQ(stream_->SetSize(0), S_OK);
    ASSERT_EQ(stream_->WriteLong(5), S_OK);
    EXPECT_EQ(Hex(Content(stream_.get())), "05 00 00 00");
    EXPECT_NE(stream_->SetSize(-1), S_OK);
    EXPECT_TRUE(TakeError().present);
}

// A size of -1 is 2^64 - 1 bytes, which neither a file's stream nor a memory
// stream can hold: both refuse it alike and keep their size.
TEST_F(StreamMethodTest, SetSizeOfMinusOneFailsOnAMemoryStreamAsOnAFileStream) {
    const HRESULT on_file = stream_->SetSize(-1);
    EXPECT_TRUE(FAILED(on_file));
    // Drops the error of the file stream, so that the one taken below can only come from the
    // memory stream.
    TakeError();
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    ASSERT_EQ(Write(memory.get(), "abcd", 4), S_OK);
    EXPECT_EQ(memory->SetSize(-1), on_file);
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStream.1");
    EXPECT_EQ(Hex(Content(memory.get())), "61 62 63 64");
}

TEST_F(StreamMethodTest, CopyToOfMinusOneCopiesTheRestAndMovesBothPositions) {
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    ComPtr<IUnknown> destination;
    // CopyTo needs a platform IStream as its target. The wrapper `memory` is not one, and passing
    // it directly is refused with E_NOINTERFACE further down.
    ASSERT_EQ(memory->get_StreamPtr(destination.Out()), S_OK);
    SeekTo(7);
    LONG written = 0;
    ASSERT_EQ(stream_->CopyTo(destination.get(), -1, &written), S_OK);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(SeekTo(0, eskpCurrent), 10);
    EXPECT_EQ(Hex(Content(memory.get())), "07 08 09");
    LONG at = 0;
    // Content put the position back where it found it, so 3 is still the place where the copy
    // stopped.
    ASSERT_EQ(memory->Seek(0, eskpCurrent, &at), S_OK);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(stream_->CopyTo(memory.get(), -1, &written), E_NOINTERFACE);
    EXPECT_EQ(stream_->CopyTo(nullptr, -1, &written), E_POINTER);
    EXPECT_EQ(stream_->CopyTo(destination.get(), -1, nullptr), E_POINTER);
    EXPECT_FALSE(TakeError().present);
}

TEST_F(StreamMethodTest, ACloneHasItsOwnPositionStartingAtTheOriginals) {
    SeekTo(2);
    ComPtr<ISSStream> clone;
    ASSERT_EQ(stream_->Clone(clone.Out()), S_OK);
    LONG value = 0;
    ASSERT_EQ(clone->ReadLong(0, &value), S_OK);
    // The clone starts at 2 and reads the bytes 02 03 04 05, low byte first, which make
    // 0x05040302. It now stands at 6 while the original stays at 2.
    EXPECT_EQ(value, 0x05040302);
    EXPECT_EQ(SeekTo(0, eskpCurrent), 2);
    EXPECT_EQ(stream_->Clone(nullptr), E_POINTER);
}

TEST_F(StreamMethodTest, CreateMemoryStreamReleasesTheFileStreamAndWritesToMemory) {
    ASSERT_EQ(stream_->CreateMemoryStream(), S_OK);
    ASSERT_EQ(stream_->WriteLong(99), S_OK);
    ComPtr<ISSStream> reopened;
    OwnedBstr name = Bstr(u"s");
    // IStorage opens a child stream only with exclusive sharing, so this second open depends on
    // CreateMemoryStream having let go of the first.
    ASSERT_EQ(root_->OpenStream(name.get(), reopened.Out()), S_OK);
    EXPECT_EQ(Hex(Content(reopened.get())), "00 01 02 03 04 05 06 07 08 09");
    // The long 99 is 0x63. It went to the new memory stream, whose size of 4 also shows that none
    // of the ten file bytes were carried over.
    EXPECT_EQ(Hex(Content(stream_.get())), "63 00 00 00");
    ComPtr<ISSElementInfo> record;
    ASSERT_EQ(stream_->Stat(record.Out()), S_OK);
    OwnedBstr record_name;
    ASSERT_EQ(record->get_Name(record_name.Out()), S_OK);
    EXPECT_EQ(record_name.View(), u"");
    LONG size = 0;
    ASSERT_EQ(record->get_Size(&size), S_OK);
    EXPECT_EQ(size, 4);
}

TEST_F(StreamMethodTest, StatDescribesTheChildStream) {
    ComPtr<ISSElementInfo> record;
    ASSERT_EQ(stream_->Stat(record.Out()), S_OK);
    OwnedBstr name;
    ASSERT_EQ(record->get_Name(name.Out()), S_OK);
    EXPECT_EQ(name.View(), u"s");
    // Starts at a value other than the expected one, so a getter that succeeds without setting it
    // is noticed.
    EnumSSElementType type = eetUnknown;
    ASSERT_EQ(record->get_Type(&type), S_OK);
    EXPECT_EQ(type, eetStream);
    LONG size = 0;
    ASSERT_EQ(record->get_Size(&size), S_OK);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(stream_->Stat(nullptr), E_POINTER);
}

TEST_F(StreamMethodTest, CommitRevertAndRegionLocksGiveThePlatformsAnswers) {
    ComPtr<IUnknown> platform;
    ASSERT_EQ(stream_->get_StreamPtr(platform.Out()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(platform.As(IID_IStream, &inner), S_OK);
    // The wrapper takes offset and count as plain integers, while IStream wants 64-bit structures,
    // so the same 0 and 4 are prepared in that form for the direct calls.
    ULARGE_INTEGER offset;
    offset.QuadPart = 0;
    ULARGE_INTEGER count;
    count.QuadPart = 4;
    // No fixed result is written down: the wrapper must return whatever the platform stream it
    // wraps returns for the same arguments.
    EXPECT_EQ(stream_->Commit(STGC_DEFAULT), inner->Commit(STGC_DEFAULT));
    EXPECT_EQ(stream_->Revert(), inner->Revert());
    EXPECT_EQ(stream_->LockRegion(0, 4, LOCK_WRITE), inner->LockRegion(offset, count, LOCK_WRITE));
    EXPECT_EQ(stream_->UnlockRegion(0, 4, LOCK_WRITE), inner->UnlockRegion(offset, count, LOCK_WRITE));
}

TEST_F(StreamMethodTest, ANotInitialisedStreamFailsWithEPointer) {
    ComPtr<ISSStream> empty = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    LONG value = 0;
    double real = 0;
    VARIANT_BOOL flag = 0;
    OwnedBstr text;
    OwnedVariant variant;
    ComPtr<ISSStream> clone;
    ComPtr<ISSElementInfo> record;
    // Without a stream the typed reads fail outright. The fallback value is used only when a
    // stream is there but its data falls short, as in the huge count cases.
    EXPECT_EQ(empty->ReadLong(7, &value), E_POINTER);
    EXPECT_EQ(empty->ReadDouble(1.0, &real), E_POINTER);
    EXPECT_EQ(empty->ReadBool(VARIANT_TRUE, &flag), E_POINTER);
    EXPECT_EQ(empty->ReadString(nullptr, text.Out()), E_POINTER);
    EXPECT_EQ(empty->ReadVariant(I4Arg(1), variant.Out()), E_POINTER);
    EXPECT_EQ(empty->WriteLong(1), E_POINTER);
    EXPECT_EQ(empty->WriteString(nullptr), E_POINTER);
    EXPECT_EQ(empty->WriteVariant(I4Arg(1)), E_POINTER);
    EXPECT_EQ(empty->Seek(0, eskpCurrent, &value), E_POINTER);
    EXPECT_EQ(empty->SetSize(0), E_POINTER);
    EXPECT_EQ(empty->Read(0, variant.Out()), E_POINTER);
    EXPECT_EQ(empty->Clone(clone.Out()), E_POINTER);
    EXPECT_EQ(empty->Stat(record.Out()), E_POINTER);
    EXPECT_EQ(empty->Commit(0), E_POINTER);
    // Taken once after all the calls, so it shows that a failure was posted but not which call
    // posted it.
    EXPECT_EQ(TakeError().source, u"Tarvix.SSStream.1");
}

// The cost of each typed value in platform calls: one read or write for a
// fixed-size value, two for a string, two or three for a variant, and no
// other call.
struct CostCase {
    const char* name;
    LONG start;  // the position the call starts at
    // Makes exactly one call on the counted wrapper; whatever else a case needs must not touch the
    // stream.
    HRESULT (*call)(ISSStream* stream);
    int reads;
    int writes;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

class CostTest : public StreamMethodTest, public ::testing::WithParamInterface<CostCase> {};

TEST_P(CostTest, CountsPlatformCalls) {
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    OwnedBstr text = Bstr(u"abc");
    // Takes 7 bytes, a four-byte count and three characters, so the variant written next begins at
    // 7, the start position of the ReadVariantBstr case. Changing this text moves that position.
    ASSERT_EQ(memory->WriteString(text.get()), S_OK);
    VARIANT ab{};
    ab.vt = VT_BSTR;
    // The plain VARIANT borrows the pointer and frees nothing, so `text` remains the only owner.
    ab.bstrVal = text.get();
    ASSERT_EQ(memory->WriteVariant(ab), S_OK);
    ASSERT_EQ(memory->WriteVariant(I4Arg(5)), S_OK);
    LONG position = 0;
    // Done before the counting stream exists, so this seek does not show up among the counted
    // calls.
    ASSERT_EQ(memory->Seek(GetParam().start, eskpBeginning, &position), S_OK);
    ComPtr<IUnknown> platform;
    ASSERT_EQ(memory->get_StreamPtr(platform.Out()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(platform.As(IID_IStream, &inner), S_OK);
    auto* counting = new CountingStream(inner);
    ComPtr<IStream> counted(counting);
    ComPtr<ISSStream> stream = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(stream->Initialize(counted.get()), S_OK);
    ASSERT_EQ(GetParam().call(stream.get()), S_OK);
    EXPECT_EQ(counting->reads, GetParam().reads);
    EXPECT_EQ(counting->writes, GetParam().writes);
    // Reading a short count such as 3 must not ask for the position or the size first; only an
    // excessive count is worth those extra calls.
    EXPECT_EQ(counting->others, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CostTest,
    ::testing::Values(
        CostCase{"WriteLong", 0, [](ISSStream* s) { return s->WriteLong(1); }, 0, 1},
        CostCase{"WriteDouble", 0, [](ISSStream* s) { return s->WriteDouble(1.0); }, 0, 1},
        CostCase{"WriteBool", 0, [](ISSStream* s) { return s->WriteBool(VARIANT_TRUE); }, 0, 1},
        CostCase{"WriteString", 0,
                 [](ISSStream* s) {
                     OwnedBstr text = Bstr(u"hello");
                     return s->WriteString(text.get());
                 },
                 0, 2},
        CostCase{"WriteVariantI4", 0, [](ISSStream* s) { return s->WriteVariant(I4Arg(1)); }, 0, 2},
        CostCase{"WriteVariantBstr", 0,
                 [](ISSStream* s) {
                     // Type, length and text make three writes. The null BSTR in the next case has
                     // no text to write and stops after two.
                     OwnedBstr text = Bstr(u"hello");
                     return s->WriteVariant(BstrArg(text.get()));
                 },
                 0, 3},
        CostCase{"WriteVariantNullBstr", 0, [](ISSStream* s) { return s->WriteVariant(BstrArg(nullptr)); }, 0, 2},
        CostCase{"ReadLong", 0,
                 [](ISSStream* s) {
                     LONG v = 0;
                     return s->ReadLong(0, &v);
                 },
                 1, 0},
        CostCase{"ReadDouble", 0,
                 [](ISSStream* s) {
                     // Eight bytes from position 0 cover the string's count, its three characters
                     // and the first byte of the variant. The value means nothing; only the single
                     // read matters.
                     double v = 0;
                     return s->ReadDouble(0, &v);
                 },
                 1, 0},
        CostCase{"ReadBool", 0,
                 [](ISSStream* s) {
                     VARIANT_BOOL v = 0;
                     return s->ReadBool(0, &v);
                 },
                 1, 0},
        CostCase{"ReadString", 0,
                 [](ISSStream* s) {
                     OwnedBstr v;
                     return s->ReadString(nullptr, v.Out());
                 },
                 2, 0},
        CostCase{"ReadVariantBstr", 7,
                 [](ISSStream* s) {
                     // Starting at 7, the three reads fetch the type, the length and the text
                     // "abc".
                     OwnedVariant v;
                     return s->ReadVariant(I4Arg(0), v.Out());
                 },
                 3, 0}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// The reference count of `object` as AddRef and Release report it.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Through IDispatch the caller keeps its argument (and clears it after the
// call), so Attach cannot take its reference over: it runs as Initialize.
TEST_F(StreamMethodTest, AttachThroughDispatchKeepsAReferenceOfItsOwn) {
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    ComPtr<IUnknown> platform;
    // Takes the platform stream out of its wrapper, so `memory` holds no reference that could blur
    // the counts below.
    ASSERT_EQ(memory->Detach(platform.Out()), S_OK);
    const ULONG before = References(platform.get());
    ComPtr<ISSStream> stream = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    {
        OwnedVariant argument;
        argument.vt = VT_UNKNOWN;
        argument.punkVal = platform.get();
        // The variant releases its pointer when the block ends, and this reference pays for that;
        // without it the release would take the one held by `platform`.
        platform->AddRef();
        OwnedVariant result;
        ASSERT_EQ(DispatchByName(stream.get(), u"Attach", DISPATCH_METHOD, {argument}, {}, result.Out()), S_OK);
    }
    // The count went to before + 1 with the argument, to before + 2 with the wrapper's own
    // reference, and back by one when the argument was cleared. Had Attach taken the argument's
    // reference over, the count would be at the baseline and the wrapper would hold a pointer it
    // does not own.
    EXPECT_EQ(References(platform.get()), before + 1);
    // The wrapper must still work once the argument is gone.
    ASSERT_EQ(stream->WriteLong(3), S_OK);
    stream.Reset();
    EXPECT_EQ(References(platform.get()), before);
}

TEST_F(StreamMethodTest, AttachThroughTheMethodTableTakesTheReferenceOver) {
    ComPtr<ISSStream> memory = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    ASSERT_EQ(memory->CreateMemoryStream(), S_OK);
    ComPtr<IUnknown> platform;
    ASSERT_EQ(memory->Detach(platform.Out()), S_OK);
    const ULONG before = References(platform.get());
    ComPtr<ISSStream> stream = Create<ISSStream>(CLSID_SSStream, IID_ISSStream);
    // Handed over to the wrapper by the direct call. No variant releases it here, so it must be
    // gone after stream.Reset(), or the last check finds one reference too many.
    platform->AddRef();
    ASSERT_EQ(stream->Attach(platform.get()), S_OK);
    EXPECT_EQ(References(platform.get()), before + 1);
    stream.Reset();
    EXPECT_EQ(References(platform.get()), before);
}

}  // namespace
