/*
 * Checks the in-memory IStream that CreateStreamOnHGlobal puts over a memory block: creation,
 * ownership of the block, reading, writing, seeking, resizing, copying and cloning. Fixture tests
 * start from a fresh empty stream that owns its block, and two of them are driven by tables of
 * seek and copy cases. A separate sweep sends values around the integer limits through one stream
 * per value. The helpers act on the same seek pointer as the test body: ReadAll rewinds it and
 * leaves it after the bytes read, while Position and StreamSize do not move it, so a test that
 * needs a position after ReadAll must seek again.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/com_ptr.h"
#include "platform/storage/memory_stream/hglobal.h"
#include "platform/storage/storage.h"

namespace {

LARGE_INTEGER Offset(LONGLONG value) {
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

// Sets the two halves independently, for offsets whose halves are meant to be treated differently.
// Halves(5, 1) is 0x100000005 as a 64-bit value, and Halves(0x80000000, 0) is positive in 64 bits
// but negative when its low half is read as a signed 32-bit number.
LARGE_INTEGER Halves(DWORD low, LONG high) {
    LARGE_INTEGER li;
    li.u.LowPart = low;
    li.u.HighPart = high;
    return li;
}

ULARGE_INTEGER Size(ULONGLONG value) {
    ULARGE_INTEGER u;
    u.QuadPart = value;
    return u;
}

// A relative seek by zero reports the seek pointer without moving it, also when it lies past the
// end.
ULONGLONG Position(IStream* stream) {
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

// STATFLAG_NONAME asks for no name, so there is no string that the caller would have to free.
ULONGLONG StreamSize(IStream* stream) {
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize.QuadPart;
}

// The ASSERT macros return from this helper, not from the calling test, which goes on after a
// failure here. They also need a void function, which is why the helpers that return a value use
// EXPECT.
void WriteText(IStream* stream, const std::string& text) {
    ULONG written = 0;
    ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
    ASSERT_EQ(written, text.size());
}

// Asks for exactly the size that Stat reports and then cuts the string to the count Read returned,
// so a short read shows up as a different string instead of trailing zeros.
std::string ReadAll(IStream* stream) {
    EXPECT_EQ(stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    std::string text(StreamSize(stream), '\0');
    ULONG read = 0;
    EXPECT_EQ(stream->Read(text.data(), static_cast<ULONG>(text.size()), &read), S_OK);
    text.resize(read);
    return text;
}

class MemoryStreamTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may use stream_ without
    // checking it. TRUE hands the block to the stream, which frees it on the last release.
    void SetUp() override { ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream_.Out()), S_OK); }
    ComPtr<IStream> stream_;
};

TEST(CreateStreamOnHGlobal, NullBlockGivesEmptyStreamAtZero) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
    EXPECT_EQ(StreamSize(stream.get()), 0u);
    EXPECT_EQ(Position(stream.get()), 0u);
}

TEST(CreateStreamOnHGlobal, NullOutPointerIsInvalidArgument) {
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

// A movable block is a handle, not an address, so it has to be locked before bytes are copied in.
// Because TRUE passes ownership to the stream, the test does not free the block. Comparing handles
// at the end shows that the stream works on this very block and not on a copy.
TEST(CreateStreamOnHGlobal, GivenBlockIsTheInitialContent) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
    std::memcpy(GlobalLock(block), "hello", 5);
    GlobalUnlock(block);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, stream.Out()), S_OK);
    EXPECT_EQ(ReadAll(stream.get()), "hello");
    HGLOBAL behind = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.get(), &behind), S_OK);
    EXPECT_EQ(behind, block);
}

// With FALSE the block outlives the stream and the caller frees it. The inner scope releases the
// stream before the block is examined, so the checks see the state left by the final release.
TEST(CreateStreamOnHGlobal, BlockKeptByCallerHoldsTheWrittenBytesAfterRelease) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, stream.Out()), S_OK);
        WriteText(stream.get(), "kept after release");
    }
    // The text is 18 bytes long and the block must have exactly that size: any spare room gained
    // while growing from 0 bytes must not remain.
    ASSERT_EQ(GlobalSize(block), 18u);
    EXPECT_EQ(std::memcmp(GlobalLock(block), "kept after release", 18), 0);
    GlobalUnlock(block);
    // GlobalFree returns null on success.
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GetHGlobalFromStream, RefusesNullArguments) {
    // Starts as a non-null dummy, so the null check below proves that the failing call cleared the
    // output.
    HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
    EXPECT_EQ(block, nullptr);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
    EXPECT_EQ(GetHGlobalFromStream(stream.get(), nullptr), E_INVALIDARG);
}

// With 6 bytes and the pointer at 4, a request for 16 gives the 2 bytes "ef". A second read at the
// end and one from position 100 give 0 bytes, still with S_OK, so callers have to detect the end
// by the count and not by the result code.
TEST_F(MemoryStreamTest, ReadPastEndGivesFewerBytesAndSucceeds) {
    WriteText(stream_.get(), "abcdef");
    ASSERT_EQ(stream_->Seek(Offset(4), STREAM_SEEK_SET, nullptr), S_OK);
    char buffer[16] = {};
    ULONG read = 99;
    EXPECT_EQ(stream_->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(buffer, read), "ef");
    EXPECT_EQ(stream_->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);
    ASSERT_EQ(stream_->Seek(Offset(100), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(stream_->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);
}

TEST_F(MemoryStreamTest, NullBuffersAreInvalidPointers) {
    // Non-zero at the start, so the check after the failed Write shows that the count was set to 0
    // and not just left alone.
    ULONG done = 7;
    EXPECT_EQ(stream_->Write(nullptr, 4, &done), STG_E_INVALIDPOINTER);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream_->Read(nullptr, 4, &done), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream_->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream_->Clone(nullptr), STG_E_INVALIDPOINTER);
}

// One row of the seek table. The expected position applies to failing seeks too, where it equals
// start.
struct SeekCase {
    const char* name;
    ULONGLONG start;
    LARGE_INTEGER move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class MemoryStreamSeekTest : public MemoryStreamTest, public ::testing::WithParamInterface<SeekCase> {};

// The stream holds 10 bytes; each case starts at `start`.
TEST_P(MemoryStreamSeekTest, MovesOrKeepsThePosition) {
    const SeekCase& c = GetParam();
    WriteText(stream_.get(), "0123456789");
    ULARGE_INTEGER reached{};
    ASSERT_EQ(stream_->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    // A single seek takes a signed 32-bit displacement, so larger starts are reached in relative
    // steps of at most 0x7FFFFFFF. For 0xFFFFFFFF the steps are 0x7FFFFFFF, 0x7FFFFFFF and 1.
    for (ULONGLONG left = c.start; left > 0;) {
        const ULONGLONG step = std::min<ULONGLONG>(left, 0x7FFFFFFF);
        ASSERT_EQ(stream_->Seek(Offset(static_cast<LONGLONG>(step)), STREAM_SEEK_CUR, nullptr), S_OK);
        left -= step;
    }
    EXPECT_EQ(stream_->Seek(c.move, c.origin, &reached), c.result);
    // Checked for refused seeks as well: reached starts at 0, so a row that expects 3 after
    // STG_E_SEEKERROR requires the failing call to report the unchanged position.
    EXPECT_EQ(reached.QuadPart, c.position);
    EXPECT_EQ(Position(stream_.get()), c.position);
}

// With 10 bytes in the stream, -1 from the end gives 9 and +50 from the end gives 60, which is
// allowed because a position may lie past the end. Only the low half of the offset counts, as a
// signed number: Halves(5, 1) moves to 5, while Halves(0x80000000, 0) means -2147483648 and is
// refused. Positions themselves are unsigned 32-bit, so 0x7FFFFFFF + 1 is reachable by a relative
// seek but 0xFFFFFFFF + 1 is not.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryStreamSeekTest,
    ::testing::Values(SeekCase{"SetFromStart", 3, Offset(7), STREAM_SEEK_SET, S_OK, 7},
                      SeekCase{"CurForward", 3, Offset(4), STREAM_SEEK_CUR, S_OK, 7},
                      SeekCase{"CurBackward", 3, Offset(-2), STREAM_SEEK_CUR, S_OK, 1},
                      SeekCase{"EndBackward", 3, Offset(-1), STREAM_SEEK_END, S_OK, 9},
                      SeekCase{"BeyondEndAllowed", 3, Offset(50), STREAM_SEEK_END, S_OK, 60},
                      SeekCase{"InvalidOriginKeepsPosition", 3, Offset(1), 3, STG_E_SEEKERROR, 3},
                      SeekCase{"BeforeStartKeepsPosition", 3, Offset(-4), STREAM_SEEK_CUR, STG_E_SEEKERROR, 3},
                      SeekCase{"NegativeSetKeepsPosition", 3, Offset(-1), STREAM_SEEK_SET, STG_E_SEEKERROR, 3},
                      SeekCase{"HighHalfOfOffsetIgnored", 3, Halves(5, 1), STREAM_SEEK_SET, S_OK, 5},
                      SeekCase{"LowHalfAbove2GiBIsNegative", 3, Halves(0x80000000u, 0), STREAM_SEEK_SET,
                               STG_E_SEEKERROR, 3},
                      SeekCase{"Above2GiBByRelativeSeek", 0x7FFFFFFF, Offset(1), STREAM_SEEK_CUR, S_OK, 0x80000000u},
                      SeekCase{"PastFourGiBRefused", 0xFFFFFFFFu, Offset(1), STREAM_SEEK_CUR, STG_E_SEEKERROR,
                               0xFFFFFFFFu}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST_F(MemoryStreamTest, SetSizeKeepsSeekPointerAndRefusesSizesPast32Bits) {
    WriteText(stream_.get(), "0123456789");
    ULARGE_INTEGER size;
    // As 64 bits this is 4 GiB + 4. If the high half were dropped the stream would shrink to 4
    // bytes, so the size staying 10 tells a refusal from a truncation. Once the high half is 0 the
    // same low half is accepted, and the seek pointer stays at 10, now past the end.
    size.u.LowPart = 4;
    size.u.HighPart = 1;
    EXPECT_EQ(stream_->SetSize(size), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(StreamSize(stream_.get()), 10u);
    size.u.HighPart = 0;
    ASSERT_EQ(stream_->SetSize(size), S_OK);
    EXPECT_EQ(StreamSize(stream_.get()), 4u);
    EXPECT_EQ(Position(stream_.get()), 10u);
}

// Covers two ways to grow. Shrinking to 2 and growing to 4 must give zeros at bytes 2 and 3, not
// the old "cd". Writing "Z" at 6 while the size is 4 must fill the gap at bytes 4 and 5. The
// expected string needs its explicit length of 7 because it contains zero bytes.
TEST_F(MemoryStreamTest, GrowthIsZeroFilled) {
    WriteText(stream_.get(), "abcdef");
    ASSERT_EQ(stream_->SetSize(Size(2)), S_OK);
    ASSERT_EQ(stream_->SetSize(Size(4)), S_OK);
    ASSERT_EQ(stream_->Seek(Offset(6), STREAM_SEEK_SET, nullptr), S_OK);
    WriteText(stream_.get(), "Z");
    EXPECT_EQ(ReadAll(stream_.get()), std::string("ab\0\0\0\0Z", 7));
}

TEST_F(MemoryStreamTest, LargeWritesGrowAndReadBack) {
    std::string data(300000, '\0');
    // i * 7 alone repeats every 256 bytes, so a chunk misplaced by a multiple of 256 would go
    // unnoticed; the slowly growing i / 251 makes such shifts visible.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    for (size_t at = 0; at < data.size(); at += 1000) WriteText(stream_.get(), data.substr(at, 1000));
    EXPECT_EQ(ReadAll(stream_.get()), data);
}

TEST_F(MemoryStreamTest, SizeBeyondFourGiBIsOutOfMemoryAndChangesNothing) {
    WriteText(stream_.get(), "abc");
    ASSERT_EQ(stream_->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    // Two steps of 0x7FFFFFFF reach 0xFFFFFFFE and the step back gives 0xFFFFFFFD. Writing 5 bytes
    // there would end at 0x100000002, past what 32 bits can hold. Seeking alone does not grow the
    // stream, so its size is still 3 afterwards.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(stream_->Seek(Offset(0x7FFFFFFF), STREAM_SEEK_CUR, nullptr), S_OK);
    ASSERT_EQ(stream_->Seek(Offset(-1), STREAM_SEEK_CUR, nullptr), S_OK);
    ASSERT_EQ(Position(stream_.get()), 0xFFFFFFFDu);
    ULONG written = 99;
    EXPECT_EQ(stream_->Write("12345", 5, &written), E_OUTOFMEMORY);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(StreamSize(stream_.get()), 3u);
    EXPECT_EQ(Position(stream_.get()), 0xFFFFFFFDu);
}

// The limits of 31, 32, 63 and 64 bits and values just below them, as a
// client's positions and sizes reach the stream: each call is done on the
// low 32 bits or refused with nothing changed, and growing to near 4 GiB
// takes no memory until bytes are written there.
std::vector<ULONGLONG> BoundaryValues() {
    const ULONGLONG limits[] = {0, 1, (1ull << 31) - 1, 1ull << 31, (1ull << 32) - 1, 1ull << 32,
                                (1ull << 63) - 1, 1ull << 63, ~0ull};
    std::vector<ULONGLONG> values;
    // The test for limit >= below keeps the subtraction from wrapping: limit 0 yields just 0, and
    // limit 1 yields 1 and 0. Some values occur twice, which does no harm because each one gets a
    // new stream.
    for (ULONGLONG limit : limits)
        for (ULONGLONG below : {0ull, 1ull, 2ull, 5000ull})
            if (limit >= below) values.push_back(limit - below);
    return values;
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so the difference of two calls also catches a short-lived peak between them.
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Takes one stream per value through SetSize, Seek, CopyTo and the lock calls. The ten digits are
// put back after the resizing, since the later steps count on them.
TEST(MemoryStreamLimits, EachValueIsDoneOrRefusedWithNothingChanged) {
    const long peak_before = PeakResidentKiB();
    for (ULONGLONG value : BoundaryValues()) {
        SCOPED_TRACE("value " + std::to_string(value));
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
        WriteText(stream.get(), "0123456789");
        // The stream sees a seek offset as these 32 bits, signed. For 0xFFFFFFFF low is 4294967295
        // and displacement is -1.
        const DWORD low = static_cast<DWORD>(value);
        const LONG displacement = static_cast<LONG>(low);

        // SetSize refuses a size past 32 bits; the new bytes read as zeros.
        HRESULT hr = stream->SetSize(Size(value));
        // Running out of memory is accepted for any value, as a size near 4 GiB may not be
        // available. STG_E_INVALIDFUNCTION is accepted only when the value has bits above the low
        // 32; any other failure reaches the assertion for S_OK below.
        const bool refused = hr == E_OUTOFMEMORY || (value >> 32 != 0 && hr == STG_E_INVALIDFUNCTION);
        if (refused) {
            EXPECT_EQ(StreamSize(stream.get()), 10u) << "a refused SetSize changed the size";
        } else {
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(StreamSize(stream.get()), low);
            char tail[16];
            // Only the last 16 bytes are read, so a size near 4 GiB is checked without touching
            // the whole block. For low = 0x7FFFFFFF this is 0x7FFFFFEF; sizes up to 16 are read
            // from 0.
            const ULONGLONG at = low > sizeof tail ? low - sizeof tail : 0;
            ASSERT_EQ(stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
            for (ULONGLONG left = at; left > 0;) {
                const ULONGLONG step = std::min<ULONGLONG>(left, 0x7FFFFFFF);
                ASSERT_EQ(stream->Seek(Offset(static_cast<LONGLONG>(step)), STREAM_SEEK_CUR, nullptr), S_OK);
                left -= step;
            }
            ULONG read = 0;
            ASSERT_EQ(stream->Read(tail, sizeof tail, &read), S_OK);
            EXPECT_EQ(read, std::min<ULONGLONG>(sizeof tail, low - at));
            // Offsets below 10 still hold the original digits and the rest must be zeros. With low
            // = 1 the single byte read is '0'.
            for (ULONG i = 0; i < read; ++i)
                EXPECT_EQ(tail[i], at + i < 10 ? static_cast<char>('0' + at + i) : '\0') << "byte " << at + i;
            ASSERT_EQ(stream->SetSize(Size(10)), S_OK);
        }
        // What must be left once the size is 10 again. After a refusal all ten digits remain; with
        // low = 1 it is '0' followed by nine zero bytes, because the digits cut off must not come
        // back.
        std::string kept = std::string("0123456789").substr(0, refused ? 10 : std::min<ULONGLONG>(low, 10));
        kept.resize(10, '\0');
        EXPECT_EQ(ReadAll(stream.get()), kept);
        ASSERT_EQ(stream->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
        WriteText(stream.get(), "0123456789");

        // Seek from each origin with the value as displacement (its low
        // half, signed), from position 4 of the 10 bytes.
        for (DWORD origin : {STREAM_SEEK_SET, STREAM_SEEK_CUR, STREAM_SEEK_END}) {
            ASSERT_EQ(stream->Seek(Offset(4), STREAM_SEEK_SET, nullptr), S_OK);
            const LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? 4 : 10;
            // Computed in 64 bits, so the sum cannot overflow. For the value 0xFFFFFFFF the
            // displacement is -1: from the start the target is -1 and is refused, from the current
            // position it is 3, and from the end it is 9.
            const LONGLONG target = base + displacement;
            ULARGE_INTEGER reached{};
            LARGE_INTEGER move;
            move.QuadPart = static_cast<LONGLONG>(value);
            EXPECT_EQ(stream->Seek(move, origin, &reached), target < 0 ? STG_E_SEEKERROR : S_OK) << "origin " << origin;
            EXPECT_EQ(Position(stream.get()), target < 0 ? 4u : static_cast<ULONGLONG>(target));
        }

        // Reads and copies never go past the end, whatever the count.
        ASSERT_EQ(stream->Seek(Offset(4), STREAM_SEEK_SET, nullptr), S_OK);
        ComPtr<IStream> target;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.Out()), S_OK);
        ULARGE_INTEGER read{}, written{};
        EXPECT_EQ(stream->CopyTo(target.get(), Size(value), &read, &written), S_OK);
        // Unlike a seek offset, the count is used in full: 1 << 32 copies the 6 bytes after
        // position 4, although its low half is 0.
        EXPECT_EQ(read.QuadPart, std::min<ULONGLONG>(value, 6));
        EXPECT_EQ(written.QuadPart, read.QuadPart);
        EXPECT_EQ(ReadAll(target.get()), std::string("456789").substr(0, read.QuadPart));

        EXPECT_EQ(stream->LockRegion(Size(value), Size(value), LOCK_WRITE), STG_E_INVALIDFUNCTION);
        EXPECT_EQ(stream->UnlockRegion(Size(value), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
        EXPECT_EQ(ReadAll(stream.get()), "0123456789");
    }
    // The limit is 256 MiB. Filling the grown sizes with zeros eagerly would raise the peak by
    // gigabytes, while the few pages touched by the tail reads stay far below it.
    EXPECT_LT(PeakResidentKiB() - peak_before, 256 * 1024) << "growing near 4 GiB took memory for the zeros";
}

TEST_F(MemoryStreamTest, CommitRevertSucceedLockingIsNotSupported) {
    EXPECT_EQ(stream_->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(stream_->Revert(), S_OK);
    EXPECT_EQ(stream_->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream_->UnlockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

TEST_F(MemoryStreamTest, StatHasNoNameEvenWhenAsked) {
    WriteText(stream_.get(), "12345");
    STATSTG stat;
    // Fills the struct with a non-zero pattern, so a field that Stat leaves unset fails the checks
    // for null and zero below.
    std::memset(&stat, 0xAB, sizeof stat);
    ASSERT_EQ(stream_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    EXPECT_EQ(stat.clsid, CLSID_NULL);
    EXPECT_EQ(stat.grfLocksSupported, 0u);
}

TEST_F(MemoryStreamTest, QueryInterfaceAnswersStreamInterfacesOnly) {
    void* p = nullptr;
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        ASSERT_EQ(stream_->QueryInterface(*iid, &p), S_OK);
        // Each successful QueryInterface adds a reference that has to be given back, or the stream
        // would outlive the fixture.
        static_cast<IUnknown*>(p)->Release();
    }
    EXPECT_EQ(stream_->QueryInterface(IID_IPersistStream, &p), E_NOINTERFACE);
    // p still held the pointer from the last successful query, so null here means that the refusal
    // cleared it.
    EXPECT_EQ(p, nullptr);
}

// The clone starts at the original's position 4, and its write of "AB" replaces bytes 4 and 5
// without moving the original. The new size set through the original is seen by the clone, and
// both edits together give "0123AB6".
TEST_F(MemoryStreamTest, CloneSharesBytesAndSizeWithItsOwnSeekPointer) {
    WriteText(stream_.get(), "0123456789");
    ASSERT_EQ(stream_->Seek(Offset(4), STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IStream> clone;
    ASSERT_EQ(stream_->Clone(clone.Out()), S_OK);
    EXPECT_EQ(Position(clone.get()), 4u);

    WriteText(clone.get(), "AB");
    EXPECT_EQ(Position(clone.get()), 6u);
    EXPECT_EQ(Position(stream_.get()), 4u);
    ASSERT_EQ(stream_->SetSize(Size(7)), S_OK);
    EXPECT_EQ(StreamSize(clone.get()), 7u);
    EXPECT_EQ(ReadAll(stream_.get()), "0123AB6");
}

TEST(MemoryStreamClone, MemoryLivesUntilTheLastCloneIsReleased) {
    // A raw pointer, so the count returned by Release can be checked. It must be 0: the clone
    // keeps the memory alive but holds no reference to the original stream object.
    IStream* original = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &original), S_OK);
    WriteText(original, "survives");
    ComPtr<IStream> clone;
    ASSERT_EQ(original->Clone(clone.Out()), S_OK);
    EXPECT_EQ(original->Release(), 0u);
    EXPECT_EQ(ReadAll(clone.get()), "survives");
}

// Accepts at most `limit` bytes per write.
class ShortWriteStream final : public IStream {
public:
    explicit ShortWriteStream(ULONG limit) : limit_(limit) {}
    std::string received;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so references are not counted and Release deletes
    // nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // Taking fewer bytes than offered is still reported as S_OK, so a caller learns of it from the
    // count alone. pcbWritten must not be null.
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        const ULONG count = std::min(cb, limit_);
        received.append(static_cast<const char*>(pv), count);
        *pcbWritten = count;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    ULONG limit_;
};

// One row of the copy table. read and written are separate because a target may take less than the
// source hands over; dest_limit caps each single write.
struct CopyCase {
    const char* name;
    ULONGLONG start;
    ULONGLONG cb;
    ULONG dest_limit;
    ULONGLONG read;
    ULONGLONG written;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class MemoryStreamCopyTest : public MemoryStreamTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(MemoryStreamCopyTest, ReportsWhatWasReadAndWritten) {
    const CopyCase& c = GetParam();
    WriteText(stream_.get(), "0123456789");
    ASSERT_EQ(stream_->Seek(Offset(static_cast<LONGLONG>(c.start)), STREAM_SEEK_SET, nullptr), S_OK);
    ShortWriteStream dest(c.dest_limit);
    ULARGE_INTEGER read{}, written{};
    EXPECT_EQ(stream_->CopyTo(&dest, Size(c.cb), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, c.read);
    EXPECT_EQ(written.QuadPart, c.written);
    // The source advances by what was read, not by what the target took. In TargetWritesFewer 10
    // bytes are read and 3 written: the source ends at 10, the target holds "012", and the other 7
    // bytes are not offered again.
    EXPECT_EQ(Position(stream_.get()), c.start + c.read);
    EXPECT_EQ(dest.received, std::string("0123456789").substr(c.start, c.written));
}

// StopsAtEnd asks for 100 bytes from position 6 and gets the 4 that are left. AtEnd starts at 10,
// where substr(10, 0) is still valid and gives an empty string.
INSTANTIATE_TEST_SUITE_P(Table, MemoryStreamCopyTest,
                         ::testing::Values(CopyCase{"Part", 2, 5, 100, 5, 5}, CopyCase{"StopsAtEnd", 6, 100, 100, 4, 4},
                                           CopyCase{"AtEnd", 10, 5, 100, 0, 0},
                                           CopyCase{"TargetWritesFewer", 0, 10, 3, 10, 3}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(MemoryStreamTest, CopyToNullTargetIsInvalidPointer) {
    EXPECT_EQ(stream_->CopyTo(nullptr, Size(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(MemoryStreamTest, CopyToOwnCloneAppendsSafely) {
    WriteText(stream_.get(), "abc");
    ComPtr<IStream> clone;
    // Cloned while the pointer is at 3, so the clone writes at the end; the rewind that follows
    // moves the original alone. The copy then reads from the same block that its own writes make
    // larger, which may move the block in the middle of the copy.
    ASSERT_EQ(stream_->Clone(clone.Out()), S_OK);
    ASSERT_EQ(stream_->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{}, written{};
    ASSERT_EQ(stream_->CopyTo(clone.get(), Size(3), &read, &written), S_OK);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(ReadAll(stream_.get()), "abcabc");
}

}  // namespace
