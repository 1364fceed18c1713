// Sector writes held back: small writes that continue each other reach the
// file as one, reads see what is held, a write that cannot join sends the
// held bytes first, and a failed write-back keeps them for the next try.
#include "platform/storage/internal/sector_io.h"

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/storage/internal/format.h"
#include "platform/storage/os/faulty_file_system.h"
#include "platform/storage/os/memory_file_system.h"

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

}  // namespace
