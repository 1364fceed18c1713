/*
 * Runs the compound-file analysis on one input held in memory and cross-checks its report. Sector
 * runs, per-owner totals and the file size count the same bytes in different ways, so they must
 * agree. Checks run in order and the first mismatch is returned; later ones rely on earlier ones,
 * such as the header run being present.
 */
#include "fuzz/analysis_fuzz_entry.h"

#include <vector>

#include "platform/storage/analysis.h"
#include "platform/storage/os/memory_file_system.h"

namespace fuzzing {

std::string AnalyzeAndAccount(const std::uint8_t* data, std::size_t size) {
    storage::MemoryFileSystem fs;
    fs.SetBytes("/fuzz.cfb", std::vector<std::uint8_t>(data, data + size));
    const storage::Analysis a = storage::AnalyzeCompoundFile(fs, "/fuzz.cfb", {true, true, true});
    if (a.file_size != size) return "the file size is not the input's";
    // The finding list is capped, so the two counters may exceed its length but never fall below
    // it.
    if (a.findings.size() > storage::kMaxFindings || a.damage + a.deviations < a.findings.size())
        return "the counts do not hold the findings";
    for (const storage::Finding& f : a.findings)
        if (storage::SeverityOf(f.kind) != f.severity) return "a finding's severity is not its kind's";
    // An empty input has no header run, so it leaves before the layout checks and must only have
    // produced a finding.
    if (size == 0) return a.findings.empty() ? "an empty file gives no finding" : "";
    std::uint64_t sectors = 0, bytes = 0;
    for (int i = 0; i < storage::kSectorOwnerCount; ++i) {
        sectors += a.sectors_by_owner[i];
        bytes += a.bytes_by_owner[i];
    }
    // The owners' totals include the header, which a.sectors does not: 3 sectors there mean 4
    // here.
    if (sectors != a.sectors + 1) return "the owners' sectors are not the file's sectors";
    if (bytes != size) return "the owners' bytes are not the file's bytes";
    if (a.sector_runs.empty() || a.sector_runs[0].owner != storage::SectorOwner::kHeader) return "no header run";
    // Sector numbers start at 0 after the header, while offsets count from the start of the file.
    // With a 512-byte header, a first run of 2 sectors and 1024 bytes makes the next run start at
    // sector 2, offset 1536.
    std::uint64_t next = 0, offset = a.sector_runs[0].bytes;
    for (std::size_t i = 1; i < a.sector_runs.size(); ++i) {
        const storage::SectorRun& r = a.sector_runs[i];
        if (r.first != next || r.offset != offset || r.count == 0) return "a run does not follow the one before";
        // Only stream runs must name an entry; the entry of other owners' runs is not checked.
        if (r.owner == storage::SectorOwner::kStream && r.entry >= a.entries.size())
            return "a stream's run names no entry of the directory";
        next += r.count;
        offset += r.bytes;
    }
    // The loop proves there are no gaps between runs; this catches a missing tail.
    if (next != a.sectors || offset != size) return "the runs do not end with the file";
    std::uint64_t mini = 0, mini_owned = 0;
    for (const storage::MiniRun& r : a.mini_runs) {
        if (r.first != mini || r.count == 0) return "a mini run does not follow the one before";
        if (r.owner == storage::MiniOwner::kStream && r.entry >= a.entries.size())
            return "a mini run names no entry of the directory";
        mini += r.count;
    }
    for (int i = 0; i < storage::kMiniOwnerCount; ++i) mini_owned += a.mini_sectors_by_owner[i];
    // Runs and per-owner tallies are summed separately, and each must reach the total.
    if (mini != a.mini_sectors || mini_owned != a.mini_sectors) return "the mini runs do not cover the mini stream";
    std::uint64_t slack = 0;
    for (const storage::EntryReport& e : a.entries) {
        // An entry without slack needs no offset; one with slack must have a place that ends
        // within the file.
        if (e.slack_bytes > 0 && (e.slack_offset == storage::kNoOffset || e.slack_offset + e.slack_bytes > size))
            return "an entry's slack lies outside the file";
        slack += e.slack_bytes;
    }
    if (slack != a.slack.bytes) return "the slack tally is not the entries' slack";
    // Only an upper bound, since the remaining bytes belong to other uses.
    if (a.free.bytes + a.unreachable.bytes + a.appended.bytes + a.slack.bytes > size)
        return "more bytes outside the streams than the file holds";
    return "";
}

}  // namespace fuzzing
