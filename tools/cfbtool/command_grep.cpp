// grep: every stream searched for bytes, text or a regular expression; with
// --all also the bytes no stream holds (slack, free and unreachable sectors,
// appended data).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/formats/byte_search.h"
#include "platform/storage/analysis.h"
#include "platform/storage/open_compound_file.h"
#include "platform/text/ansi.h"
#include "platform/text/ascii.h"
#include "platform/text/messages.h"
#include "platform/text/utf.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/regex_search.h"
#include "tools/cfbtool/standard_input.h"

namespace {

// grep's own exit status for trouble, beside 0 (found) and 1 (not found).
constexpr int kExitTrouble = 2;

// One read's worth, 1 MiB (1048576 bytes). It bounds the memory for streams of any size and fits
// the ULONG that IStream::Read takes.
constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::uint64_t kMaxContext = 4096;

// One match as the searchers report it, whatever kind of pattern found it. offset counts from the
// first byte fed for the current place; SearchUnheld turns it into a file offset before printing.
struct Hit {
    std::uint64_t offset;
    std::size_t length;
    const char* encoding;  // the text's encoding for a text pattern, else null
};
using OnHit = std::function<bool(const Hit&)>;

// What is searched for, over bytes fed a chunk at a time.
class Searcher {
public:
    // Needed because RunGrep destroys the concrete searcher through a pointer to this base.
    virtual ~Searcher() = default;
    // The callers take false to mean that on_hit refused a hit; they stop feeding the place and
    // call Reset before going on to another.
    virtual bool Feed(std::string_view chunk, const OnHit& on_hit) = 0;
    // The end of the bytes of one place: reports what remains, resets.
    virtual bool Finish(const OnHit& on_hit) = 0;
    // Drops what was fed without reporting more.
    virtual void Reset() = 0;
};

// Searches for fixed byte strings, several at once. patterns and encodings run in parallel: entry
// i of one describes entry i of the other, so both need the same length and order.
class FixedSearcher : public Searcher {
public:
    FixedSearcher(std::vector<std::string> patterns, std::vector<const char*> encodings)
        : search_(std::move(patterns)), encodings_(std::move(encodings)) {}
    bool Feed(std::string_view chunk, const OnHit& on_hit) override { return search_.Feed(chunk, Adapt(on_hit)); }
    bool Finish(const OnHit& on_hit) override { return search_.Finish(Adapt(on_hit)); }
    void Reset() override { search_.Reset(); }

private:
    formats::ByteSearch::OnMatch Adapt(const OnHit& on_hit) {
        // A match carries only its offset and the pattern's index, so length and encoding are
        // looked up by that index. on_hit is captured by reference, which is enough because the
        // adapter is used only within the Feed or Finish call that made it.
        return [this, &on_hit](const formats::ByteMatch& match) {
            return on_hit({match.offset, search_.patterns()[match.pattern].size(), encodings_[match.pattern]});
        };
    }
    formats::ByteSearch search_;
    std::vector<const char*> encodings_;
};

// The same interface over a regular expression. Here the length comes with each match, and the
// encoding stays null, so Print names none.
class RegexSearcher : public Searcher {
public:
    explicit RegexSearcher(std::unique_ptr<RegexSearch> search) : search_(std::move(search)) {}
    bool Feed(std::string_view chunk, const OnHit& on_hit) override { return search_->Feed(chunk, Adapt(on_hit)); }
    bool Finish(const OnHit& on_hit) override { return search_->Finish(Adapt(on_hit)); }
    void Reset() override { search_->Reset(); }

private:
    static RegexSearch::OnMatch Adapt(const OnHit& on_hit) {
        return [&on_hit](std::uint64_t offset, std::size_t length) { return on_hit({offset, length, nullptr}); };
    }
    std::unique_ptr<RegexSearch> search_;
};

// Reads `length` bytes at `offset` of the place being searched into *bytes
// (fewer at its end); false when they cannot be read.
using ReadExcerpt = std::function<bool(std::uint64_t offset, std::size_t length, std::string* bytes)>;

// Prints "PLACE:OFFSET" and, with context, the bytes around the hit as hex
// lines with their offsets and a column of printable ASCII (every other
// byte as '.', so nothing reaches the terminal as a control).
class Printer {
public:
    // A context of 0 prints the location alone; no excerpt is read then.
    explicit Printer(std::uint64_t context) : context_(context) {}

    // The place's bytes run from `start` to `end` (a stream: 0 to its size).
    bool Print(const std::string& place, const Hit& hit, std::uint64_t start, std::uint64_t end,
               const ReadExcerpt& read) {
        std::string out = place + ":" + std::to_string(hit.offset);
        if (context_ > 0 && hit.encoding != nullptr) out += std::string(" (") + hit.encoding + ")";
        out += '\n';
        bool read_ok = true;
        if (context_ > 0) {
            // Written as a sum because hit.offset - context_ would wrap below zero. With start 0
            // and a context of 16, a hit at 100 begins its excerpt at 84, and one at 10 begins at
            // 0.
            const std::uint64_t from = hit.offset > start + context_ ? hit.offset - context_ : start;
            // Cut off at the place's end: a hit of 4 bytes at 100 with a context of 16 would reach
            // 120, but in a stream of 110 bytes it stops at 110.
            const std::uint64_t to = std::min(end, hit.offset + hit.length + context_);
            std::string bytes;
            // An empty range counts as read without calling read.
            read_ok = to <= from || read(from, static_cast<std::size_t>(to - from), &bytes);
            for (std::size_t line = 0; read_ok && line < bytes.size(); line += 16) AppendLine(from, bytes, line, &out);
            out += "--\n";
        }
        // The location is printed and counted even when the excerpt could not be read; the false
        // returned afterwards makes the caller stop searching this place.
        std::fwrite(out.data(), 1, out.size(), stdout);
        ++hits_;
        return read_ok;
    }

    std::uint64_t hits() const { return hits_; }

private:
    // Adds one row of up to 16 bytes. Rows count from the excerpt's start, not from a multiple of
    // 16: an excerpt from 84 has rows at 00000054 and 00000064.
    static void AppendLine(std::uint64_t from, const std::string& bytes, std::size_t line, std::string* out) {
        char text[32];
        std::snprintf(text, sizeof text, "  %08" PRIX64 " ", from + line);
        *out += text;
        std::string shown;
        // Runs over all 16 columns even when bytes end sooner, so the text column stays aligned:
        // of 20 bytes, the second row shows 4 values and 12 blanks.
        for (std::size_t i = line; i < line + 16; ++i) {
            if (i < bytes.size()) {
                // Without the unsigned type, a byte such as 0xE9 could be sign-extended and print
                // as FFFFFFE9.
                const unsigned char b = static_cast<unsigned char>(bytes[i]);
                std::snprintf(text, sizeof text, " %02X", b);
                *out += text;
                shown.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
            } else {
                *out += "   ";
            }
            // A wider gap after the eighth column splits the row in halves.
            if (i == line + 7) *out += ' ';
        }
        *out += "  |" + shown + "|\n";
    }

    std::uint64_t context_;
    std::uint64_t hits_ = 0;
};

// The state of one whole run, shared by the stream search and the --all search. It borrows
// searcher and printer from RunGrep, which has to keep both alive.
struct Search {
    std::string file;
    Searcher* searcher;
    Printer* printer;
    bool trouble = false;
    // Allocated once and reused, which works because places are searched one after another.
    // Excerpts go into a string of their own and so leave the chunk being searched untouched.
    std::string buffer = std::string(kChunk, '\0');

    // Reports a problem and remembers it without stopping the run. The flag is not cleared again,
    // so one unreadable stream decides the exit status even if later ones match.
    void Trouble(const std::string& subject, const std::string& message) {
        ReportFailure(subject, message);
        trouble = true;
    }
};

// Reads the stream from its start to its end through the searcher.
void SearchStream(Search& search, IStream* stream, const ElementPath& path) {
    const std::string place = FormatPath(path);
    STATSTG stat{};
    // The size is needed as the end of the place, where Print cuts off the context.
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return search.Trouble(Subject(search.file, path), HResultMessage(hr));
    std::uint64_t position = 0;
    // An excerpt is read apart from the sequential reading, which then goes
    // on where it was.
    const ReadExcerpt read = [&](std::uint64_t offset, std::size_t length, std::string* bytes) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        bytes->resize(length);
        ULONG got = 0;
        HRESULT step = stream->Seek(at, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(step)) step = stream->Read(bytes->data(), static_cast<ULONG>(length), &got);
        // Shrinks the string to what was actually read, so Print shows no filler bytes.
        bytes->resize(got);
        // position is already the end of the chunk being searched. For a hit at 100 in a first
        // full chunk, the excerpt moves the stream to near 100, and this seek returns it to
        // 1048576, where the next Read belongs.
        at.QuadPart = static_cast<LONGLONG>(position);
        if (SUCCEEDED(step)) step = stream->Seek(at, STREAM_SEEK_SET, nullptr);
        // After a failed step the stream may stand anywhere, but false ends the search of this
        // stream, so no sequential read follows.
        return SUCCEEDED(step);
    };
    const OnHit on_hit = [&](const Hit& hit) { return search.printer->Print(place, hit, 0, stat.cbSize.QuadPart, read); };
    bool going = true;
    for (;;) {
        ULONG got = 0;
        hr = stream->Read(search.buffer.data(), static_cast<ULONG>(search.buffer.size()), &got);
        if (FAILED(hr) || got == 0) break;
        // Has to be advanced before Feed, because the callback may read an excerpt and then seek
        // back to position.
        position += got;
        going = search.searcher->Feed(std::string_view(search.buffer.data(), got), on_hit);
        if (!going) break;
    }
    // A failed read drops what the searcher still holds, so that no match can join this stream's
    // bytes to the next one's.
    if (FAILED(hr)) {
        search.searcher->Reset();
        return search.Trouble(Subject(search.file, path),
                              HResultMessage(hr) + " (read as far as offset " + std::to_string(position) + ")");
    }
    // Matches still pending at the end of the stream are reported only here. An empty stream comes
    // this way too, without a Feed.
    if (going) going = search.searcher->Finish(on_hit);
    if (!going) {
        search.searcher->Reset();
        search.Trouble(Subject(search.file, path), "its bytes around a match cannot be read");
    }
}

// Every stream at and below the storage at `path`, in the file's order.
void SearchStorage(Search& search, IStorage* storage, ElementPath* path) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) return search.Trouble(Subject(search.file, *path), HResultMessage(hr));
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        // Gives up on this storage alone: the caller goes on with the next sibling.
        if (FAILED(hr)) return search.Trouble(Subject(search.file, *path), HResultMessage(hr));
        if (hr != S_OK || fetched != 1) return;
        // The name is copied into the path before FreeName releases it; stat.type and
        // stat.reserved are still used below.
        path->push_back(NameOf(stat));
        FreeName(&stat);
        // Opened by directory entry, so that twins and names holding a NUL
        // are each reached.
        if (stat.type == STGTY_STORAGE) {
            ComPtr<IStorage> child;
            hr = StgOpenEntry(storage, stat.reserved, ChildMode(Access::kRead), IID_IStorage,
                              reinterpret_cast<void**>(child.Out()));
            if (SUCCEEDED(hr)) SearchStorage(search, child.get(), path);
        } else if (stat.type == STGTY_STREAM) {
            ComPtr<IStream> stream;
            hr = StgOpenEntry(storage, stat.reserved, ChildMode(Access::kRead), IID_IStream,
                              reinterpret_cast<void**>(stream.Out()));
            if (SUCCEEDED(hr)) SearchStream(search, stream.get(), *path);
        }
        // hr holds only the result of opening the child here, since the searches below it report
        // their own trouble. For an element of another type it is still the S_OK from Next, so
        // such an element is passed over silently.
        if (FAILED(hr)) search.Trouble(Subject(search.file, *path), HResultMessage(hr));
        path->pop_back();
    }
}

// A stretch of the file that no stream holds.
struct Region {
    std::string place;  // "[free]", "[slack /Path]" ...
    // Counted from the start of the file, not of the stream or sector it belongs to.
    std::uint64_t offset;
    std::uint64_t bytes;
};

// Collects the stretches from three lists of the analysis: slack behind entries, runs of sectors,
// and runs of mini sectors. Runs whose owner is none of those tested are left out.
std::vector<Region> UnheldRegions(const storage::Analysis& analysis) {
    std::vector<Region> regions;
    const std::vector<std::string> paths = EntryPaths(analysis);
    for (const storage::EntryReport& entry : analysis.entries) {
        // Slack counts only for entries the tree reaches, and only when it has a place in the file
        // and at least one byte.
        if (!entry.reached || entry.slack_offset == storage::kNoOffset || entry.slack_bytes == 0) continue;
        regions.push_back({"[slack " + paths[entry.index] + "]", entry.slack_offset, entry.slack_bytes});
    }
    for (const storage::SectorRun& run : analysis.sector_runs) {
        if (run.owner == storage::SectorOwner::kFree || run.owner == storage::SectorOwner::kUnreachable)
            regions.push_back({std::string("[") + storage::SectorOwnerName(run.owner) + "]", run.offset, run.bytes});
        else if (run.owner == storage::SectorOwner::kPastEnd)
            regions.push_back({"[appended]", run.offset, run.bytes});
    }
    for (const storage::MiniRun& run : analysis.mini_runs) {
        // The test against file_size also protects the subtraction below, which would wrap for a
        // run starting past the end.
        if (run.owner == storage::MiniOwner::kStream || run.offset == storage::kNoOffset ||
            run.offset >= analysis.file_size)
            continue;
        // Mini sectors count 64 bytes each, cut off at the file's end: 3 of them at offset 1000
        // make 192 bytes, but only 100 in a file of 1100.
        const std::uint64_t bytes = std::min(run.count * 64, analysis.file_size - run.offset);
        regions.push_back({std::string("[mini ") + storage::MiniOwnerName(run.owner) + "]", run.offset, bytes});
    }
    // The three lists were appended one after another; sorting makes the report follow the file's
    // offsets.
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.offset < b.offset; });
    return regions;
}

// With --all: the file's slack, free, unreachable and appended bytes, each
// stretch searched on its own, offsets in the file.
void SearchUnheld(Search& search, storage::FileSystem& fs, const std::string& path) {
    storage::AnalysisOptions options;
    options.entries = true;
    options.runs = true;
    const storage::Analysis analysis = storage::AnalyzeCompoundFile(fs, path, options);
    // Without a decoded header there are no regions to trust, so the first finding, if there is
    // one, serves as the message.
    if (!analysis.header_decoded)
        return search.Trouble(search.file, analysis.findings.empty() ? "cannot be read" : analysis.findings[0].message);
    // The regions are read from the raw file, opened here apart from the tree that RunGrep still
    // holds.
    std::unique_ptr<storage::File> bytes;
    if (const int err = fs.Open(path, storage::OpenMode::kRead, storage::LockMode::kNone, &bytes); err != 0)
        return search.Trouble(search.file, std::strerror(err));
    for (const Region& region : UnheldRegions(analysis)) {
        const std::string subject = search.file + ": " + region.place;
        // ReadAt takes its offset with each call, so unlike the excerpt in SearchStream this one
        // has no position to restore.
        const ReadExcerpt read = [&](std::uint64_t offset, std::size_t length, std::string* out) {
            out->resize(length);
            std::size_t got = 0;
            const int err = bytes->ReadAt(offset, out->data(), length, &got);
            out->resize(got);
            return err == 0;
        };
        const OnHit on_hit = [&](const Hit& hit) {
            Hit in_file = hit;
            // The searcher counts from the region's start: a hit at 20 in a region at 4096 is
            // printed as 4116. The bounds passed to Print are file offsets as well, so the context
            // does not run into a neighbouring region.
            in_file.offset += region.offset;
            return search.printer->Print(region.place, in_file, region.offset, region.offset + region.bytes, read);
        };
        bool going = true;
        for (std::uint64_t done = 0; done < region.bytes && going;) {
            // A region of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB. A shorter read is fine too,
            // as done advances by what was really got.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, region.bytes - done));
            std::size_t got = 0;
            const int err = bytes->ReadAt(region.offset + done, search.buffer.data(), want, &got);
            // No bytes before the region's end is trouble as well; without this test done would
            // stand still and the loop would not end. The break leaves only this region, and the
            // next one is still searched.
            if (err != 0 || got == 0) {
                search.searcher->Reset();
                search.Trouble(subject, err != 0 ? std::strerror(err) : "the file ends before it");
                break;
            }
            done += got;
            going = search.searcher->Feed(std::string_view(search.buffer.data(), got), on_hit);
            // Finish runs in the same pass that completes the region, so the check below covers a
            // refusal from either call.
            if (done == region.bytes && going) going = search.searcher->Finish(on_hit);
            if (!going) {
                search.searcher->Reset();
                search.Trouble(subject, "its bytes around a match cannot be read");
            }
        }
    }
}

// Accepts one to five decimal digits with a value up to kMaxContext. The length limit keeps stoull
// from overflowing: "99999" converts and then fails the comparison, "000016" is refused by length.
// *context may be changed even when the result is false.
bool ParseContext(const std::string& text, std::uint64_t* context) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *context = std::stoull(text);
    return *context <= kMaxContext;
}

// Builds what the command line asks to search for; a usage error otherwise.
int MakeSearcher(const CommandLine& line, std::unique_ptr<Searcher>* searcher) {
    const CommandSyntax& syntax = kGrepCommand.syntax;
    const std::string& pattern = line.positional[1];
    std::string encoding_name;
    const std::string* encoding = line.Value("encoding");
    if (encoding != nullptr) {
        // Upper case makes the comparisons below ignore case, so "utf-16le" matches "UTF-16LE".
        // encoding then points at this local copy, while the error message fetches the text as
        // typed.
        for (const char c : *encoding) encoding_name.push_back(AsciiUpper(c));
        encoding = &encoding_name;
    }
    // Conflicting options are refused before PATTERN is looked at, so what is wrong with the
    // pattern itself is reported only for a valid combination.
    if (line.Has('x') && line.Has('E')) return ReportUsage(syntax, "-x and -E exclude each other");
    if (encoding != nullptr && (line.Has('x') || line.Has('E')))
        return ReportUsage(syntax, "--encoding goes with a text PATTERN, not with -x or -E");
    std::string error;
    if (line.Has('x')) {
        std::string bytes;
        if (!formats::ParseHexPattern(pattern, &bytes, &error)) return ReportUsage(syntax, pattern + ": " + error);
        *searcher = std::make_unique<FixedSearcher>(std::vector<std::string>{bytes}, std::vector<const char*>{nullptr});
        return kExitSuccess;
    }
    std::u16string text;
    if (!Utf8ToUtf16(pattern, InvalidUtf::kReject, &text)) return ReportUsage(syntax, "PATTERN is not valid UTF-8");
    if (line.Has('E')) {
        // The expression's characters as the bytes they are in Windows-1252.
        std::string latin;
        // Each character becomes exactly one byte, because the expression runs over bytes: "é"
        // (U+00E9) becomes E9 and "€" (U+20AC) becomes 80.
        for (const char16_t unit : text) {
            char c = 0;
            if (!WideCharToAnsi(unit, &c))
                return ReportUsage(syntax, "PATTERN: an expression holds only characters of Windows-1252");
            latin.push_back(c);
        }
        std::unique_ptr<RegexSearch> regex;
        if (!RegexSearch::Compile(latin, &regex, &error))
            return ReportUsage(syntax, "PATTERN: not a regular expression: " + error);
        *searcher = std::make_unique<RegexSearcher>(std::move(regex));
        return kExitSuccess;
    }
    // Without --encoding both forms are searched. both stands first in the two tests below so that
    // a null encoding is not dereferenced.
    const bool both = encoding == nullptr;
    const bool ansi = both || *encoding == "1252" || *encoding == "WINDOWS-1252";
    const bool wide = both || *encoding == "UTF-16LE" || *encoding == "UTF16LE";
    if (!ansi && !wide) return ReportUsage(syntax, "--encoding is 1252 or utf-16le, not \"" + *line.Value("encoding") + "\"");
    if (text.empty()) return ReportUsage(syntax, "PATTERN is empty");
    std::vector<std::string> patterns;
    std::vector<const char*> names;
    std::string bytes;
    // Text that Windows-1252 lacks is an error only when that encoding was asked for by name;
    // otherwise the search goes on with UTF-16LE alone. A pattern and its name are pushed together
    // to keep the two lists parallel.
    if (ansi && formats::EncodeSearchText(text, formats::TextEncoding::kWindows1252, &bytes)) {
        patterns.push_back(bytes);
        names.push_back("Windows-1252");
    } else if (ansi && !both) {
        return ReportUsage(syntax, "PATTERN has characters Windows-1252 lacks");
    }
    if (wide && formats::EncodeSearchText(text, formats::TextEncoding::kUtf16Le, &bytes)) {
        patterns.push_back(bytes);
        names.push_back("UTF-16LE");
    }
    *searcher = std::make_unique<FixedSearcher>(std::move(patterns), std::move(names));
    return kExitSuccess;
}

// Checks the options and builds the searcher before opening the file, so wrong usage is reported
// without touching it. The streams come first and the unheld bytes after them, through the same
// searcher and printer, so hits from both count together.
int RunGrep(const CommandLine& line) {
    const std::string& file = line.positional[0];
    std::uint64_t context = 0;
    if (const std::string* text = line.Value("C"); text != nullptr && !ParseContext(*text, &context))
        return ReportUsage(kGrepCommand.syntax, "-C takes a count of bytes from 0 to " + std::to_string(kMaxContext));
    std::unique_ptr<Searcher> searcher;
    if (const int status = MakeSearcher(line, &searcher); status != kExitSuccess) return status;

    std::unique_ptr<StorageTree> tree;
    // The status from OpenTree is replaced, since here 1 has to mean "nothing matched" and not a
    // failure.
    if (OpenTree(file, Access::kRead, &tree) != kExitSuccess) return kExitTrouble;
    Printer printer(context);
    Search search{file, searcher.get(), &printer};
    ElementPath path;
    SearchStorage(search, tree->Root(), &path);
    if (line.Has("all")) {
        storage::FileSystem* fs = nullptr;
        std::string where, error;
        // InputFile supplies the file system and the path to read from; when it cannot, the
        // matches already printed stay and only this part is reported as trouble.
        if (InputFile(file, &fs, &where, &error))
            SearchUnheld(search, *fs, where);
        else
            search.Trouble(InputName(file), error);
    }
    // Trouble outranks matches: a run that printed hits but could not read one stream still ends
    // with 2.
    if (search.trouble) return kExitTrouble;
    return printer.hits() > 0 ? kExitSuccess : kExitFailure;
}

}  // namespace

// MakeSearcher and RunGrep take the syntax for their usage errors from this object.
const Command kGrepCommand{
    {"grep", "[-x] [-E] [[--encoding] ENC] [[-C] N] [--all] FILE PATTERN",
     "Searches every stream of FILE for PATTERN and prints PATH:OFFSET for\n"
     "each match (OFFSET in bytes from the stream's start, in decimal), in the\n"
     "file's order. PATTERN is text, searched as it is stored in Windows-1252\n"
     "and in UTF-16LE (text with characters Windows-1252 lacks: in UTF-16LE\n"
     "only); matching is exact and case-sensitive, and matches may overlap.\n"
     "  --encoding ENC  (or --encoding=ENC) only one of the two: 1252 or\n"
     "      utf-16le\n"
     "  -x  PATTERN is bytes in hexadecimal: \"4D5A\" or \"4d 5a 90\"\n"
     "  -E  PATTERN is a regular expression (RE2 syntax, matched in time linear\n"
     "      in the bytes) over the stream's bytes, each byte one character: its\n"
     "      text stands for the Windows-1252 bytes, \\xHH for any byte, \".\"\n"
     "      matches every byte, (?i) ignores the case of ASCII and Latin-1\n"
     "      letters. Matches do not overlap, a match of no bytes is not\n"
     "      reported, and a match is followed for at most 64 KiB.\n"
     "  -C N  prints the N bytes (up to 4096) before and after each match as\n"
     "      hex lines with their offsets and the printable ASCII characters\n"
     "      (any other byte as \".\"), then \"--\"; a text match names its encoding\n"
     "  --all  also searches the bytes no stream holds, each stretch on its\n"
     "      own, offsets in the file: \"[slack /PATH]\" (past a stream's end in\n"
     "      its last sector), \"[free]\", \"[unreachable]\", \"[mini free]\",\n"
     "      \"[mini unreachable]\", \"[mini beyond]\" and \"[appended]\"\n"
     "Exit status: 0 when something matched, 1 when nothing did, 2 for wrong\n"
     "usage or trouble (a file or stream that cannot be read: the other\n"
     "streams are still searched).\n",
     "xEC", 2, 2, "encoding all", "C", "encoding"},
    RunGrep};
