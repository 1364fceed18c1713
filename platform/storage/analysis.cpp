/*
 * Turns a compound file into an Analysis and gives the enum values and findings in it their
 * printable text. AnalyzeCompoundFile owns the result, and a temporary Analyzer fills it through a
 * reference while Run goes through the steps in a fixed order. Problems pass through Report, which
 * counts them, marks the header field they touch and keeps a limited number. Entry names are added
 * to the findings only after the directory entries have been read.
 */
#include "platform/storage/analysis.h"

#include "platform/storage/internal/analyzer.h"

namespace storage {
namespace {

struct KindInfo {
    FindingKind kind;
    const char* name;
};

// Searched by kind, so the order here is free, but a kind left out is named "unknown".
constexpr KindInfo kKinds[] = {
    {FindingKind::kUnreadable, "unreadable"},
    {FindingKind::kNotCompoundFile, "not-compound-file"},
    {FindingKind::kBadHeader, "bad-header"},
    {FindingKind::kChainLoops, "chain-loops"},
    {FindingKind::kChainCrosses, "chain-crosses"},
    {FindingKind::kChainLeavesFile, "chain-leaves-file"},
    {FindingKind::kSizeNotHeld, "size-not-held"},
    {FindingKind::kDirectoryLoops, "directory-loops"},
    {FindingKind::kLinkOutside, "link-outside"},
    {FindingKind::kTwinNames, "twin-names"},
    {FindingKind::kNamesOutOfOrder, "names-out-of-order"},
    {FindingKind::kBadEntry, "bad-entry"},
    {FindingKind::kTablesContradict, "tables-contradict"},
    {FindingKind::kTreeShape, "tree-shape"},
    {FindingKind::kStreamFields, "stream-fields"},
    {FindingKind::kStorageFields, "storage-fields"},
    {FindingKind::kHeaderFields, "header-fields"},
    {FindingKind::kUnusedTableEntries, "unused-table-entries"},
    {FindingKind::kUnpaddedLastSector, "unpadded-last-sector"},
    {FindingKind::kDifatEnd, "difat-end"},
    {FindingKind::kUnreachable, "unreachable"},
    {FindingKind::kOrphanEntry, "orphan-entry"},
    {FindingKind::kNameCharacters, "name-characters"},
    {FindingKind::kChainLonger, "chain-longer"},
};

}  // namespace

Severity SeverityOf(FindingKind kind) {
    // Relies on declaration order: kTablesContradict, just before kTreeShape, is damage, and
    // kTreeShape itself is a deviation. A new kind must be declared in the half that fits it.
    return kind < FindingKind::kTreeShape ? Severity::kDamage : Severity::kDeviation;
}

const char* FindingKindName(FindingKind kind) {
    for (const KindInfo& info : kKinds)
        if (info.kind == kind) return info.name;
    return "unknown";
}

const char* SeverityName(Severity severity) { return severity == Severity::kDamage ? "damage" : "deviation"; }

const char* SectorOwnerName(SectorOwner owner) {
    // Indexed by the enum's value, so the names must stay in the order of SectorOwner; one missing
    // at the end would leave a null pointer.
    static constexpr const char* kNames[kSectorOwnerCount] = {
        "header", "DIFAT", "FAT", "mini FAT", "directory", "mini stream",
        "stream", "free", "unreachable", "past end", "range lock", "undecoded"};
    return kNames[static_cast<int>(owner)];
}

const char* MiniOwnerName(MiniOwner owner) {
    static constexpr const char* kNames[kMiniOwnerCount] = {"stream", "free", "unreachable", "beyond"};
    return kNames[static_cast<int>(owner)];
}

std::string FindingText(const Finding& finding) {
    std::string text = finding.message;
    if (finding.entry == kNoEntry) return text;
    text += " [entry " + std::to_string(finding.entry);
    if (!finding.entry_name.empty()) {
        text += " \"";
        // Works on UTF-16 units, so a character stored as a surrogate pair shows as two question
        // marks.
        for (char16_t c : finding.entry_name) text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        text += '"';
    }
    return text + "]";
}

Analysis AnalyzeCompoundFile(FileSystem& fs, const std::string& path, const AnalysisOptions& options) {
    Analysis analysis;
    Analyzer(fs, path, options, &analysis).Run();
    return analysis;
}

Analyzer::Analyzer(FileSystem& fs, const std::string& path, const AnalysisOptions& options, Analysis* out)
    : fs_(fs), path_(path), options_(options), out_(*out) {}

void Analyzer::Run() {
    if (ReadHeader()) {
        LoadFat();
        LoadMiniFat();
        ReadLinks();
        WalkTrees();
        LoadMiniStream();
        ReadEntries();
        // Findings reported before the names were known get them here; one whose entry is not in
        // names_ keeps an empty name, and FindingText then prints the index alone.
        for (Finding& finding : out_.findings)
            if (finding.entry != kNoEntry && finding.entry_name.empty())
                if (auto it = names_.find(finding.entry); it != names_.end()) finding.entry_name = it->second;
    }
    // Runs even when ReadHeader fails, so the accounting must cope with tables that were never
    // loaded.
    AccountSectors();
    AccountMiniSectors();
    if (options_.hashes) Hash();
}

// Counting and field marking come before the limit, so a finding that is dropped still shows in
// the totals and in as_expected. kNoOffset lies in no field's range.
void Analyzer::Report(FindingKind kind, std::string message, std::uint64_t offset, std::uint32_t entry) {
    const Severity severity = SeverityOf(kind);
    ++(severity == Severity::kDamage ? out_.damage : out_.deviations);
    // A finding at a header field says the field is not as expected.
    for (HeaderField& field : out_.header)
        if (offset >= field.offset && offset < field.offset + field.size) field.as_expected = false;
    if (out_.findings.size() >= kMaxFindings) return;
    Finding finding{kind, severity, offset, entry, {}, std::move(message)};
    if (entry != kNoEntry && entry < nodes_.size()) nodes_[entry].flags |= kNamed;
    out_.findings.push_back(std::move(finding));
}

// A short read counts as failure even when ReadAt returns 0. With a 1500-byte file, 512 bytes at
// offset 1000 would end at 1512, so no read is tried.
bool Analyzer::ReadExactly(std::uint64_t offset, void* buffer, std::size_t n) {
    std::size_t done = 0;
    return offset + n <= out_.file_size && file_->ReadAt(offset, buffer, n, &done) == 0 && done == n;
}

// Owner codes and directory indexes share one number range: whatever is not a reserved code is
// taken as a stream's entry index.
std::string Analyzer::OwnerText(std::uint32_t code) const {
    switch (code) {
        case kOwnedByDifat: return "the DIFAT";
        case kOwnedByFat: return "the FAT";
        case kOwnedByMiniFat: return "the mini FAT";
        case kOwnedByDirectory: return "the directory";
        case kOwnedByMiniStream: return "the mini stream";
        default: return "stream entry " + std::to_string(code);
    }
}

}  // namespace storage
