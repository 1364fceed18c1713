// Streams past 4 GiB in a version 4 file: sizes, offsets and sector numbers
// beyond 32 bits of bytes. The file is written sparse by hand (tables at the
// front, the stream's sectors after them, holes read as zeros), so the test
// costs a few megabytes of disk whatever the stream's size.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/storage/check.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/file_system.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::kOpenRead;
using storage_test::kOpenRW;

constexpr std::uint32_t kSector = 4096;
// A table entry takes 4 bytes, so a sector holds 1024 of them.
constexpr std::uint32_t kEntries = kSector / 4;
// Marks a free sector in the FAT, an unused slot in the FAT sector lists, and an absent sibling or
// child in a directory entry.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kDifatMark = 0xFFFFFFFC;
constexpr std::uint64_t kFourGiB = 1ull << 32;
// The extra 123 bytes leave the last sector partly filled, so the end of the stream is not a
// sector boundary.
constexpr std::uint64_t kStreamSize = 5 * (1ull << 30) + 123;

// Bytes written into the otherwise empty stream, at offsets on both sides of
// 4 GiB and at its end.
struct Marker {
    std::uint64_t offset;
    const char* text;
};
// The second marker has 5 bytes below 4 GiB and the rest above. The third starts 6 bytes before a
// sector boundary. The last is exactly 9 characters long and so ends on the final byte of the
// stream; changing its text means changing its offset.
constexpr Marker kMarkers[] = {
    {0, "first bytes"},
    {kFourGiB - 5, "across 4 GiB"},
    {kFourGiB + 4090, "across a sector past 4 GiB"},
    {kStreamSize - 9, "last 9 by"},
};

// Stores the value low byte first, as the format does, whatever the byte order of the host.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Writes an ASCII name as UTF-16, relying on b being zero already for the high bytes and the
// terminator. The length field counts bytes with the terminator included: "Big" gives 2 * (3 + 1)
// = 8.
void PutName(std::vector<std::uint8_t>& b, std::size_t at, const char* name) {
    std::size_t n = std::strlen(name);
    for (std::size_t i = 0; i < n; ++i) b[at + 2 * i] = static_cast<std::uint8_t>(name[i]);
    b[at + 64] = static_cast<std::uint8_t>(2 * (n + 1));
}

// Writes a version 4 file holding one stream "Big" of kStreamSize bytes:
// FAT sectors, DIFAT sectors, one directory sector, then the stream's
// sectors in order, skipping the sector that holds the range-lock bytes at
// 2 GiB (marked end-of-chain and part of no chain).
void WriteSparseFile(const std::string& path) {
    // Rounds up to whole sectors: 5 GiB is 1310720 sectors, and the 123 bytes over it need one
    // more.
    const std::uint64_t data = (kStreamSize + kSector - 1) / kSector;
    // The header takes the place of one sector, hence the minus 1: 0x7FFFFF00 / 4096 is 524287, so
    // the sector is number 524286.
    const std::uint32_t range_lock = (0x7FFFFF00u / kSector) - 1;
    std::uint32_t fat = 1;
    std::uint32_t difat = 0;
    // The FAT has to describe its own sectors and the DIFAT's as well, so its size depends on
    // itself and is grown until everything fits. The total counts FAT, DIFAT, one directory
    // sector, the data and the skipped range-lock sector. Here it settles at 1282 FAT and 2 DIFAT
    // sectors, 1312007 in all against room for 1312768.
    for (;;) {
        // The header lists the first 109 FAT sectors. Each DIFAT sector lists 1023 more, as its
        // last entry links to the next one; the 1173 left over round up to 2.
        difat = fat > 109 ? (fat - 109 + kEntries - 2) / (kEntries - 1) : 0;
        const std::uint64_t total = fat + difat + 1 + data + 1;
        if (total <= std::uint64_t{fat} * kEntries) break;
        ++fat;
    }
    const std::uint32_t dir = fat + difat;
    std::vector<std::uint32_t> table(std::size_t{fat} * kEntries, kFree);
    for (std::uint32_t s = 0; s < fat; ++s) table[s] = kFatMark;
    for (std::uint32_t s = fat; s < dir; ++s) table[s] = kDifatMark;
    table[dir] = kEnd;
    table[range_lock] = kEnd;
    std::vector<std::uint32_t> chain;
    // chain[i] is the sector holding the stream's i-th block. The data starts at sector 1285 and
    // shifts by one after the gap, so block 1048576, the first past 4 GiB, lies in sector 1049862
    // and not 1049861.
    for (std::uint32_t s = dir + 1; chain.size() < data; ++s)
        if (s != range_lock) chain.push_back(s);
    // Each FAT entry names the sector that follows it in the stream.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) table[chain[i]] = chain[i + 1];
    table[chain.back()] = kEnd;

    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A failed assertion leaves only this lambda, and the writing goes on; the
    // ASSERT_NO_FATAL_FAILURE in SetUp is what stops the test.
    auto write_at = [&](std::uint64_t offset, const void* bytes, std::size_t n) {
        ASSERT_EQ(::pwrite(fd, bytes, n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
    };
    // Sector 0 comes right after the header, which fills a whole sector in version 4, so it starts
    // at byte 4096.
    auto sector_offset = [](std::uint64_t s) { return (s + 1) * kSector; };

    std::vector<std::uint8_t> header(kSector, 0);
    const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, 8);
    header[24] = 0x3E;
    header[26] = 4;
    header[28] = 0xFE;
    header[29] = 0xFF;
    // Sizes are stored as powers of two: 1 << 12 is kSector, and the 6 below gives mini sectors of
    // 64 bytes.
    header[30] = 12;
    header[32] = 6;
    Put32(header, 40, 1);
    Put32(header, 44, fat);
    Put32(header, 48, dir);
    Put32(header, 56, 4096);
    Put32(header, 60, kEnd);
    // The DIFAT sectors directly follow the FAT's, so the first of them has the number fat.
    Put32(header, 68, difat > 0 ? fat : kEnd);
    Put32(header, 72, difat);
    // The FAT sectors are numbers 0 to fat - 1, so the position in the list is also the sector
    // number.
    for (std::uint32_t i = 0; i < 109; ++i) Put32(header, 76 + 4 * i, i < fat ? i : kFree);
    write_at(0, header.data(), header.size());

    std::vector<std::uint8_t> bytes(kSector);
    for (std::uint32_t k = 0; k < fat; ++k) {
        for (std::uint32_t i = 0; i < kEntries; ++i) Put32(bytes, 4 * i, table[std::size_t{k} * kEntries + i]);
        write_at(sector_offset(k), bytes.data(), kSector);
    }
    for (std::uint32_t d = 0; d < difat; ++d) {
        for (std::uint32_t i = 0; i + 1 < kEntries; ++i) {
            // Continues the header's list: the first DIFAT sector covers positions 109 to 1131,
            // the second starts at 1132 and is filled up with kFree after 1281.
            const std::uint64_t listed = 109 + std::uint64_t{d} * (kEntries - 1) + i;
            Put32(bytes, 4 * i, listed < fat ? static_cast<std::uint32_t>(listed) : kFree);
        }
        // The last entry links to the next DIFAT sector, or ends the chain.
        Put32(bytes, 4 * (kEntries - 1), d + 1 < difat ? fat + d + 1 : kEnd);
        write_at(sector_offset(fat + d), bytes.data(), kSector);
    }
    std::vector<std::uint8_t> entries(kSector, 0);
    // All 32 entries of the sector, used or not, get empty sibling and child links, because 0
    // would point at the root entry.
    for (std::size_t e = 0; e < 32; ++e)
        for (std::size_t f : {68u, 72u, 76u}) Put32(entries, e * 128 + f, kFree);
    PutName(entries, 0, "Root Entry");
    entries[66] = 5;
    entries[67] = 1;
    // The root's child is entry 1, the stream "Big".
    Put32(entries, 76, 1);
    // There is no mini stream, so the root has no sectors of its own.
    Put32(entries, 116, kEnd);
    PutName(entries, 128, "Big");
    entries[128 + 66] = 2;
    entries[128 + 67] = 1;
    Put32(entries, 128 + 116, chain.front());
    // The size needs all 8 bytes; its low 32 bits alone would say 1 GiB and 123 bytes.
    for (int k = 0; k < 8; ++k) entries[128 + 120 + k] = static_cast<std::uint8_t>(kStreamSize >> (8 * k));
    write_at(sector_offset(dir), entries.data(), kSector);

    for (const Marker& m : kMarkers) {
        for (std::size_t i = 0; i < std::strlen(m.text); ++i) {
            const std::uint64_t at = m.offset + i;
            // Goes byte by byte, looking up the sector each time, so a marker may cross into a
            // sector that lies elsewhere in the file.
            write_at(sector_offset(chain[at / kSector]) + at % kSector, m.text + i, 1);
        }
    }
    // Extends the file to the end of its last sector, since the last marker stops at byte 123 of
    // it. The blocks never written stay holes.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(sector_offset(chain.back() + 1))), 0);
    ::close(fd);
}

// A read that meets the end of the stream must still return S_OK; the result is then shorter than
// n.
std::string ReadAt(IStream* stream, std::uint64_t offset, std::size_t n) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(to, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, offset);
    std::string out(n, '\0');
    ULONG done = 0;
    EXPECT_EQ(stream->Read(out.data(), static_cast<ULONG>(n), &done), S_OK);
    out.resize(done);
    return out;
}

class LargeStreamTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("large.cfb");
        // Writes a new file for each test, so the one that resizes the stream cannot affect the
        // others.
        ASSERT_NO_FATAL_FAILURE(WriteSparseFile(path_));
    }

    // Returns an empty pointer when the storage or the stream does not open, which callers test
    // before use. It uses EXPECT because ASSERT cannot appear in a function that returns a value.
    // The storage goes to the caller, who keeps it open alongside the stream.
    ComPtr<IStream> Open(DWORD mode, ComPtr<IStorage>* root) {
        EXPECT_EQ(storage::OpenCompoundFile(storage::DefaultFileSystem(), path_, mode, root->Out()), S_OK);
        ComPtr<IStream> stream;
        if (*root) {
            EXPECT_EQ((*root)->OpenStream(u"Big", nullptr, mode == kOpenRead ? storage_test::kChildRead : kOpenRW, 0,
                                          stream.Out()),
                      S_OK);
        }
        return stream;
    }

    storage_test::TempDir dir_;
    std::string path_;
};

TEST_F(LargeStreamTest, ReadsSizesAndBytesPastFourGiB) {
    ComPtr<IStorage> root;
    ComPtr<IStream> big = Open(kOpenRead, &root);
    ASSERT_TRUE(big);
    STATSTG stat{};
    ASSERT_EQ(big->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, kStreamSize);
    for (const Marker& m : kMarkers) EXPECT_EQ(ReadAt(big.get(), m.offset, std::strlen(m.text)), m.text) << m.text;
    EXPECT_EQ(ReadAt(big.get(), kStreamSize - 4, 100), "9 by") << "a read stops at the end";
    // No marker touches this place, so it reads a hole inside the stream.
    EXPECT_EQ(ReadAt(big.get(), kFourGiB + 100000, 4), std::string(4, '\0'));
}

TEST_F(LargeStreamTest, WritesAndResizesPastFourGiB) {
    const std::string text = "written past 4 GiB, across a sector boundary";
    // 10 bytes before a sector boundary, so the 44 bytes split into 10 and 34. They stay clear of
    // the marker that begins at 4 GiB + 4090.
    const std::uint64_t at = kFourGiB + 3 * kSector - 10;
    {
        // The block releases stream and storage at its end, so the checks below see what a new
        // open finds in the file.
        ComPtr<IStorage> root;
        ComPtr<IStream> big = Open(kOpenRW, &root);
        ASSERT_TRUE(big);
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(at);
        ASSERT_EQ(big->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
        ULONG done = 0;
        ASSERT_EQ(big->Write(text.data(), static_cast<ULONG>(text.size()), &done), S_OK);
        ASSERT_EQ(done, text.size());
        ULARGE_INTEGER size;
        // 123 + 5000 bytes no longer fit the last sector, so growing also has to add one to the
        // chain.
        size.QuadPart = kStreamSize + 5000;
        ASSERT_EQ(big->SetSize(size), S_OK);
    }
    ComPtr<IStorage> root;
    ComPtr<IStream> big = Open(kOpenRead, &root);
    ASSERT_TRUE(big);
    EXPECT_EQ(ReadAt(big.get(), at, text.size()), text);
    for (const Marker& m : kMarkers) EXPECT_EQ(ReadAt(big.get(), m.offset, std::strlen(m.text)), m.text) << m.text;
    // Only 10 of the 20 bytes asked for lie before the new end.
    EXPECT_EQ(ReadAt(big.get(), kStreamSize + 4990, 20), std::string(10, '\0')) << "grown bytes are zeros";
    big.Reset();
    root.Reset();

    {
        ComPtr<IStorage> writer;
        ComPtr<IStream> stream = Open(kOpenRW, &writer);
        ASSERT_TRUE(stream);
        ULARGE_INTEGER size;
        // One byte past 4 GiB keeps the size above 32 bits and cuts the second marker after its
        // sixth character, which is why the last read gives "across".
        size.QuadPart = kFourGiB + 1;
        ASSERT_EQ(stream->SetSize(size), S_OK);
    }
    ComPtr<IStorage> reader;
    ComPtr<IStream> shrunk = Open(kOpenRead, &reader);
    ASSERT_TRUE(shrunk);
    STATSTG stat{};
    ASSERT_EQ(shrunk->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, kFourGiB + 1);
    EXPECT_EQ(ReadAt(shrunk.get(), kFourGiB - 5, 10), "across");
}

// Counts the bytes read through it.
class CountingFileSystem : public storage::FileSystem {
public:
    class CountingFile : public storage::File {
    public:
        // The counter belongs to the file system object, which therefore has to outlive the files
        // it opened.
        CountingFile(std::unique_ptr<storage::File> base, std::uint64_t* read) : base_(std::move(base)), read_(read) {}
        int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) override {
            const int err = base_->ReadAt(offset, buffer, n, done);
            *read_ += *done;
            return err;
        }
        int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
            return base_->WriteAt(offset, buffer, n);
        }
        int Sync() override { return base_->Sync(); }
        int Size(std::uint64_t* size) override { return base_->Size(size); }
        int Truncate(std::uint64_t size) override { return base_->Truncate(size); }

    private:
        std::unique_ptr<storage::File> base_;
        std::uint64_t* read_;
    };

    int Open(const std::string& path, storage::OpenMode mode, storage::LockMode lock,
             std::unique_ptr<storage::File>* file) override {
        std::unique_ptr<storage::File> base;
        const int err = base_.Open(path, mode, lock, &base);
        // Only a successful open is wrapped; on an error *file is left alone.
        if (err == 0) *file = std::make_unique<CountingFile>(std::move(base), &read);
        return err;
    }
    int Exists(const std::string& path) override { return base_.Exists(path); }
    int Remove(const std::string& path) override { return base_.Remove(path); }
    int SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) override {
        return base_.SetTimes(path, atime, mtime);
    }
    int GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) override {
        return base_.GetTimes(path, atime, mtime);
    }
    std::string FullPath(const std::string& path) override { return base_.FullPath(path); }

    std::uint64_t read = 0;

private:
    storage::FileSystem& base_ = storage::DefaultFileSystem();
};

// The strict check of a 5 GiB file reads its tables, not its data.
TEST_F(LargeStreamTest, TheStrictCheckReadsOnlyTheTables) {
    CountingFileSystem fs;
    EXPECT_EQ(storage::CheckCompoundFile(fs, path_), std::vector<std::string>());
    // The 1282 FAT sectors come to about 5 MiB, so the limit of 16 MiB lets the tables be read
    // more than once, while a pass over the data would go far beyond it.
    EXPECT_LT(fs.read, std::uint64_t{16} << 20) << "the check read " << fs.read << " bytes of a 5 GiB file";
}

}  // namespace
