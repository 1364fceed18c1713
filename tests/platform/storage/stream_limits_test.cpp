// Every stream method that takes a position, a count or a size, run at the
// limits of 31, 32, 63 and 64 bits and just below them, on a small (mini
// stream) and a regular stream of version 3 and 4 files. Each call must
// either do what the format allows or return the platform's code having
// changed nothing, and the file must check clean afterwards. The file system
// holds 1 MiB per file, so a size the format allows but the test cannot
// afford fails as a full disk does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {

using storage_test::Pattern;
using storage_test::ReadAll;

constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr std::uint64_t kCapacity = 1 << 20;
constexpr std::uint64_t kStartPosition = 16;

// The limits and a few values just below each (those below 0 and 1 wrap to
// the top of the range, which the set holds anyway).
std::vector<std::uint64_t> BoundaryValues() {
    const std::uint64_t limits[] = {0, 1, (1ull << 31) - 1, 1ull << 31, (1ull << 32) - 1, 1ull << 32,
                                    (1ull << 63) - 1, 1ull << 63, ~0ull};
    std::vector<std::uint64_t> values;
    for (std::uint64_t limit : limits)
        for (std::uint64_t below : {0ull, 1ull, 2ull, 5000ull})
            if (limit >= below) values.push_back(limit - below);
    return values;
}

enum class Method {
    kWriteAt,       // Seek(value, SET), Write 4 bytes
    kWriteRunAt,    // Seek(value, SET), Write 5000 bytes
    kReadAt,        // Seek(value, SET), Read 16 bytes
    kSeekForward,   // Seek(+value, CUR) from kStartPosition
    kSeekBack,      // Seek(-value, CUR) from kStartPosition
    kSeekFromEnd,   // Seek(+value, END)
    kSeekBeforeEnd, // Seek(-value, END)
    kSeekTwice,     // Seek(value, SET), then Seek(+value, CUR)
    kSetSize,       // SetSize(value)
    kCopyCount,     // CopyTo(other stream, cb = value) from kStartPosition
    kCopyToAt,      // CopyTo(other stream at position value, cb = 16)
    kLockRegion,    // LockRegion(value, value)
    kUnlockRegion,  // UnlockRegion(value, 1)
};

struct MethodCase {
    const char* name;
    Method method;
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

constexpr MethodCase kMethods[] = {
    {"WriteAt", Method::kWriteAt},         {"WriteRunAt", Method::kWriteRunAt},
    {"ReadAt", Method::kReadAt},           {"SeekForward", Method::kSeekForward},
    {"SeekBack", Method::kSeekBack},       {"SeekFromEnd", Method::kSeekFromEnd},
    {"SeekBeforeEnd", Method::kSeekBeforeEnd}, {"SeekTwice", Method::kSeekTwice},
    {"SetSize", Method::kSetSize},         {"CopyCount", Method::kCopyCount},
    {"CopyToAt", Method::kCopyToAt},       {"LockRegion", Method::kLockRegion},
    {"UnlockRegion", Method::kUnlockRegion},
};

struct StreamCase {
    const char* name;
    int version;
    std::size_t size;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

constexpr StreamCase kStreams[] = {
    {"SmallV3", 3, 32},
    {"RegularV3", 3, 5000},
    {"SmallV4", 4, 32},
    {"RegularV4", 4, 9000},
};

std::uint64_t MaxStreamSize(int version) { return version == 3 ? 0xFFFFFFFFull : (0xFFFFFFFAull + 1) * 4096; }

// The code a call growing a stream to `end` (or past 2^64 - 1: no end) must
// return: S_OK for what the test's disk holds, STG_E_MEDIUMFULL past it,
// STG_E_DOCFILETOOLARGE past the format's limit.
HRESULT GrowthCode(int version, std::optional<std::uint64_t> end) {
    if (!end || *end > MaxStreamSize(version)) return STG_E_DOCFILETOOLARGE;
    return *end > kCapacity / 2 ? STG_E_MEDIUMFULL : S_OK;
}

std::optional<std::uint64_t> End(std::uint64_t offset, std::uint64_t n) {
    if (offset > ~0ull - n) return std::nullopt;
    return offset + n;
}

LARGE_INTEGER Move(std::uint64_t value, bool negative = false) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(negative ? 0 - value : value);
    return move;
}

ULARGE_INTEGER Unsigned(std::uint64_t value) {
    ULARGE_INTEGER u;
    u.QuadPart = value;
    return u;
}

// What a stream holds as far as the test can see.
struct Seen {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
};

class StreamLimitsTest : public testing::TestWithParam<std::tuple<MethodCase, StreamCase>> {
protected:
    static constexpr const char* kPath = "/limits.cfb";

    void SetUp() override { fs_.SetCapacity(kCapacity); }

    // A fresh file holding stream "s" (stream_case's size, positioned at
    // kStartPosition) and an empty stream "t".
    void Start() {
        streams_[0].Reset();
        streams_[1].Reset();
        root_.Reset();
        fs_.Remove(kPath);
        ASSERT_EQ(storage::CreateCompoundFile(fs_, kPath, kReadWrite | STGM_CREATE, Stream().version, root_.Out()), S_OK);
        ASSERT_EQ(root_->CreateStream(u"s", kReadWrite, 0, 0, streams_[0].Out()), S_OK);
        ASSERT_EQ(root_->CreateStream(u"t", kReadWrite, 0, 0, streams_[1].Out()), S_OK);
        content_ = Pattern(Stream().size, 15);
        ULONG written = 0;
        ASSERT_EQ(streams_[0]->Write(content_.data(), static_cast<ULONG>(content_.size()), &written), S_OK);
        ASSERT_EQ(streams_[0]->Seek(Move(kStartPosition), STREAM_SEEK_SET, nullptr), S_OK);
    }

    const StreamCase& Stream() const { return std::get<1>(GetParam()); }

    std::uint64_t Position(IStream* stream) {
        ULARGE_INTEGER at{};
        EXPECT_EQ(stream->Seek(Move(0), STREAM_SEEK_CUR, &at), S_OK);
        return at.QuadPart;
    }

    // The bytes and position of a stream, read through a clone so that the
    // stream's own position stays.
    Seen Look(IStream* stream) {
        Seen seen;
        seen.position = Position(stream);
        ComPtr<IStream> clone;
        EXPECT_EQ(stream->Clone(clone.Out()), S_OK);
        EXPECT_EQ(clone->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
        seen.bytes = ReadAll(clone.get());
        STATSTG stat{};
        EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, seen.bytes.size()) << "Stat's size differs from the bytes read";
        return seen;
    }

    // Closes the file, checks it strictly and reads the two streams back.
    void CloseAndCheck(const Seen& s, const Seen& t) {
        streams_[0].Reset();
        streams_[1].Reset();
        root_.Reset();
        EXPECT_EQ(storage::CheckCompoundFile(fs_, kPath), std::vector<std::string>());
        ASSERT_EQ(storage::OpenCompoundFile(fs_, kPath, kReadWrite, root_.Out()), S_OK);
        for (auto [name, seen] : {std::pair{u"s", &s}, std::pair{u"t", &t}}) {
            ComPtr<IStream> stream;
            ASSERT_EQ(root_->OpenStream(name, nullptr, kReadWrite, 0, stream.Out()), S_OK);
            EXPECT_EQ(ReadAll(stream.get()), seen->bytes) << "after reopening";
        }
        root_.Reset();
    }

    storage::MemoryFileSystem fs_;
    ComPtr<IStorage> root_;
    ComPtr<IStream> streams_[2];
    std::vector<std::uint8_t> content_;
};

// A write of n bytes at value: S_OK with the bytes in place and the gap
// zero, or the refusal with nothing changed.
void ExpectWrite(const Seen& before, std::uint64_t value, std::size_t n, int version, const Seen& after,
                 HRESULT hr) {
    const HRESULT want = GrowthCode(version, End(value, n));
    EXPECT_EQ(hr, want);
    if (FAILED(want)) {
        EXPECT_EQ(after.bytes, before.bytes) << "a refused write changed the stream";
        EXPECT_EQ(after.position, value) << "a refused write moved the position";
        return;
    }
    std::vector<std::uint8_t> expected = before.bytes;
    if (expected.size() < value + n) expected.resize(value + n, 0);
    const std::vector<std::uint8_t> data = Pattern(n, 77);
    std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(value));
    EXPECT_EQ(after.bytes, expected);
    EXPECT_EQ(after.position, value + n);
}

TEST_P(StreamLimitsTest, EachValueIsDoneOrRefusedWithNothingChanged) {
    const Method method = std::get<0>(GetParam()).method;
    const int version = Stream().version;
    for (std::uint64_t value : BoundaryValues()) {
        SCOPED_TRACE("value " + std::to_string(value));
        ASSERT_NO_FATAL_FAILURE(Start());
        IStream* s = streams_[0].get();
        IStream* t = streams_[1].get();
        const Seen before = Look(s);
        const Seen t_before = Look(t);
        const std::uint64_t size = before.bytes.size();
        HRESULT hr = S_OK;
        ULARGE_INTEGER at{};
        switch (method) {
        case Method::kWriteAt:
        case Method::kWriteRunAt: {
            const std::size_t n = method == Method::kWriteAt ? 4 : 5000;
            const std::vector<std::uint8_t> data = Pattern(n, 77);
            ASSERT_EQ(s->Seek(Move(value), STREAM_SEEK_SET, &at), S_OK);
            EXPECT_EQ(at.QuadPart, value);
            ULONG written = 99;
            const Seen positioned = Look(s);
            hr = s->Write(data.data(), static_cast<ULONG>(n), &written);
            ExpectWrite(positioned, value, n, version, Look(s), hr);
            EXPECT_EQ(written, SUCCEEDED(hr) ? n : 0);
            break;
        }
        case Method::kReadAt: {
            ASSERT_EQ(s->Seek(Move(value), STREAM_SEEK_SET, nullptr), S_OK);
            std::vector<std::uint8_t> buffer(16, 0xEE);
            ULONG read = 99;
            EXPECT_EQ(s->Read(buffer.data(), 16, &read), S_OK);
            const std::uint64_t want = value >= size ? 0 : std::min<std::uint64_t>(16, size - value);
            EXPECT_EQ(read, want);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + read, before.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(value, size))));
            EXPECT_EQ(Look(s).position, value + read);
            break;
        }
        case Method::kSeekForward:
        case Method::kSeekBack:
        case Method::kSeekFromEnd:
        case Method::kSeekBeforeEnd:
        case Method::kSeekTwice: {
            const bool back = method == Method::kSeekBack || method == Method::kSeekBeforeEnd;
            const bool from_end = method == Method::kSeekFromEnd || method == Method::kSeekBeforeEnd;
            std::uint64_t base = from_end ? size : kStartPosition;
            if (method == Method::kSeekTwice) {
                ASSERT_EQ(s->Seek(Move(value), STREAM_SEEK_SET, nullptr), S_OK);
                base = value;
            }
            at.QuadPart = 12345;
            hr = s->Seek(Move(value, back), from_end ? STREAM_SEEK_END : STREAM_SEEK_CUR, &at);
            // A negative displacement of 2^63 or more is not a displacement
            // of that size: -2^63 is its own negation, and below it the
            // value wraps to a forward move.
            const LONGLONG signed_move = Move(value, back).QuadPart;
            const bool moves_back = signed_move < 0;
            const std::uint64_t distance =
                moves_back ? 0 - static_cast<std::uint64_t>(signed_move) : static_cast<std::uint64_t>(signed_move);
            const bool exists = moves_back ? distance <= base : distance <= ~base;
            if (!exists) {
                EXPECT_EQ(hr, STG_E_INVALIDFUNCTION);
                EXPECT_EQ(Look(s).position, method == Method::kSeekTwice ? value : kStartPosition)
                    << "a refused seek moved the position";
            } else {
                EXPECT_EQ(hr, S_OK);
                const std::uint64_t target = moves_back ? base - distance : base + distance;
                EXPECT_EQ(at.QuadPart, target);
                EXPECT_EQ(Look(s).position, target);
            }
            EXPECT_EQ(Look(s).bytes, before.bytes);
            break;
        }
        case Method::kSetSize: {
            hr = s->SetSize(Unsigned(value));
            HRESULT want = value <= size ? S_OK : GrowthCode(version, value);
            if (version == 3 && value > 0xFFFFFFFFull) want = STG_E_INVALIDFUNCTION;
            EXPECT_EQ(hr, want);
            const Seen after = Look(s);
            EXPECT_EQ(after.position, kStartPosition) << "SetSize moved the position";
            std::vector<std::uint8_t> expected = before.bytes;
            if (SUCCEEDED(want)) expected.resize(static_cast<std::size_t>(value), 0);
            EXPECT_EQ(after.bytes, expected);
            break;
        }
        case Method::kCopyCount: {
            ULARGE_INTEGER read{}, written{};
            hr = s->CopyTo(t, Unsigned(value), &read, &written);
            EXPECT_EQ(hr, S_OK);
            const std::uint64_t n = std::min<std::uint64_t>(value, size - kStartPosition);
            EXPECT_EQ(read.QuadPart, n);
            EXPECT_EQ(written.QuadPart, n);
            EXPECT_EQ(Look(s).position, kStartPosition + n);
            EXPECT_EQ(Look(t).bytes, std::vector<std::uint8_t>(before.bytes.begin() + kStartPosition,
                                                                before.bytes.begin() + kStartPosition + n));
            break;
        }
        case Method::kCopyToAt: {
            ASSERT_EQ(t->Seek(Move(value), STREAM_SEEK_SET, nullptr), S_OK);
            ULARGE_INTEGER read{}, written{};
            hr = s->CopyTo(t, Unsigned(16), &read, &written);
            const HRESULT want = GrowthCode(version, End(value, 16));
            EXPECT_EQ(hr, want);
            EXPECT_EQ(read.QuadPart, 16u);
            EXPECT_EQ(written.QuadPart, SUCCEEDED(want) ? 16u : 0u);
            const Seen t_after = Look(t);
            if (FAILED(want)) {
                EXPECT_EQ(t_after.bytes, t_before.bytes) << "a refused copy changed the destination";
                EXPECT_EQ(t_after.position, value);
                EXPECT_EQ(Look(s).position, kStartPosition) << "a refused copy moved the source";
            } else {
                EXPECT_EQ(t_after.bytes.size(), value + 16);
                EXPECT_EQ(t_after.position, value + 16);
                EXPECT_EQ(Look(s).position, kStartPosition + 16);
            }
            break;
        }
        case Method::kLockRegion:
        case Method::kUnlockRegion:
            hr = method == Method::kLockRegion ? s->LockRegion(Unsigned(value), Unsigned(value), LOCK_WRITE)
                                               : s->UnlockRegion(Unsigned(value), Unsigned(1), LOCK_EXCLUSIVE);
            EXPECT_EQ(hr, STG_E_INVALIDFUNCTION);
            EXPECT_EQ(Look(s).bytes, before.bytes);
            EXPECT_EQ(Look(s).position, kStartPosition);
            break;
        }
        const Seen s_end = Look(s);
        const Seen t_end = Look(t);
        if (method != Method::kCopyCount && method != Method::kCopyToAt) {
            EXPECT_EQ(t_end.bytes, t_before.bytes) << "the other stream changed";
        }
        ASSERT_NO_FATAL_FAILURE(CloseAndCheck(s_end, t_end));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, StreamLimitsTest, testing::Combine(testing::ValuesIn(kMethods), testing::ValuesIn(kStreams)),
                         [](const testing::TestParamInfo<StreamLimitsTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The fault as a new user met it: seek to -1 (2^64 - 1) from the start and
// write, or to 2^64 - 5000 and write 5000 bytes.
TEST(StreamLimitsReproducer, WritingNearTwoToTheSixtyFourIsRefusedAndTheFileStaysWhole) {
    storage::MemoryFileSystem fs;
    for (const auto& [offset, n] : {std::pair<std::uint64_t, ULONG>{~0ull, 4}, {0ull - 5000, 5000}}) {
        ComPtr<IStorage> root;
        ASSERT_EQ(storage::CreateCompoundFile(fs, "/r.cfb", kReadWrite | STGM_CREATE, 3, root.Out()), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(root->CreateStream(u"s", kReadWrite, 0, 0, stream.Out()), S_OK);
        const std::vector<std::uint8_t> first = Pattern(32, 1);
        ASSERT_EQ(stream->Write(first.data(), 32, nullptr), S_OK);
        ASSERT_EQ(stream->Seek(Move(offset), STREAM_SEEK_SET, nullptr), S_OK);
        const std::vector<std::uint8_t> data = Pattern(n, 2);
        ULONG written = 99;
        EXPECT_EQ(stream->Write(data.data(), n, &written), STG_E_DOCFILETOOLARGE);
        EXPECT_EQ(written, 0u);
        stream.Reset();
        root.Reset();
        EXPECT_EQ(storage::CheckCompoundFile(fs, "/r.cfb"), std::vector<std::string>());
        ASSERT_EQ(storage::OpenCompoundFile(fs, "/r.cfb", kReadWrite, root.Out()), S_OK);
        ASSERT_EQ(root->OpenStream(u"s", nullptr, kReadWrite, 0, stream.Out()), S_OK);
        EXPECT_EQ(ReadAll(stream.get()), first);
    }
}

}  // namespace
