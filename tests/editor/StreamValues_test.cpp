// The stream values without a window: each typed edit reads the value from
// the stream's start, and on OK leaves exactly the value's encoding as the
// whole stream; Cancel leaves every byte; the preview and view reads.
#include "editor/CompoundDocument.h"
#include "editor/StreamValues.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "tests/editor/library_fixture.h"

namespace {

// The values are ints because 0xFF does not fit a signed char in a braced list. Each keeps its low
// eight bits.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int value : values) bytes.append(static_cast<char>(value));
    return bytes;
}

// One stream, "Value", stays open for the whole test, and Fill and Content work on that same
// object.
class StreamValuesTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Document.Initialize(Path(QStringLiteral("values.cfb")), true);
        Stream = TCompoundDocument::CreateStream(Document.Root().get(), QStringLiteral("Value"));
    }
    void TearDown() override {
        // The stream goes before the document closes, since an open stream holds on to the file.
        Stream.Reset();
        Document.Close();
        LibraryTest::TearDown();
    }
    // Writes the bytes from the start and then sets the size, which cuts off whatever a longer
    // earlier content left behind. A failed ASSERT leaves only this helper, and the test itself
    // goes on.
    void Fill(const QByteArray& bytes) {
        SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), 0};
        OwnedVariant array;
        array.vt = VT_ARRAY | VT_UI1;
        array.parray = SafeArrayCreate(VT_UI1, 1, &bound);
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(array.parray, &data), S_OK);
        // An empty array may give a null data pointer, which memcpy must not be passed even for
        // zero bytes.
        if (!bytes.isEmpty()) std::memcpy(data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        SafeArrayUnaccessData(array.parray);
        LONG position = 0;
        ASSERT_EQ(Stream->Seek(0, eskpBeginning, &position), S_OK);
        ASSERT_EQ(Stream->Write(array), S_OK);
        ASSERT_EQ(Stream->SetSize(static_cast<LONG>(bytes.size())), S_OK);
    }
    QByteArray Content() {
        OwnedVariant bytes;
        ReadAllBytes(Stream.get(), &bytes);
        const QByteArray view = ArrayBytes(bytes);
        // A copy is returned because the variant holding the bytes ends with this function.
        return QByteArray(view.constData(), view.size());
    }

    TCompoundDocument Document;
    ComPtr<ISSStream> Stream;
};

// One typed edit: the content before, the value it reads (as text), the new
// value it gets, the content after.
struct EditCase {
    const char* Name;
    QByteArray Before;
    // `ok` is what the edit's callback returns, standing for the OK or Cancel of a dialog. The
    // callback changes the value in both cases, so a cancelled edit has a changed value that must
    // not be written.
    std::function<bool(ISSFile*, ISSStream*, QString* seen, bool ok)> Edit;
    QString Seen;
    QByteArray After;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Name; }

class TypedEditTest : public StreamValuesTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(TypedEditTest, OkWritesTheEncodingAndCancelLeavesTheBytes) {
    const EditCase& c = GetParam();
    Fill(c.Before);
    QString seen;
    // Cancel comes first so that the OK run starts from the same untouched bytes, and one Before
    // serves both.
    EXPECT_FALSE(c.Edit(Document.File(), Stream.get(), &seen, false));
    EXPECT_EQ(seen, c.Seen);
    EXPECT_EQ(Content(), c.Before);
    EXPECT_TRUE(c.Edit(Document.File(), Stream.get(), &seen, true));
    EXPECT_EQ(Content(), c.After);
}

// Its 20 bytes are longer than any encoding written over it, so a tail that was not cut would
// show.
const QByteArray kLonger("a longer old content");

// These are built after kLonger, in the order of their definitions, so the first case can copy it.
const EditCase kEditCases[] = {
    {"BooleanTrueCutsTheOldContent", kLonger,
     [](ISSFile* f, ISSStream* s, QString* seen, bool ok) {
         // The first old byte is "a", which is not zero and so reads as true. The new value takes
         // one byte, and the other 19 must go.
         return EditBooleanValue(f, s, [&](bool& v) { *seen = v ? "true" : "false"; v = true; return ok; });
     },
     "true", Bytes({0x01})},
    {"LongShortStreamReadsZero", Bytes({0x05}),
     [](ISSFile* f, ISSStream* s, QString* seen, bool ok) {
         // A long needs four bytes and the stream has one, so the value reads as 0 and not as 5.
         // The new value -2 is 0xFFFFFFFE, stored low byte first.
         return EditLongValue(f, s, [&](int& v) { *seen = QString::number(v); v = -2; return ok; });
     },
     "0", Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
    {"DoubleOneAndAHalf", Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
     [](ISSFile* f, ISSStream* s, QString* seen, bool ok) {
         // 1.0 is 0x3FF0000000000000 and 1.5 is 0x3FF8000000000000, both low byte first, so only
         // the seventh byte changes.
         return EditDoubleValue(f, s, [&](double& v) { *seen = QString::number(v); v = 1.5; return ok; });
     },
     "1", Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
    {"StringIsWindows1252WithACount", QByteArray("\x02\x00\x00\x00hi", 6),
     [](ISSFile* f, ISSStream* s, QString* seen, bool ok) {
         return EditStringValue(f, s, [&](std::string& v) {
             *seen = QString::fromStdString(v);
             // The string holds Windows-1252 bytes, so the e-acute is one byte and the stored
             // count is 4. In UTF-8 it would be 5. No terminating zero follows the text.
             v = "caf\xE9";
             return ok;
         });
     },
     "hi", Bytes({0x04, 0x00, 0x00, 0x00, 'c', 'a', 'f', 0xE9})},
    {"VariantI4", Bytes({0x03, 0x00, 0x2A, 0x00, 0x00, 0x00}),
     [](ISSFile* f, ISSStream* s, QString* seen, bool ok) {
         // The encoding is a two-byte type and then the value: 03 00 is VT_I4 and 2A is 42. The
         // new one is VT_BOOL, 0B 00, with VARIANT_TRUE as the 16-bit -1, FF FF.
         return EditVariantValue(f, s, [&](VARIANT& v) {
             *seen = QString::number(v.vt) + u':' + QString::number(v.lVal);
             // Clearing comes before the type changes, since VariantClear uses the old type to
             // know what to release.
             VariantClear(&v);
             v.vt = VT_BOOL;
             v.boolVal = VARIANT_TRUE;
             return ok;
         });
     },
     "3:42", Bytes({0x0B, 0x00, 0xFF, 0xFF})},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TypedEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(StreamValuesTest, TextEditsRefuseAStreamBeyondTheirSizeBeforeReading) {
    // Only the size is set, one byte over the limit, because the check is on the size alone.
    ASSERT_EQ(Stream->SetSize(static_cast<LONG>(kMaxTextEditBytes) + 1), S_OK);
    // Set by each callback, this shows whether the editor got as far as asking for a new value.
    bool asked = false;
    try {
        EditStringValue(Document.File(), Stream.get(), [&](std::string&) {
            asked = true;
            return false;
        });
        FAIL() << "a string of more than the limit was edited";
    } catch (const EEditorError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Unable to edit stream as a string: it holds 4194305 bytes, more "
                                                  "than the 4194304 the text editor takes; View Binary shows it"));
    }
    // Variants have the same limit as strings. `asked` must still be false after both refusals.
    EXPECT_THROW(EditVariantValue(Document.File(), Stream.get(),
                                  [&](VARIANT&) {
                                      asked = true;
                                      return false;
                                  }),
                 EEditorError);
    EXPECT_FALSE(asked);
    // At the limit the editor opens.
    ASSERT_EQ(Stream->SetSize(static_cast<LONG>(kMaxTextEditBytes)), S_OK);
    // Exactly 4194304 bytes are accepted. The callback returns false, so the edit ends as a
    // cancel.
    EditStringValue(Document.File(), Stream.get(), [&](std::string&) {
        asked = true;
        return false;
    });
    EXPECT_TRUE(asked);
}

TEST_F(StreamValuesTest, ReplaceContentMakesTheWriteTheWholeStream) {
    Fill(kLonger);
    // The callback writes only four bytes over the old 20, so what remains shows that
    // ReplaceContent does the cutting and the writer need not.
    ReplaceContent(Document.File(), Stream.get(), [](ISSStream* target) { ASSERT_EQ(target->WriteLong(7), S_OK); });
    EXPECT_EQ(Content(), Bytes({0x07, 0x00, 0x00, 0x00}));
}

TEST_F(StreamValuesTest, LeadingBytesLeaveThePositionAtTheStart) {
    Fill("abcdef");
    LONG position = -1;
    // Starting at the end shows that the read goes to the beginning by itself and does not depend
    // on where the stream stood.
    ASSERT_EQ(Stream->Seek(0, eskpEnd, &position), S_OK);
    EXPECT_EQ(ReadLeadingBytes(Stream.get(), 3), QByteArray("abc"));
    // A seek by 0 from the current position moves nothing and just reports where the stream is.
    ASSERT_EQ(Stream->Seek(0, eskpCurrent, &position), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(ReadLeadingBytes(Stream.get(), 6), QByteArray("abcdef"));
    EXPECT_EQ(ReadLeadingBytes(Stream.get(), 0), QByteArray());
}

TEST_F(StreamValuesTest, ReadAllBytesIsTheWholeStream) {
    // The content is 20,000 bytes, well past a short read. The empty content afterwards must give
    // an empty array and no error.
    const QByteArray content = kLonger.repeated(1000);
    Fill(content);
    EXPECT_EQ(Content(), content);
    Fill("");
    EXPECT_EQ(Content(), QByteArray());
}

}  // namespace
