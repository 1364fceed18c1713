// IStream over compound-file streams: read/write/seek/size semantics, moves
// between mini and regular sectors at the 4096-byte cutoff, clones, CopyTo,
// and version 4 files.
#include "platform/storage/internal/stream_object.h"

#include <gtest/gtest.h>

#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::EngineTest;
using storage_test::kChildRead;
using storage_test::kCreateRW;
using storage_test::kOpenRW;
using storage_test::Pattern;

// Wraps a byte count in the unsigned type that SetSize, CopyTo and the region calls take by value.
ULARGE_INTEGER Size(std::uint64_t n) {
    ULARGE_INTEGER v;
    v.QuadPart = n;
    return v;
}

// Seek takes a signed displacement, so a negative n moves back from whichever origin the call
// names.
LARGE_INTEGER Move(std::int64_t n) {
    LARGE_INTEGER v;
    v.QuadPart = n;
    return v;
}

// A move of zero from the current position reports the pointer without changing it, so tests can
// call this between steps. A failing Seek is recorded but does not stop the calling test.
std::uint64_t Position(IStream* stream) {
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_CUR, &at), S_OK);
    return at.QuadPart;
}

// Sizes in bytes. `from` is the length the stream is created with; `to` is the new size in the
// SetSize test and the offset where the write ends in the write test.
struct ResizeCase {
    std::uint64_t from;
    std::uint64_t to;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.from << " to " << c.to; }

// Builds names such as From0To4095. PrintTo's text cannot serve here because gtest names may not
// contain spaces. Names must also be unique, so a pair may appear only once in kResizes.
std::string ResizeName(const testing::TestParamInfo<ResizeCase>& info) {
    return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
}

// Sizes around the mini stream cutoff and sector edges, both ways.
const ResizeCase kResizes[] = {{0, 4095},    {0, 4096},    {0, 4097},    {4095, 4096}, {4096, 4095},
                               {4097, 4095}, {4095, 4097}, {4097, 4096}, {100, 5000},  {5000, 100},
                               {4096, 0},    {63, 65},     {513, 511},   {20000, 4097}, {4097, 20000}};

// The fixture brings its own test base, so only the parameter interface is mixed in, which is what
// TEST_P needs for GetParam.
class ResizeTest : public EngineTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, SetSizeKeepsThePrefixAndZeroFills) {
    const ResizeCase& c = GetParam();
    const std::vector<std::uint8_t> original = Pattern(static_cast<std::size_t>(c.from), 11);
    {
        ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", original);
        // At 1000 bytes the neighbour is below the cutoff and shares the mini stream with Data
        // whenever Data is small. A resize that freed or overwrote the wrong mini sectors would
        // show up in its bytes.
        MakeStream(root_.get(), u"Neighbour", Pattern(1000, 12));
        ASSERT_EQ(stream->SetSize(Size(c.to)), S_OK);
        // Creating the stream left the pointer after its last byte, at `from`. When shrinking 5000
        // to 100 it therefore stays at 5000, beyond the new end.
        EXPECT_EQ(Position(stream.get()), c.from) << "SetSize leaves the seek pointer alone";
    }
    // The block above has ended, so its stream pointer is released before the file is reopened.
    Reopen();
    std::vector<std::uint8_t> expected = original;
    // One call covers both directions: 5000 to 100 keeps the first 100 bytes, and 100 to 5000
    // appends 4900 zeros.
    expected.resize(static_cast<std::size_t>(c.to), 0);
    EXPECT_EQ(StreamBytes(root_.get(), u"Data"), expected);
    EXPECT_EQ(StreamBytes(root_.get(), u"Neighbour"), Pattern(1000, 12));
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

TEST_P(ResizeTest, WritingAcrossTheCutoffMovesTheData) {
    const ResizeCase& c = GetParam();
    std::vector<std::uint8_t> expected = Pattern(static_cast<std::size_t>(c.from), 21);
    {
        ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", expected);
        // Write a piece that ends at `to` (a write never shrinks: past the end it grows).
        std::uint64_t start = c.to > 10 ? c.to - 10 : 0;
        // The piece is the last 10 bytes before `to`: for 4097 to 4095 it covers 4085 to 4094 and
        // the stream stays 4097 long. With `to` at 0 the piece is empty.
        std::vector<std::uint8_t> piece = Pattern(static_cast<std::size_t>(c.to - start), 22);
        piece.reserve(1);  // a valid buffer even for an empty write
        ASSERT_EQ(stream->Seek(Move(static_cast<std::int64_t>(start)), STREAM_SEEK_SET, nullptr), S_OK);
        ULONG written = 0;
        ASSERT_EQ(stream->Write(piece.data(), static_cast<ULONG>(piece.size()), &written), S_OK);
        EXPECT_EQ(written, piece.size());
        // Only growing cases extend the expectation. For 0 to 4097 the write starts at 4087, so
        // bytes 0 to 4086 are a gap that must read as zero.
        if (expected.size() < c.to) expected.resize(static_cast<std::size_t>(c.to), 0);
        std::copy(piece.begin(), piece.end(), expected.begin() + static_cast<std::ptrdiff_t>(start));
    }
    Reopen();
    EXPECT_EQ(StreamBytes(root_.get(), u"Data"), expected);
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Cutoff, ResizeTest, testing::ValuesIn(kResizes), ResizeName);

class StreamTest : public EngineTest {};

// Reading at or past the end is not an error: the call returns S_OK and the count alone tells how
// much arrived. From 90 of 100 bytes, a request for 50 yields 10, and the next yields 0.
TEST_F(StreamTest, ReadPastTheEndReturnsWhatThereIs) {
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", Pattern(100, 1));
    ASSERT_EQ(stream->Seek(Move(90), STREAM_SEEK_SET, nullptr), S_OK);
    std::uint8_t buffer[50];
    // Starts at a value no correct read here could give, so a call that leaves the count unset is
    // caught.
    ULONG got = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(stream->Seek(Move(1000000), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Read(nullptr, 1, &got), STG_E_INVALIDPOINTER);
}

TEST_F(StreamTest, WriteArgumentsAndGapFilling) {
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", Pattern(10, 1));
    ULONG written = 7;
    EXPECT_EQ(stream->Write(nullptr, 1, &written), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Write(Pattern(1, 1).data(), 0, &written), S_OK);
    EXPECT_EQ(written, 0u);
    // The first write ends at 3001, still below the 4096-byte cutoff; the second ends at 9001,
    // beyond it. Gap filling is thus tested in the mini stream and again while the data moves to
    // regular sectors.
    for (std::uint64_t gap_end : {3000u, 9000u}) {
        ASSERT_EQ(stream->Seek(Move(static_cast<std::int64_t>(gap_end)), STREAM_SEEK_SET, nullptr), S_OK);
        std::uint8_t byte = 0xAB;
        ASSERT_EQ(stream->Write(&byte, 1, &written), S_OK);
    }
    std::vector<std::uint8_t> expected = Pattern(10, 1);
    expected.resize(9001, 0);
    expected[3000] = 0xAB;
    expected[9000] = 0xAB;
    // The last write left the pointer at 9001, so it must be rewound before the whole content can
    // be read.
    ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(storage_test::ReadAll(stream.get()), expected);
}

// One Seek call on a 100-byte stream and its outcome. For refused moves `position` is 50, because
// a failed Seek must leave the pointer where it was.
struct SeekCase {
    const char* label;
    std::int64_t move;
    DWORD origin;
    HRESULT result;
    std::uint64_t position;  // afterwards (the pointer starts at 50 of 100)
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.label; }

class SeekTest : public EngineTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(SeekTest, MovesThePointer) {
    const SeekCase& c = GetParam();
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", Pattern(100, 1));
    ASSERT_EQ(stream->Seek(Move(50), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(Move(c.move), c.origin, &at), c.result);
    // The returned position is compared only on success; the stream's real position is checked in
    // both cases.
    if (c.result == S_OK) {
        EXPECT_EQ(at.QuadPart, c.position);
    }
    EXPECT_EQ(Position(stream.get()), c.position);
}

// The edges sit one byte apart: -50 from the pointer at 50 reaches 0, while -51 would land at -1
// and is refused. From the end, -101 fails in the same way. Origin 3 is one past STREAM_SEEK_END,
// the last valid origin.
INSTANTIATE_TEST_SUITE_P(
    Origins, SeekTest,
    testing::Values(SeekCase{"SetForward", 10, STREAM_SEEK_SET, S_OK, 10},
                    SeekCase{"SetBeyondEnd", 1000, STREAM_SEEK_SET, S_OK, 1000},
                    SeekCase{"CurrentBack", -20, STREAM_SEEK_CUR, S_OK, 30},
                    SeekCase{"CurrentToZero", -50, STREAM_SEEK_CUR, S_OK, 0},
                    SeekCase{"CurrentBeforeStart", -51, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 50},
                    SeekCase{"EndBack", -1, STREAM_SEEK_END, S_OK, 99},
                    SeekCase{"EndForward", 5, STREAM_SEEK_END, S_OK, 105},
                    SeekCase{"EndBeforeStart", -101, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 50},
                    SeekCase{"BadOrigin", 0, 3, STG_E_INVALIDFUNCTION, 50}),
    [](const testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.label); });

// 2^32 is the first size that does not fit in 32 bits.
TEST_F(StreamTest, SetSizeBeyondFourGigabytesIsRefusedInVersion3) {
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data");
    EXPECT_EQ(stream->SetSize(Size(std::uint64_t{1} << 32)), STG_E_INVALIDFUNCTION);
}

TEST_F(StreamTest, CloneSharesTheBytesWithItsOwnPointer) {
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", Pattern(6000, 1));
    ASSERT_EQ(stream->Seek(Move(1234), STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IStream> clone;
    EXPECT_EQ(stream->Clone(nullptr), STG_E_INVALIDPOINTER);
    ASSERT_EQ(stream->Clone(clone.Out()), S_OK);
    EXPECT_EQ(Position(clone.get()), 1234u);
    ASSERT_EQ(clone->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(Position(stream.get()), 1234u);
    const std::vector<std::uint8_t> patch = Pattern(5000, 2);
    // The patch covers offsets 0 to 4999, so the original's pointer at 1234 lies inside it. The
    // read through the original must return patch bytes 1234 to 1243, which proves that both
    // objects see the same data.
    ASSERT_EQ(clone->Write(patch.data(), static_cast<ULONG>(patch.size()), nullptr), S_OK);
    std::vector<std::uint8_t> seen(10);
    ULONG got = 0;
    ASSERT_EQ(stream->Read(seen.data(), 10, &got), S_OK);
    EXPECT_EQ(seen, std::vector<std::uint8_t>(patch.begin() + 1234, patch.begin() + 1244));
    // Removing the element while both objects are open cuts them off: they stay valid to call, but
    // reading or cloning reports STG_E_REVERTED.
    ASSERT_EQ(root_->DestroyElement(u"Data"), S_OK);
    EXPECT_EQ(clone->Read(seen.data(), 1, &got), STG_E_REVERTED);
    EXPECT_EQ(stream->Clone(clone.Out()), STG_E_REVERTED);
}

// The copy starts at each stream's own pointer: 100 in the source, and 10 in the target, where
// creating it left off. After 5000 bytes they stand at 5100 and 5010.
TEST_F(StreamTest, CopyToCopiesFromPointerToPointer) {
    ComPtr<IStream> source = MakeStream(root_.get(), u"Source", Pattern(10000, 1));
    ComPtr<IStream> target = MakeStream(root_.get(), u"Target", Pattern(10, 2));
    ASSERT_EQ(source->Seek(Move(100), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{}, written{};
    EXPECT_EQ(source->CopyTo(nullptr, Size(1), &read, &written), STG_E_INVALIDPOINTER);
    ASSERT_EQ(source->CopyTo(target.get(), Size(5000), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5000u);
    EXPECT_EQ(written.QuadPart, 5000u);
    EXPECT_EQ(Position(source.get()), 5100u);
    EXPECT_EQ(Position(target.get()), 5010u);
    // A count of 2^64 - 1 asks for everything left, here 10000 - 5100 = 4900 bytes.
    ASSERT_EQ(source->CopyTo(target.get(), Size(~0ull), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 4900u) << "stops at the end of the source";
    std::vector<std::uint8_t> expected = Pattern(10, 2);
    const std::vector<std::uint8_t> source_bytes = Pattern(10000, 1);
    // Both copies together append source bytes 100 to 9999 after the target's original 10, giving
    // 9910 bytes.
    expected.insert(expected.end(), source_bytes.begin() + 100, source_bytes.end());
    ASSERT_EQ(target->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(storage_test::ReadAll(target.get()), expected);
}

TEST_F(StreamTest, LockingCommitRevertStatAndInterfaces) {
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", Pattern(77, 1));
    EXPECT_EQ(stream->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->UnlockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(stream->Revert(), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(stat.pwcsName)), u"Data");
    // Stat allocates the name when STATFLAG_DEFAULT is passed, and the caller must free it, after
    // the comparison above has copied it.
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 77u);
    EXPECT_EQ(stat.grfMode, kOpenRW);
    EXPECT_EQ(stat.grfLocksSupported, 0u);
    void* p = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IPersistStream, &p), E_NOINTERFACE);
    EXPECT_EQ(stream->QueryInterface(IID_IPersist, &p), E_NOINTERFACE);
    // IStream derives from ISequentialStream, so this query must succeed. It adds a reference,
    // which the Release below gives back.
    ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
}

// Offsets step by 397 bytes up to 499 * 397 = 198103, so the writes spread over nearly the whole
// stream. If each left a stale 512-byte copy behind, the file would grow by about 256000 bytes;
// the limit is 64 sectors, or 32768 bytes.
TEST_F(StreamTest, ManySmallWritesReuseFreedSectors) {
    ComPtr<IStream> stream = MakeStream(root_.get(), u"Data", Pattern(200000, 1));
    const std::uint64_t size_before = fs_.Bytes(kPath).size();
    std::uint8_t byte = 1;
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(stream->Seek(Move(i * 397 % 200000), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(stream->Write(&byte, 1, nullptr), S_OK);
    }
    EXPECT_LT(fs_.Bytes(kPath).size(), size_before + 64 * 512) << "copy-on-write must recycle sectors";
    stream.Reset();
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

// Small streams are read through a window over the mini stream that holds
// their neighbours too: a write to one of them, a new stream and a stream
// growing past the cutoff must all show at once, never the window's old bytes.
TEST_F(StreamTest, ReadsOfSmallStreamsSeeEveryEarlierWrite) {
    // Rewinds before each read, since the previous one left the pointer at the end. It uses
    // EXPECT_EQ because ASSERT_EQ returns without a value and cannot be used in a function that
    // returns one.
    auto content = [](IStream* stream) {
        EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
        return storage_test::ReadAll(stream);
    };
    ComPtr<IStream> a = MakeStream(root_.get(), u"A", Pattern(300, 1));
    ComPtr<IStream> b = MakeStream(root_.get(), u"B", Pattern(300, 2));
    // Free room inside the mini stream, so that rewriting reuses mini
    // sectors instead of growing the mini stream.
    MakeStream(root_.get(), u"Room", Pattern(3000, 5));
    ASSERT_EQ(root_->DestroyElement(u"Room"), S_OK);
    // This read comes before the write to B on purpose: it gives the window a chance to hold B's
    // old bytes, which the later read of B must not return.
    EXPECT_EQ(content(a.get()), Pattern(300, 1));
    const std::vector<std::uint8_t> changed = Pattern(200, 3);
    ASSERT_EQ(b->Seek(Move(50), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(b->Write(changed.data(), 200, nullptr), S_OK);
    std::vector<std::uint8_t> expected = Pattern(300, 2);
    std::copy(changed.begin(), changed.end(), expected.begin() + 50);
    EXPECT_EQ(content(b.get()), expected);
    ComPtr<IStream> c = MakeStream(root_.get(), u"C", Pattern(1000, 4));
    EXPECT_EQ(content(c.get()), Pattern(1000, 4));
    // Growing to 5000 takes A over the cutoff into regular sectors, and shrinking to 300 brings it
    // back. Its first 300 bytes must survive both moves, and B must be untouched.
    ASSERT_EQ(a->SetSize(Size(5000)), S_OK);
    ASSERT_EQ(a->SetSize(Size(300)), S_OK);
    EXPECT_EQ(content(a.get()), Pattern(300, 1));
    EXPECT_EQ(content(b.get()), expected);
}

// Runs the same fixture with format version 4, whose sectors are 4096 bytes.
class Version4Test : public EngineTest {
protected:
    int Version() const override { return 4; }
};

TEST_F(Version4Test, WritesAndModifiesA4096ByteSectorFile) {
    const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, 70000};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        // The index gives both the name and the pattern seed, so the expected bytes can be rebuilt
        // after reopening without being kept.
        std::u16string name = u"S" + storage_test::U16(std::to_string(i));
        MakeStream(root_.get(), name.c_str(), Pattern(sizes[i], static_cast<std::uint32_t>(i)));
    }
    {
        ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
        // A directory entry takes 128 bytes, so a 4096-byte sector holds 32. A hundred children
        // make the directory span several sectors.
        for (int i = 0; i < 100; ++i) {
            std::u16string name = u"child" + storage_test::U16(std::to_string(i));
            MakeStream(box.get(), name.c_str(), Pattern(100, 1000 + i));
        }
    }
    Reopen();
    const std::vector<std::uint8_t> bytes = fs_.Bytes(kPath);
    // Stops the test if the file is too short, because header bytes are indexed next.
    ASSERT_GE(bytes.size(), 4096u);
    EXPECT_EQ(bytes[26], 4) << "major version";
    // The shift is a power of two: 2^12 = 4096.
    EXPECT_EQ(bytes[30], 12) << "sector shift";
    EXPECT_EQ(bytes.size() % 4096, 0u);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        std::u16string name = u"S" + storage_test::U16(std::to_string(i));
        EXPECT_EQ(StreamBytes(root_.get(), name.c_str()), Pattern(sizes[i], static_cast<std::uint32_t>(i)));
    }
    {
        ComPtr<IStream> s;
        ASSERT_EQ(root_->OpenStream(u"S5", nullptr, kOpenRW, 0, s.Out()), S_OK);
        // S5 drops from 70000 bytes to 100, moving from regular sectors to the mini stream. S2,
        // removed next, has 4095 bytes and so frees mini sectors.
        ASSERT_EQ(s->SetSize(Size(100)), S_OK);
        ASSERT_EQ(root_->DestroyElement(u"S2"), S_OK);
    }
    Reopen(storage_test::kOpenRead);
    EXPECT_EQ(StreamBytes(root_.get(), u"S5"), Pattern(100, 5));
    EXPECT_EQ(fs_.Bytes(kPath)[26], 4) << "stays version 4";
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

}  // namespace
