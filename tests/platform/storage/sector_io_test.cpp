// Sector writes held back: small writes that continue each other reach the
// file as one, reads see what is held, a write that cannot join sends the
// held bytes first, and a failed write-back keeps them for the next try.
// Scattered reads: pieces read straight into place, close ones together.
#include "platform/storage/internal/sector_io.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/storage/internal/format.h"
#include "platform/storage/os/faulty_file_system.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/support/temp_dir.h"

namespace {

using storage::FaultKind;
using storage::SectorIo;

constexpr const char* kPath = "/sectors";
constexpr std::uint32_t kShift = 9;
constexpr std::size_t kSector = 512;

// One sector filled with a byte.
std::vector<std::uint8_t> Filled(std::uint8_t value, std::size_t sectors = 1) {
    return std::vector<std::uint8_t>(sectors * kSector, value);
}

class SectorIoTest : public testing::Test {
protected:
    void SetUp() override {
        memory_.SetBytes(kPath, Filled(0xEE, 4));  // header and sectors 0-2
        ASSERT_EQ(faulty_.Open(kPath, storage::OpenMode::kReadWrite, storage::LockMode::kExclusive, &file_), 0);
        io_ = std::make_unique<SectorIo>(file_.get(), kShift);
        faulty_.Arm(storage::Fault{FaultKind::kWrite, 1 << 30});
    }

    // The byte at the start of a sector, as the file holds it now.
    std::uint8_t OnDisk(std::uint32_t sector) const {
        const std::vector<std::uint8_t> bytes = memory_.Bytes(kPath);
        const std::size_t at = (sector + 1) * kSector;
        return at < bytes.size() ? bytes[at] : 0;
    }
    std::uint8_t Read(std::uint32_t sector) const {
        std::uint8_t byte = 0;
        EXPECT_EQ(io_->ReadAt(io_->Offset(sector), &byte, 1), S_OK);
        return byte;
    }
    void Write(std::uint32_t sector, std::uint8_t value, std::uint32_t count = 1) {
        ASSERT_EQ(io_->WriteSectors(sector, count, Filled(value, count).data()), S_OK);
    }

    storage::MemoryFileSystem memory_;
    storage::FaultyFileSystem faulty_{memory_};
    std::unique_ptr<storage::File> file_;
    std::unique_ptr<SectorIo> io_;
};

TEST_F(SectorIoTest, WritesContinuingEachOtherGoOutAsOne) {
    Write(1, 0x11);
    Write(2, 0x22);
    Write(3, 0x33, 2);  // past the end of the file
    Write(2, 0x2B);     // overwrites a held sector
    EXPECT_EQ(faulty_.Calls(FaultKind::kWrite), 0);
    EXPECT_EQ(OnDisk(1), 0xEE);
    EXPECT_EQ(Read(1), 0x11);
    EXPECT_EQ(Read(2), 0x2B);
    EXPECT_EQ(Read(4), 0x33);
    EXPECT_EQ(Read(0), 0xEE) << "not held: from the file";

    std::uint8_t header[storage::kHeaderSize] = {0x48};
    ASSERT_EQ(io_->WriteHeader(header), S_OK);
    EXPECT_EQ(faulty_.Calls(FaultKind::kWrite), 2) << "the held run, then the header";
    for (auto [sector, value] : {std::pair{1u, 0x11}, {2u, 0x2B}, {3u, 0x33}, {4u, 0x33}})
        EXPECT_EQ(OnDisk(sector), value) << sector;
    EXPECT_EQ(memory_.Bytes(kPath)[0], 0x48);
}

// A read partly inside the held sectors takes the rest from the file.
TEST_F(SectorIoTest, AReadAcrossTheHeldEdgeMixesBoth) {
    Write(1, 0x11);
    std::vector<std::uint8_t> bytes(3 * kSector);
    ASSERT_EQ(io_->ReadAt(io_->Offset(0), bytes.data(), bytes.size()), S_OK);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[kSector], 0x11);
    EXPECT_EQ(bytes[2 * kSector - 1], 0x11);
    EXPECT_EQ(bytes[2 * kSector], 0xEE);
}

TEST_F(SectorIoTest, AWriteThatCannotJoinSendsTheHeldBytesFirst) {
    struct Case {
        const char* name;
        std::uint32_t first;
        std::uint32_t count;
        std::uint8_t sector_1;  // what sector 1 holds afterwards
    };
    const Case cases[] = {
        {"elsewhere", 40, 1, 0x11},
        {"just before the held run", 0, 1, 0x11},
        {"larger than the buffer, over the held run", 0, 200, 0x77},
    };
    for (const Case& c : cases) {
        io_.reset();
        file_.reset();
        SetUp();
        Write(1, 0x11);
        Write(c.first, 0x77, c.count);
        EXPECT_EQ(OnDisk(1), c.sector_1) << c.name << ": the held sector is written before the new one";
        EXPECT_EQ(Read(1), c.sector_1) << c.name;
        ASSERT_EQ(io_->WriteBack(), S_OK);
        EXPECT_EQ(OnDisk(c.first), 0x77) << c.name;
        EXPECT_EQ(OnDisk(1), c.sector_1) << c.name;
    }
}

TEST_F(SectorIoTest, AFailedWriteBackKeepsTheBytes) {
    Write(1, 0x11);
    faulty_.Arm(storage::Fault{FaultKind::kWrite, 1, 28});  // ENOSPC once
    EXPECT_EQ(io_->WriteBack(), STG_E_MEDIUMFULL);
    EXPECT_TRUE(io_->TakeWriteFailure());
    EXPECT_EQ(OnDisk(1), 0xEE);
    EXPECT_EQ(Read(1), 0x11);
    ASSERT_EQ(io_->WriteBack(), S_OK);
    EXPECT_EQ(OnDisk(1), 0x11);
    EXPECT_EQ(faulty_.Calls(FaultKind::kWrite), 2);
}


// Scattered reads: pieces of the file read straight into place, close ones
// together in one vectored call, over each file system the engine runs on.

// Sector s of the test file holds bytes (s * 7 + i) % 251 at position i.
std::uint8_t Pattern(std::uint32_t sector, std::size_t i) {
    return static_cast<std::uint8_t>((sector * 7 + i) % 251);
}

constexpr std::uint32_t kFileSectors = 200;

std::vector<std::uint8_t> PatternFile() {
    std::vector<std::uint8_t> bytes(kSector, 0);  // the header sector
    for (std::uint32_t s = 0; s < kFileSectors; ++s)
        for (std::size_t i = 0; i < kSector; ++i) bytes.push_back(Pattern(s, i));
    return bytes;
}

// A piece as a test states it: n bytes from byte `within` of a sector.
struct PieceSpec {
    std::uint32_t sector;
    std::size_t within;
    std::size_t n;
};

struct PiecesCase {
    const char* name;
    std::vector<PieceSpec> pieces;  // laid out one after another in the buffer
    int reads;                      // calls the file system sees
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

const PiecesCase kPiecesCases[] = {
    {"OneRunIsOneRead", {{3, 0, 3 * kSector}}, 1},
    {"CloseSectorsInAnyOrderAreOneRead", {{10, 0, kSector}, {2, 0, kSector}, {7, 0, kSector}, {4, 0, kSector}}, 1},
    {"RunsBackToBackInFileAndBufferAreOneRead", {{20, 0, kSector}, {21, 0, kSector}, {22, 0, 2 * kSector}}, 1},
    {"FarApartSectorsAreTwoReads", {{0, 0, kSector}, {150, 0, kSector}}, 2},
    {"PartsOfSectors", {{5, 100, 12}, {6, 0, 1}, {9, 511, 1}}, 1},
    {"PastTheEndReadsZeros", {{kFileSectors - 1, 0, kSector}, {kFileSectors, 0, kSector}, {kFileSectors + 3, 7, 9}}, 1},
};

// Reads the pieces through io and checks every byte against the file.
void ExpectPiecesRead(const SectorIo& io, const std::vector<PieceSpec>& specs) {
    std::size_t total = 0;
    for (const PieceSpec& p : specs) total += p.n;
    std::vector<std::uint8_t> buffer(total, 0xAB);
    std::vector<storage::ReadPiece> pieces;
    std::size_t at = 0;
    for (const PieceSpec& p : specs) {
        pieces.push_back({io.Offset(p.sector) + p.within, buffer.data() + at, p.n});
        at += p.n;
    }
    ASSERT_EQ(io.ReadPieces(pieces), S_OK);
    at = 0;
    for (const PieceSpec& p : specs) {
        for (std::size_t i = 0; i < p.n; ++i) {
            const std::uint32_t sector = p.sector + static_cast<std::uint32_t>((p.within + i) / kSector);
            const std::uint8_t expected = sector < kFileSectors ? Pattern(sector, (p.within + i) % kSector) : 0;
            ASSERT_EQ(buffer[at + i], expected) << "sector " << sector << ", byte " << (p.within + i) % kSector;
        }
        at += p.n;
    }
}

class ReadPiecesTest : public testing::TestWithParam<PiecesCase> {};

TEST_P(ReadPiecesTest, InMemoryEveryPieceGetsItsBytesWithFewReads) {
    storage::MemoryFileSystem memory;
    memory.SetBytes(kPath, PatternFile());
    storage::FaultyFileSystem counting(memory);
    std::unique_ptr<storage::File> file;
    ASSERT_EQ(counting.Open(kPath, storage::OpenMode::kRead, storage::LockMode::kShared, &file), 0);
    counting.Arm(storage::Fault{FaultKind::kRead, 1 << 30});
    SectorIo io(file.get(), kShift);
    ExpectPiecesRead(io, GetParam().pieces);
    EXPECT_EQ(counting.Calls(FaultKind::kRead), GetParam().reads);
}

TEST_P(ReadPiecesTest, OnDiskEveryPieceGetsItsBytes) {
    TempDir dir;
    const std::string path = dir.File("pattern.bin");
    storage::FileSystem& fs = storage::DefaultFileSystem();
    {
        std::unique_ptr<storage::File> out;
        ASSERT_EQ(fs.Open(path, storage::OpenMode::kCreateNew, storage::LockMode::kExclusive, &out), 0);
        const std::vector<std::uint8_t> bytes = PatternFile();
        ASSERT_EQ(out->WriteAt(0, bytes.data(), bytes.size()), 0);
    }
    std::unique_ptr<storage::File> file;
    ASSERT_EQ(fs.Open(path, storage::OpenMode::kRead, storage::LockMode::kShared, &file), 0);
    SectorIo io(file.get(), kShift);
    ExpectPiecesRead(io, GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ReadPiecesTest, testing::ValuesIn(kPiecesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A vectored read on disk that the system cuts short (more targets than one
// call takes) goes on where it stopped, and stops only at the end of the file.
TEST(ReadIntoTest, OnDiskMoreTargetsThanOneCallTakesAndAShortEnd) {
    TempDir dir;
    const std::string path = dir.File("pattern.bin");
    storage::FileSystem& fs = storage::DefaultFileSystem();
    const std::vector<std::uint8_t> bytes = PatternFile();
    {
        std::unique_ptr<storage::File> out;
        ASSERT_EQ(fs.Open(path, storage::OpenMode::kCreateNew, storage::LockMode::kExclusive, &out), 0);
        ASSERT_EQ(out->WriteAt(0, bytes.data(), bytes.size()), 0);
    }
    std::unique_ptr<storage::File> file;
    ASSERT_EQ(fs.Open(path, storage::OpenMode::kRead, storage::LockMode::kShared, &file), 0);
    // 3000 targets of 37 bytes from offset 5: past the end of the file.
    std::vector<std::uint8_t> into(3000 * 37, 0xCD);
    std::vector<storage::ReadTarget> targets;
    for (std::size_t k = 0; k < 3000; ++k) targets.push_back({into.data() + k * 37, 37});
    std::size_t done = 0;
    ASSERT_EQ(file->ReadInto(5, targets, &done), 0);
    ASSERT_EQ(done, bytes.size() - 5);
    EXPECT_TRUE(std::equal(bytes.begin() + 5, bytes.end(), into.begin()));
    EXPECT_EQ(into[done], 0xCD) << "nothing written past what was read";
}

// Reads see the sectors held back, and a failing read is reported.
TEST_F(SectorIoTest, PiecesSeeHeldBytesAndReportAReadFault) {
    Write(1, 0x42);  // held, not on disk
    std::vector<std::uint8_t> buffer(2 * kSector, 0);
    std::vector<storage::ReadPiece> pieces = {{io_->Offset(1), buffer.data(), kSector},
                                              {io_->Offset(0), buffer.data() + kSector, kSector}};
    ASSERT_EQ(io_->ReadPieces(pieces), S_OK);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[kSector], 0xEE);
    faulty_.Arm(storage::Fault{FaultKind::kRead, 1});
    pieces = {{io_->Offset(0), buffer.data(), kSector}, {io_->Offset(2), buffer.data() + kSector, kSector}};
    EXPECT_EQ(io_->ReadPieces(pieces), STG_E_READFAULT);
}

}  // namespace
