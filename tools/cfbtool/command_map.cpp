/*
 * Reports what each sector and mini sector of a compound file is used for, as text or as JSON.
 * RunMap opens the input, has AnalyzeCompoundFile do all the examining, and hands the result to
 * PrintText or PrintJson, which only format it. With -v the analysis also collects entries and
 * runs, and the printers add a row or object per run, naming streams through a list of paths
 * indexed by directory entry. Both printers take the same arguments, and a figure added to one
 * usually belongs in the other too.
 */
#include <cinttypes>
#include <cstdio>

#include "platform/storage/analysis.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/json_output.h"
#include "tools/cfbtool/standard_input.h"

namespace {

using storage::Analysis;
using storage::MiniOwner;
using storage::SectorOwner;

// Gives 64 lowercase digits for the 32 bytes, the high half of each byte first: 0xA7 becomes "a7"
// and 0x05 becomes "05".
std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Only streams that have an entry get more than the owner's name. For entry 3 with the path
// "/Data" the text ends in " /Data (entry 3)"; when paths has nothing for the entry, the number
// alone identifies it.
std::string OwnerText(SectorOwner owner, std::uint32_t entry, const std::vector<std::string>& paths) {
    std::string text = storage::SectorOwnerName(owner);
    if (owner != SectorOwner::kStream || entry == storage::kNoEntry) return text;
    if (entry < paths.size() && !paths[entry].empty()) text += " " + paths[entry];
    return text + " (entry " + std::to_string(entry) + ")";
}

// The counterpart of OwnerText for mini sectors, with the same rules; the two enums differ, so a
// change to the wording has to be made in both.
std::string MiniOwnerText(MiniOwner owner, std::uint32_t entry, const std::vector<std::string>& paths) {
    std::string text = storage::MiniOwnerName(owner);
    if (owner != MiniOwner::kStream || entry == storage::kNoEntry) return text;
    if (entry < paths.size() && !paths[entry].empty()) text += " " + paths[entry];
    return text + " (entry " + std::to_string(entry) + ")";
}

// Both ends are included: first 5 and count 3 give "5-7", and count 1 gives just "5". The count is
// expected to be at least 1. The header is compared first, as kHeaderRun is a marker and not a
// sector number.
std::string Range(std::uint64_t first, std::uint64_t count) {
    if (first == storage::kHeaderRun) return "-";
    return count == 1 ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(first + count - 1);
}

void PrintText(const std::string& file, const Analysis& a, bool verbose, const std::vector<std::string>& paths) {
    std::printf("%s: version %u, %u-byte sectors, %" PRIu64 " bytes: the header and %" PRIu64 " sectors\n", file.c_str(),
                a.major_version, a.sector_size, a.file_size, a.sectors);
    std::printf("%-14s %12s %14s\n", "owner", "sectors", "bytes");
    // Owners without sectors are left out of the text table, whereas the JSON output writes them
    // with zeros.
    for (int i = 0; i < storage::kSectorOwnerCount; ++i)
        if (a.sectors_by_owner[i] > 0)
            std::printf("%-14s %12" PRIu64 " %14" PRIu64 "\n", storage::SectorOwnerName(static_cast<SectorOwner>(i)),
                        a.sectors_by_owner[i], a.bytes_by_owner[i]);
    std::printf("mini stream: %" PRIu64 " mini sectors of 64 bytes\n", a.mini_sectors);
    // A mini sector is always counted as 64 bytes here, so the byte column is derived: 3 mini
    // sectors give 192.
    for (int i = 0; i < storage::kMiniOwnerCount; ++i)
        if (a.mini_sectors_by_owner[i] > 0)
            std::printf("  %-12s %12" PRIu64 " %14" PRIu64 "\n", storage::MiniOwnerName(static_cast<MiniOwner>(i)),
                        a.mini_sectors_by_owner[i], a.mini_sectors_by_owner[i] * 64);
    std::printf("directory: %" PRIu64 " entries: %" PRIu64 " in streams, %" PRIu64 " in storages, %" PRIu64
                " unused holding a deleted element's remains\n",
                a.directory_entries, a.streams, a.storages, a.remains);
    std::printf("%-14s %14s  %s\n", "not in a stream", "bytes", "SHA-256");
    // Pointers to the tallies inside the analysis, so the four rows share one format without
    // copying the digests.
    const std::pair<const char*, const storage::ByteTally*> tallies[] = {
        {"slack", &a.slack}, {"free", &a.free}, {"unreachable", &a.unreachable}, {"appended", &a.appended}};
    for (const auto& [name, tally] : tallies)
        std::printf("%-14s %14" PRIu64 "  %s\n", name, tally->bytes, Hex(tally->sha256).c_str());
    std::printf("findings: %" PRIu64 " of damage, %" PRIu64 " deviations%s\n", a.damage, a.deviations,
                a.damage + a.deviations > 0 ? " (cfbtool check lists them)" : "");
    // The runs are collected only with -v, so there is nothing below to print without it.
    if (!verbose) return;
    std::printf("\n%-21s %14s %12s  %s\n", "sectors", "offset", "bytes", "owner");
    // The offset is printed in hexadecimal with its prefix, the sector numbers and sizes in
    // decimal.
    for (const storage::SectorRun& r : a.sector_runs)
        std::printf("%-21s %#14" PRIx64 " %12" PRIu64 "  %s\n", Range(r.first, r.count).c_str(), r.offset, r.bytes,
                    OwnerText(r.owner, r.entry, paths).c_str());
    // A file without mini sector runs gets no second table, not even its heading.
    if (a.mini_runs.empty()) return;
    std::printf("\n%-21s %14s %12s  %s\n", "mini sectors", "offset", "bytes", "owner");
    for (const storage::MiniRun& r : a.mini_runs)
        std::printf("%-21s %#14" PRIx64 " %12" PRIu64 "  %s\n", Range(r.first, r.count).c_str(), r.offset, r.count * 64,
                    MiniOwnerText(r.owner, r.entry, paths).c_str());
}

// Starts with a comma, so it can only follow another member of the object. The name goes in
// without escaping and must be plain text, as the four fixed names passed by PrintJson are.
void AppendTally(const char* name, const storage::ByteTally& tally, std::string* out) {
    *out += ", \"";
    *out += name;
    *out += "\": {\"bytes\": " + std::to_string(tally.bytes) + ", \"sha256\": \"" + Hex(tally.sha256) + "\"}";
}

// Starts with a comma as AppendTally does. A run without an entry gets neither member; one whose
// entry has no known path gets its number and a null path, so that a reader can tell the two cases
// apart.
void AppendOwner(std::uint32_t entry, const std::vector<std::string>& paths, std::string* out) {
    if (entry == storage::kNoEntry) return;
    *out += ", \"entry\": " + std::to_string(entry) + ", \"path\": ";
    if (entry < paths.size() && !paths[entry].empty())
        AppendJsonText(paths[entry], out);
    else
        *out += "null";
}

// The whole document is built in one string and written at the end, so the order of the appends is
// the order of the output. Numbers go in as they are; the file name and the paths go through
// AppendJsonText for escaping.
void PrintJson(const std::string& file, const Analysis& a, bool verbose, const std::vector<std::string>& paths) {
    std::string out = "{\"file\": ";
    AppendJsonText(file, &out);
    out += ", \"version\": " + std::to_string(a.major_version) + ", \"sector_size\": " + std::to_string(a.sector_size) +
           ", \"file_size\": " + std::to_string(a.file_size) + ", \"sectors\": " + std::to_string(a.sectors);
    out += ", \"owners\": {";
    // Every owner is written, even with zero sectors, so that the set of keys is the same for each
    // file.
    for (int i = 0; i < storage::kSectorOwnerCount; ++i) {
        if (i > 0) out += ", ";
        out += "\"";
        out += storage::SectorOwnerName(static_cast<SectorOwner>(i));
        out += "\": {\"sectors\": " + std::to_string(a.sectors_by_owner[i]) + ", \"bytes\": " +
               std::to_string(a.bytes_by_owner[i]) + "}";
    }
    out += "}, \"mini_sectors\": " + std::to_string(a.mini_sectors) + ", \"mini_owners\": {";
    // Only a count per owner, unlike the objects above; the bytes follow from it at 64 per mini
    // sector.
    for (int i = 0; i < storage::kMiniOwnerCount; ++i) {
        if (i > 0) out += ", ";
        out += "\"";
        out += storage::MiniOwnerName(static_cast<MiniOwner>(i));
        out += "\": " + std::to_string(a.mini_sectors_by_owner[i]);
    }
    out += "}, \"entries\": " + std::to_string(a.directory_entries) + ", \"streams\": " + std::to_string(a.streams) +
           ", \"storages\": " + std::to_string(a.storages) + ", \"remains\": " + std::to_string(a.remains);
    AppendTally("slack", a.slack, &out);
    AppendTally("free", a.free, &out);
    AppendTally("unreachable", a.unreachable, &out);
    AppendTally("appended", a.appended, &out);
    out += ", \"damage\": " + std::to_string(a.damage) + ", \"deviations\": " + std::to_string(a.deviations);
    // Without -v the "runs" and "mini_runs" members are absent, not empty, so a reader can tell
    // "not asked for" from "none".
    if (verbose) {
        out += ", \"runs\": [";
        for (std::size_t i = 0; i < a.sector_runs.size(); ++i) {
            const storage::SectorRun& r = a.sector_runs[i];
            // The comma goes before each object but the first, which leaves none after the last;
            // each run starts on its own line.
            out += i == 0 ? "\n  {\"owner\": \"" : ",\n  {\"owner\": \"";
            out += storage::SectorOwnerName(r.owner);
            // The header has no sector number, so it is written as null, where the text output has
            // "-".
            out += "\", \"first\": " + (r.first == storage::kHeaderRun ? std::string("null") : std::to_string(r.first)) +
                   ", \"count\": " + std::to_string(r.count) + ", \"offset\": " + std::to_string(r.offset) +
                   ", \"bytes\": " + std::to_string(r.bytes);
            AppendOwner(r.entry, paths, &out);
            out += "}";
        }
        out += "], \"mini_runs\": [";
        // No "bytes" member here: a mini run's size is its count times 64.
        for (std::size_t i = 0; i < a.mini_runs.size(); ++i) {
            const storage::MiniRun& r = a.mini_runs[i];
            out += i == 0 ? "\n  {\"owner\": \"" : ",\n  {\"owner\": \"";
            out += storage::MiniOwnerName(r.owner);
            out += "\", \"first\": " + std::to_string(r.first) + ", \"count\": " + std::to_string(r.count) +
                   ", \"offset\": " + std::to_string(r.offset);
            AppendOwner(r.entry, paths, &out);
            out += "}";
        }
        out += "]";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
}

int RunMap(const CommandLine& line) {
    const std::string& file = line.positional[0];
    storage::FileSystem* fs = nullptr;
    std::string path;
    // Filled by OpenInputForReading and not used again, but kept in scope until the end, so that
    // whatever it holds lives as long as the analysis reads through fs and path.
    std::unique_ptr<storage::File> hold;
    if (const int status = OpenInputForReading(file, &fs, &path, &hold); status != kExitSuccess) return status;
    const bool verbose = line.Has('v');
    storage::AnalysisOptions options;
    // Entries are needed only for the paths of the streams, and paths only to label runs, so both
    // are left out when no runs are printed.
    options.entries = verbose;
    options.runs = verbose;
    // Asked for in every case, since both outputs print the digests with or without -v.
    options.hashes = true;
    const Analysis analysis = storage::AnalyzeCompoundFile(*fs, path, options);
    // Only an unreadable header counts as failure, with the first finding, if there is one, as the
    // reason. Any other damage still gives a map and kExitSuccess; the findings appear as counts.
    if (!analysis.header_decoded)
        return ReportFailure(file, analysis.findings.empty() ? "cannot be read" : analysis.findings[0].message);
    // An empty list is enough without -v, as the printers look up paths only for runs.
    const std::vector<std::string> paths = verbose ? EntryPaths(analysis) : std::vector<std::string>();
    if (line.Has("json"))
        PrintJson(file, analysis, verbose, paths);
    else
        PrintText(file, analysis, verbose, paths);
    return kExitSuccess;
}

}  // namespace

// Exactly one argument is accepted, so RunMap can read positional[0] unchecked. Neither -v nor
// --json takes a value, so the value lists keep their empty defaults.
const Command kMapCommand{
    {"map", "[-v] [--json] FILE",
     "Accounts for every sector of FILE: how many sectors each owner holds\n"
     "(header, DIFAT, FAT, mini FAT, directory, mini stream, streams, free,\n"
     "unreachable: marked used but no chain reaches it, past end: after the\n"
     "last sector the tables use, range lock), and the same for the mini\n"
     "sectors; then the bytes no stream holds, each kind with its SHA-256 in\n"
     "file order: slack (past each stream's end in its last sector or mini\n"
     "sector), free, unreachable and appended (past end) data. Every sector\n"
     "is counted once; the bytes add up to the file's size. A damaged file is\n"
     "mapped as far as its tables can be followed (check lists the damage).\n"
     "  -v      also every run of consecutive sectors and mini sectors with its\n"
     "          offset in the file, size and owner (a stream by path and entry)\n"
     "  --json  one JSON object: \"owners\" (sectors and bytes by owner),\n"
     "          \"mini_owners\", \"slack\", \"free\", \"unreachable\", \"appended\"\n"
     "          (bytes and sha256), and with -v \"runs\" and \"mini_runs\"\n",
     "v", 1, 1, "json"},
    RunMap};
