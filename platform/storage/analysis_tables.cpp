// The analysis's header, DIFAT, FAT and mini FAT, and its chain walks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/storage/internal/analyzer.h"
#include "platform/storage/internal/format.h"

namespace storage {
namespace {

// ForEachSector reads up to this much at once, which is 2048 sectors of 512 bytes.
constexpr std::size_t kBatchBytes = 1 << 20;

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// Reports what is wrong with the header and still decodes it where possible. It returns false if
// the file cannot be read, has no signature, has an unknown sector size or fails ParseHeader;
// other defects become findings. On success ss_, file_sectors_, header_ and buffer_ are set, which
// LoadFat and the chain walks depend on.
bool Analyzer::ReadHeader() {
    if (int err = fs_.Open(path_, OpenMode::kRead, LockMode::kNone, &file_)) {
        Report(FindingKind::kUnreadable, "file: cannot be opened (" + std::string(std::strerror(err)) + ")");
        return false;
    }
    std::size_t done = 0;
    // raw_header_ keeps the bytes as stored. The repaired values further down go into a copy, so
    // checks against this one still see the file's own.
    if (file_->Size(&out_.file_size) != 0 || file_->ReadAt(0, raw_header_, kHeaderSize, &done) != 0) {
        Report(FindingKind::kUnreadable, "file: cannot be read");
        return false;
    }
    const std::uint8_t* h = raw_header_;
    if (done < kHeaderSize || !HasSignature(h, kHeaderSize)) {
        Report(FindingKind::kNotCompoundFile, done < kHeaderSize
                                                  ? "header: the file is shorter than a header (512 bytes)"
                                                  : "header: the signature is not D0 CF 11 E0 A1 B1 1A E1",
               0);
        return false;
    }
    const std::uint16_t major = Load16(h + 26), shift = Load16(h + 30);
    // Version and shift are judged as a pair: version 3 with shift 12 marks both fields as wrong,
    // since neither can be singled out.
    const bool pair_ok = (major == 3 && shift == 9) || (major == 4 && shift == 12);
    // Lists a field with its verdict and reports nothing; the findings are raised separately after
    // the list is full, so the list is complete even for a header that is then refused.
    auto field = [&](const char* name, std::uint32_t offset, std::uint32_t size, std::uint64_t value,
                     const char* expected, bool ok) {
        out_.header.push_back(HeaderField{name, offset, size, value, expected, ok});
    };
    field("signature", 0, 8, Load64(h), "D0 CF 11 E0 A1 B1 1A E1", true);
    // The 16 bytes do not fit the value, so it holds a flag here, 0 for all zero and 1 otherwise;
    // the reserved bytes are shown the same way.
    field("header CLSID", 8, 16, AllZero(h + 8, 16) ? 0 : 1, "zero", AllZero(h + 8, 16));
    field("minor version", 24, 2, Load16(h + 24), "0x003E", Load16(h + 24) == 0x3E);
    field("major version", 26, 2, major, "3 or 4, with its sector shift", pair_ok);
    field("byte order", 28, 2, Load16(h + 28), "0xFFFE", Load16(h + 28) == 0xFFFE);
    field("sector shift", 30, 2, shift, "9 in version 3, 12 in version 4", pair_ok);
    field("mini sector shift", 32, 2, Load16(h + 32), "6", Load16(h + 32) == kMiniSectorShift);
    field("reserved", 34, 6, AllZero(h + 34, 6) ? 0 : 1, "zero", AllZero(h + 34, 6));
    field("directory sectors", 40, 4, Load32(h + 40), "0 in version 3, the directory's length in version 4", true);
    field("FAT sectors", 44, 4, Load32(h + 44), "the count the DIFAT lists", true);
    field("first directory sector", 48, 4, Load32(h + 48), "a sector", true);
    field("transaction signature", 52, 4, Load32(h + 52), "any", true);
    field("mini stream cutoff", 56, 4, Load32(h + 56), "4096", Load32(h + 56) == kMiniStreamCutoff);
    field("first mini FAT sector", 60, 4, Load32(h + 60), "a sector, or ENDOFCHAIN", true);
    field("mini FAT sectors", 64, 4, Load32(h + 64), "the mini FAT's length", true);
    field("first DIFAT sector", 68, 4, Load32(h + 68), "a sector, or ENDOFCHAIN", true);
    field("DIFAT sectors", 72, 4, Load32(h + 72), "the DIFAT chain's length", true);

    // Two grades of finding follow: kHeaderFields for values the reading does not use, kBadHeader
    // for those it depends on.
    if (!AllZero(h + 8, 16)) Report(FindingKind::kHeaderFields, "header: the header CLSID is not zero", 8);
    if (Load16(h + 24) != 0x3E)
        Report(FindingKind::kHeaderFields, "header: minor version " + Hex(Load16(h + 24)) + ", not 0x3E", 24);
    if (!AllZero(h + 34, 6)) Report(FindingKind::kHeaderFields, "header: reserved bytes are not zero", 34);
    if (Load16(h + 28) != 0xFFFE) Report(FindingKind::kBadHeader, "header: the byte order mark is not FFFE", 28);
    if (Load16(h + 32) != kMiniSectorShift) Report(FindingKind::kBadHeader, "header: the mini sector shift is not 6", 32);
    if (Load32(h + 56) != kMiniStreamCutoff)
        Report(FindingKind::kBadHeader, "header: the mini stream cutoff is not 4096", 56);
    if (!pair_ok) {
        Report(FindingKind::kBadHeader, "header: major version " + std::to_string(major) + " with sector shift " +
                                            std::to_string(shift) + " is not a format version",
               26);
        // A wrong pair alone does not end the analysis. Only a shift other than 9 or 12 does, as
        // the sector size is then unknown and no offset can be computed.
        if (shift != 9 && shift != 12) return false;
    }
    // The fields the reading depends on are reported above; the rest of the
    // header is decoded by the engine's own codec from a copy that has the
    // format's values in their place.
    std::uint8_t normal[kHeaderSize];
    std::memcpy(normal, h, kHeaderSize);
    // The shift outranks the version: a file that says version 3 with shift 12 is analysed as
    // version 4, while out_.major_version below still shows the stored 3.
    Store16(normal + 26, shift == 12 ? 4 : 3);
    Store16(normal + 28, 0xFFFE);
    Store16(normal + 32, kMiniSectorShift);
    Store32(normal + 56, kMiniStreamCutoff);
    if (ParseHeader(normal, &header_) != S_OK) return false;
    ss_ = header_.SectorSize();
    version4_ = header_.major_version == 4;
    out_.header_decoded = true;
    out_.major_version = major;
    out_.sector_size = ss_;
    // A file no longer than one sector has none after its header; the test also keeps the
    // subtraction from wrapping. A partial last sector is counted.
    file_sectors_ = out_.file_size <= ss_ ? 0 : CeilDiv(out_.file_size - ss_, ss_);
    out_.sectors = file_sectors_;
    if (!version4_ && header_.directory_sectors != 0)
        Report(FindingKind::kHeaderFields, "header: a version 3 file has a directory sector count", 40);
    if (version4_) {
        // With 4096-byte sectors the header fills 512 bytes and 3584 remain. Only the done bytes
        // are tested, so a file that ends inside this sector is not reported here.
        std::vector<std::uint8_t> rest(ss_ - kHeaderSize);
        done = 0;
        if (file_->ReadAt(kHeaderSize, rest.data(), rest.size(), &done) == 0 && !AllZero(rest.data(), done))
            Report(FindingKind::kHeaderFields, "header: the rest of the version 4 header sector is not zero",
                   kHeaderSize);
    }
    buffer_.resize(std::max<std::size_t>(kBatchBytes, ss_));
    return true;
}

// Calls fn with the position in the list, not the sector number, since the position tells which
// part of the table the bytes hold. The pointer goes into buffer_ and is overwritten by the next
// batch, so fn must copy what it needs. Sectors that cannot be used are reported and get no call.
void Analyzer::ForEachSector(const std::vector<std::uint32_t>& sectors, const char* what,
                             const std::function<void(std::size_t, const std::uint8_t*)>& fn) {
    const std::size_t per_batch = buffer_.size() / ss_;
    for (std::size_t i = 0; i < sectors.size();) {
        // Such values can come from the FAT's list, copied unchecked from the DIFAT. A mini FAT
        // list comes from WalkChain, which lets none through, so the message can name the DIFAT.
        if (sectors[i] > kMaxRegularSector) {
            Report(FindingKind::kTablesContradict,
                   std::string(what) + ": the DIFAT lists " + Hex(sectors[i]) + " as one of its sectors");
            ++i;
            continue;
        }
        if (!Whole(sectors[i])) {
            Report(FindingKind::kChainLeavesFile, std::string(what) + ": sector " + std::to_string(sectors[i]) +
                                                      " lies outside the file or ends past it");
            ++i;
            continue;
        }
        std::size_t n = 1;
        // Joins neighbouring sectors into one read: 5, 6, 7, 20 become a read of three and a read
        // of one. Whole is asked for each added sector, so a run never reaches past the file's
        // end.
        while (i + n < sectors.size() && n < per_batch && sectors[i + n] == sectors[i] + n && Whole(sectors[i + n]))
            ++n;
        // The run is read as one piece, so after a failure fn is called for none of its n sectors
        // and their table entries keep the caller's fill value.
        if (!ReadExactly(SectorOffset(sectors[i]), buffer_.data(), n * ss_)) {
            Report(FindingKind::kUnreadable, std::string(what) + ": sector " + std::to_string(sectors[i]) +
                                                 " cannot be read", SectorOffset(sectors[i]));
        } else {
            for (std::size_t k = 0; k < n; ++k) fn(i + k, buffer_.data() + k * ss_);
        }
        i += n;
    }
}

// Collects the FAT's sector numbers from the header and the DIFAT chain, loads the FAT, then
// claims the sectors of both tables. It has to run before any chain walk, which needs fat_ and
// claimed_.
void Analyzer::LoadFat() {
    const std::uint32_t eps = ss_ / 4;
    std::uint32_t fat_count = header_.fat_sectors;
    if (fat_count > file_sectors_) {
        Report(FindingKind::kBadHeader, "header: " + std::to_string(fat_count) + " FAT sectors claimed, the file holds " +
                                            std::to_string(file_sectors_) + " sectors",
               44);
        // Lowered so that a damaged count does not demand more FAT sectors than the file has
        // sectors. The later checks compare with this value, not with the stored one.
        fat_count = static_cast<std::uint32_t>(file_sectors_);
    }
    // Only noted in the loop, so that many stray entries give one finding.
    bool unused_set = false;
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
        if (i < fat_count)
            fat_sectors_.push_back(header_.difat[i]);
        else if (header_.difat[i] != kFreeSector)
            unused_set = true;
    }
    if (unused_set) Report(FindingKind::kDifatEnd, "header: DIFAT entries past the last FAT sector are not FREESECT", 76);
    std::uint32_t next = header_.first_difat_sector;
    std::unordered_set<std::uint32_t> seen;
    bool past_set = false;
    std::vector<std::uint8_t> sector(ss_);
    // The chain is followed to its end even when enough FAT sectors are known, because its length
    // is compared with the header's count and its spare entries are checked.
    while (next != kEndOfChain && next != kFreeSector) {
        if (next > kMaxRegularSector || next >= file_sectors_ || !Whole(next)) {
            Report(FindingKind::kChainLeavesFile, "DIFAT: the chain holds " + Hex(next) + ", not a sector of the file");
            break;
        }
        // The FAT is not loaded yet, so claimed_ cannot be used to find a loop; this set does it
        // for the DIFAT alone.
        if (!seen.insert(next).second) {
            Report(FindingKind::kChainLoops, "DIFAT: the chain comes back to sector " + std::to_string(next),
                   SectorOffset(next));
            break;
        }
        if (!ReadExactly(SectorOffset(next), sector.data(), ss_)) {
            Report(FindingKind::kUnreadable, "DIFAT: sector " + std::to_string(next) + " cannot be read");
            break;
        }
        difat_sectors_.push_back(next);
        // The last entry is the link to the next DIFAT sector and is left out: 127 of 128 entries
        // with 512-byte sectors.
        for (std::uint32_t i = 0; i + 1 < eps; ++i) {
            const std::uint32_t v = Load32(sector.data() + 4 * i);
            if (fat_sectors_.size() < fat_count)
                fat_sectors_.push_back(v);
            else if (v != kFreeSector)
                past_set = true;
        }
        next = Load32(sector.data() + 4 * (eps - 1));
    }
    if (past_set) Report(FindingKind::kDifatEnd, "DIFAT: entries past the last FAT sector are not FREESECT");
    // FREESECT ends the loop as well, but is reported only when the chain had sectors. Directly in
    // the header it is taken to mean that there is no DIFAT chain.
    if (next == kFreeSector && !difat_sectors_.empty())
        Report(FindingKind::kDifatEnd, "DIFAT: the chain ends with FREESECT, not ENDOFCHAIN");
    if (difat_sectors_.size() != header_.difat_sectors)
        Report(FindingKind::kHeaderFields, "header: DIFAT sector count " + std::to_string(header_.difat_sectors) +
                                               ", the chain has " + std::to_string(difat_sectors_.size()),
               72);
    if (fat_sectors_.size() < fat_count)
        Report(FindingKind::kTablesContradict,
               "DIFAT: lists " + std::to_string(fat_sectors_.size()) + " FAT sectors, the header claims " +
                   std::to_string(fat_count),
               44);

    // Entries start as free, and a FAT sector that cannot be read leaves its part so. The
    // positions of the later entries do not shift.
    fat_.assign(fat_sectors_.size() * eps, kFreeSector);
    ForEachSector(fat_sectors_, "FAT", [&](std::size_t k, const std::uint8_t* p) {
        for (std::uint32_t i = 0; i < eps; ++i) fat_[k * eps + i] = Load32(p + 4 * i);
    });
    claimed_.Assign(fat_.size());
    // The DIFAT's and the FAT's own sectors, each marked as such.
    auto claim_table = [&](std::uint32_t s, std::uint32_t owner, std::uint32_t mark, const char* what,
                           const char* mark_name) {
        if (s >= fat_.size()) {
            if (s <= kMaxRegularSector && s < file_sectors_)
                Report(FindingKind::kTablesContradict, std::string(what) + ": sector " + std::to_string(s) +
                                                           " lies past the sectors the FAT numbers");
            return;
        }
        // A claimed sector's fat_ value is its owner by now, no longer a link, which is what
        // OwnerText is given here.
        if (claimed_[s]) {
            Report(FindingKind::kChainCrosses,
                   std::string(what) + ": sector " + std::to_string(s) + " is also used by " + OwnerText(fat_[s]),
                   SectorOffset(s));
            return;
        }
        // Compared before the owner overwrites the mark. The finding points at the entry itself:
        // with 128 entries per sector, sector 300 is entry 44 of FAT sector 2, so 176 bytes into
        // it.
        if (fat_[s] != mark)
            Report(FindingKind::kTablesContradict,
                   std::string("FAT: ") + what + " sector " + std::to_string(s) + " is not marked " + mark_name,
                   SectorOffset(fat_sectors_[s / eps]) + 4 * (s % eps));
        claimed_.Set(s);
        fat_[s] = owner;
    };
    // The DIFAT goes first, so a sector that both tables list is reported when the FAT's turn
    // comes and stays with the DIFAT.
    for (std::uint32_t s : difat_sectors_) claim_table(s, kOwnedByDifat, kDifatSector, "DIFAT", "DIFSECT");
    for (std::uint32_t s : fat_sectors_) claim_table(s, kOwnedByFat, kFatSector, "FAT", "FATSECT");
}

// Follows a chain and turns each fat_ entry it passes from a link into the owner's number, with
// claimed_ telling which of the two an entry holds. That is how a later chain can name whom it
// crosses. A chain can therefore be walked only once. Each step claims a new sector, so the walk
// ends even on a looping table.
Analyzer::Chain Analyzer::WalkChain(std::uint32_t first, std::uint32_t owner, std::uint64_t need, const char* what,
                                    std::uint32_t entry, std::vector<std::uint32_t>* sectors, SectorRuns* runs) {
    Chain chain;
    std::uint32_t s = first;
    while (s != kEndOfChain) {
        std::string problem;
        FindingKind kind = FindingKind::kChainLeavesFile;
        // The tests go from the widest bound to the narrowest, and the first that fails gives the
        // reason. The claimed_ test comes last because the others make s a valid index.
        if (s > kMaxRegularSector) {
            problem = "the chain holds " + Hex(s) + ", not a sector or ENDOFCHAIN";
        } else if (s >= file_sectors_) {
            problem = "sector " + std::to_string(s) + " lies outside the file";
        } else if (s >= fat_.size()) {
            problem = "sector " + std::to_string(s) + " lies past the sectors the FAT numbers";
        } else if (claimed_[s]) {
            // If the sector already has this same owner the chain has met itself, otherwise it has
            // run into another one. This holds only if no two chains share an owner number.
            kind = fat_[s] == owner ? FindingKind::kChainLoops : FindingKind::kChainCrosses;
            problem = "sector " + std::to_string(s) + " is also used by " + OwnerText(fat_[s]) +
                      (fat_[s] == owner ? ", earlier in this chain (a loop)" : "");
        }
        if (!problem.empty()) {
            // Values above the regular range have no place in the file, so no offset is given for
            // them.
            Report(kind, std::string(what) + ": " + problem, s <= kMaxRegularSector ? SectorOffset(s) : kNoOffset,
                   entry);
            chain.broken = true;
            break;
        }
        // The link must be read before the owner's number replaces it two lines down.
        const std::uint32_t next = fat_[s];
        claimed_.Set(s);
        fat_[s] = owner;
        // Remembers the sector at which the needed length is reached: for need 3, the chain 7, 8,
        // 12, 13 gives at_need 12 and length 4. The walk goes on past it, so the caller can see a
        // chain that is too long. LoadMiniFat passes 0, which no sector matches.
        if (++chain.length == need) chain.at_need = s;
        if (sectors != nullptr) sectors->push_back(s);
        if (runs != nullptr) runs->Append(s);
        s = next;
    }
    return chain;
}

// The same walk over the mini FAT. The owner is the stream's entry number itself, as no tables
// live in the mini stream. mini_count_ must not exceed the entries of mini_fat_ or mini_claimed_,
// because it is the only bound tested.
Analyzer::Chain Analyzer::WalkMiniChain(std::uint32_t first, std::uint64_t need, std::uint32_t entry) {
    Chain chain;
    std::uint32_t s = first;
    while (s != kEndOfChain) {
        std::string problem;
        FindingKind kind = FindingKind::kChainLeavesFile;
        // Special values other than ENDOFCHAIN lie above the mini sector numbers and end here too,
        // so they need no test of their own.
        if (s >= mini_count_) {
            problem = "the mini chain holds " + Hex(s) + ", outside the mini stream";
        } else if (mini_claimed_[s]) {
            kind = mini_fat_[s] == entry ? FindingKind::kChainLoops : FindingKind::kChainCrosses;
            problem = "mini sector " + std::to_string(s) + " is also used by stream entry " +
                      std::to_string(mini_fat_[s]) + (mini_fat_[s] == entry ? ", earlier in this chain (a loop)" : "");
        }
        if (!problem.empty()) {
            Report(kind, "stream: " + problem, kNoOffset, entry);
            chain.broken = true;
            break;
        }
        // Read first for the same reason as in WalkChain: the next lines replace the link with the
        // entry number.
        const std::uint32_t next = mini_fat_[s];
        mini_claimed_.Set(s);
        mini_fat_[s] = entry;
        if (++chain.length == need) chain.at_need = s;
        s = next;
    }
    return chain;
}

// Needs LoadFat to have run, since the mini FAT's sectors are found by walking the FAT. The walk
// also claims them.
void Analyzer::LoadMiniFat() {
    std::vector<std::uint32_t> sectors;
    const std::uint32_t first = header_.first_mini_fat_sector;
    // FREESECT with a count of 0 is accepted as no mini FAT. WalkChain would report it as a broken
    // chain, because only ENDOFCHAIN ends one there.
    if (!(first == kFreeSector && header_.mini_fat_sectors == 0))
        WalkChain(first, kOwnedByMiniFat, 0, "mini FAT", kNoEntry, &sectors, nullptr);
    if (sectors.size() != header_.mini_fat_sectors)
        Report(FindingKind::kHeaderFields, "header: mini FAT sector count " + std::to_string(header_.mini_fat_sectors) +
                                               ", the chain has " + std::to_string(sectors.size()),
               64);
    const std::uint32_t eps = ss_ / 4;
    // Sized by the sectors the walk found, not by the header's count, so a false count leads to a
    // finding and not to a wrong table size.
    mini_fat_.assign(sectors.size() * eps, kFreeSector);
    ForEachSector(sectors, "mini FAT", [&](std::size_t k, const std::uint8_t* p) {
        for (std::uint32_t i = 0; i < eps; ++i) mini_fat_[k * eps + i] = Load32(p + 4 * i);
    });
}

}  // namespace storage
