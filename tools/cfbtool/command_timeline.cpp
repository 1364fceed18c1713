// timeline: every time a file holds, in order, with what looks wrong about
// each.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/propset/property_edit.h"
#include "platform/propset/property_set.h"
#include "platform/propset/value_text.h"
#include "platform/storage/analysis.h"
#include "platform/text/date_time.h"
#include "platform/text/messages.h"
#include "platform/text/terminal_text.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/json_output.h"
#include "tools/cfbtool/standard_input.h"

namespace {

// 1980-01-01T00:00:00Z in FILETIME ticks: no compound file was written
// before it, so an earlier time was set by hand or is damage.
constexpr std::uint64_t kTicks1980 = 119'600'064'000'000'000ull;
// The Unix epoch in FILETIME ticks, which are units of 100 nanoseconds counted from 1601.
constexpr std::uint64_t kTicksAtUnixEpoch = 116'444'736'000'000'000ull;

// A microsecond is 10 ticks, so one second after the Unix epoch is 1,000,000 microseconds and
// gives kTicksAtUnixEpoch + 10,000,000. This assumes a clock set to 1970 or later, as the count is
// cast to unsigned.
std::uint64_t NowTicks() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return kTicksAtUnixEpoch + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10;
}

// One time found in the file. Events are built by listing the fields in order, so a change of that
// order must be carried into AddElementTimes and AddValueTimes.
struct Event {
    std::uint64_t ticks;
    const char* kind;      // "created", "modified", "property"
    std::string subject;   // the element's path, escaped
    std::u16string property;  // the property's name, for kind "property"
    // Stays kNoEntry for property times, which the JSON output shows as null.
    std::uint32_t entry = storage::kNoEntry;
    bool deleted = false;  // the remains of a deleted element
    // Holds bare pointers, so only string literals or other text that outlives the event may be
    // added.
    std::vector<const char*> anomalies;
};

// Goes through the property value formatter, so that element times and property times read alike.
std::string TimeText(std::uint64_t ticks) {
    propset::Value value;
    value.type = VT_FILETIME;
    value.integer = static_cast<std::int64_t>(ticks);
    return propset::FormatValue(value, false);
}

// Adds up to two events per directory entry, working on the raw analysis and not on an opened
// tree. The root's missing creation time becomes a note and not an anomaly.
void AddElementTimes(const storage::Analysis& analysis, std::vector<Event>* events, std::vector<std::string>* notes) {
    const std::vector<std::string> paths = EntryPaths(analysis);
    for (const storage::EntryReport& entry : analysis.entries) {
        const bool in_use = entry.type == 1 || entry.type == 2 || entry.type == 5;
        // An entry in use must also be reached from the root, except for the root itself (type 5,
        // as the note below shows). An entry that fails this is still taken if it is marked as
        // remains.
        if (!(in_use && (entry.reached || entry.type == 5)) && !entry.remains) continue;
        // EntryPaths has no path for what is not reached, so a deleted element is shown by its
        // bare name.
        const std::string subject = in_use ? paths[entry.index] : EscapeName(entry.name);
        if (entry.type == 5 && entry.created == 0)
            notes->push_back("the root storage has no creation time, as writers leave it");
        // Both times must be set for the comparison to mean something: created 200 with modified
        // 100 is backwards, created 200 with modified 0 is not, nor are equal times. The flag then
        // goes on both events of the entry.
        const bool backwards = entry.created != 0 && entry.modified != 0 && entry.created > entry.modified;
        for (const auto& [ticks, kind] : {std::pair{entry.created, "created"}, std::pair{entry.modified, "modified"}}) {
            if (ticks == 0) continue;
            Event event{ticks, kind, subject, {}, entry.index, !in_use, {}};
            if (backwards) event.anomalies.push_back("created after modified");
            events->push_back(std::move(event));
        }
    }
}

// Every FILETIME (and VT_DATE) a value holds, items of vectors too.
void AddValueTimes(const propset::Value& value, const std::string& subject, const std::u16string& name,
                   std::vector<Event>* events) {
    // Each item carries its own type, so the same function serves vectors and single values,
    // including a vector of mixed values.
    if ((value.type & VT_VECTOR) != 0) {
        for (const propset::Value& item : value.items) AddValueTimes(item, subject, name, events);
        return;
    }
    std::uint64_t ticks = 0;
    if (value.type == VT_FILETIME) {
        ticks = static_cast<std::uint64_t>(value.integer);
    } else if (value.type == VT_DATE) {
        // A date is turned into ticks so that it can be sorted and checked together with the
        // FILETIME values.
        ticks = FileTimeToTicks(DateToFileTime(value.real));
    } else {
        return;
    }
    if (ticks != 0) events->push_back({ticks, "property", subject, name, storage::kNoEntry, false, {}});
}

// Walks the opened tree and adds the times of its property sets to events, which belongs to the
// caller. A failure is reported at once, sets trouble and does not end the walk; trouble is not
// cleared again, and RunTimeline turns it into the exit status.
struct PropertyWalk {
    std::string file;
    std::vector<Event>* events;
    bool trouble = false;

    void Stream(IStream* stream, const ElementPath& path) {
        std::string bytes, problem;
        const HRESULT hr = ReadPropertyStream(stream, &bytes, &problem);
        // S_FALSE comes with an explanation in problem, while a failure code has only its general
        // message. Either way this one stream is skipped.
        if (hr != S_OK) {
            ReportFailure(Subject(file, path), hr == S_FALSE ? problem : HResultMessage(hr));
            trouble = true;
            return;
        }
        propset::PropertySet set;
        // A name can look like that of a property set when the content is none; this is passed
        // over in silence and is not trouble. After other results the sections that were decoded
        // are used.
        if (propset::DecodePropertySet(bytes, &set) == propset::DecodeResult::kNotAPropertySet) return;
        const std::string subject = FormatPath(path);
        for (std::size_t s = 0; s < set.sections.size(); ++s) {
            for (const propset::Property& property : set.sections[s].properties) {
                // A duration is stored as a FILETIME but is no point in time. One hour is
                // 36,000,000,000 ticks, which would show up as a date in 1601 and be flagged as
                // before 1980.
                if (propset::IsDurationProperty(set, s, property.id)) continue;
                AddValueTimes(property.value, subject, propset::DisplayName(set, s, property.id), events);
            }
        }
    }

    // The path is shared by the whole recursion: each element is pushed before its work and popped
    // after it, so on return it is what it was on entry. No return may be added between the two.
    void Storage(IStorage* storage, ElementPath* path) {
        ComPtr<IEnumSTATSTG> entries;
        HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
        while (SUCCEEDED(hr)) {
            STATSTG stat{};
            ULONG fetched = 0;
            hr = entries->Next(1, &stat, &fetched);
            // Next gives S_FALSE at the end of the list, which SUCCEEDED would let through, so the
            // loop has to stop on everything but S_OK.
            if (hr != S_OK || fetched != 1) break;
            path->push_back(NameOf(stat));
            // The enumerator allocates each name, so it is freed once the path has its own copy.
            FreeName(&stat);
            // Property set streams have names that begin with the character 5. The test for an
            // empty name comes first because the first character is looked at.
            const bool property_stream = !path->back().empty() && path->back()[0] == u'\005';
            if (stat.type == STGTY_STORAGE) {
                ComPtr<IStorage> child;
                hr = StgOpenEntry(storage, stat.reserved, ChildMode(Access::kRead), IID_IStorage,
                                  reinterpret_cast<void**>(child.Out()));
                if (SUCCEEDED(hr)) Storage(child.get(), path);
            } else if (stat.type == STGTY_STREAM && property_stream) {
                ComPtr<IStream> stream;
                hr = StgOpenEntry(storage, stat.reserved, ChildMode(Access::kRead), IID_IStream,
                                  reinterpret_cast<void**>(stream.Out()));
                if (SUCCEEDED(hr)) Stream(stream.get(), *path);
            }
            if (FAILED(hr)) {
                ReportFailure(Subject(file, *path), hr);
                trouble = true;
                // Without this reset the loop condition would end the enumeration at the first bad
                // child, and its later siblings would go missing.
                hr = S_OK;
            }
            path->pop_back();
        }
        // Only a failure of this storage's own enumeration gets here, as those of children were
        // reset above. The path names this storage again by now.
        if (FAILED(hr)) {
            ReportFailure(Subject(file, *path), hr);
            trouble = true;
        }
    }
};

// Marks the events against the clock and sorts them. It must run after both sources have added
// theirs, or late events would be neither flagged nor in order.
void Flag(std::vector<Event>* events) {
    // Read once, so that all events are measured against the same moment.
    const std::uint64_t now = NowTicks();
    for (Event& event : *events) {
        if (event.ticks > now) event.anomalies.push_back("in the future");
        if (event.ticks < kTicks1980) event.anomalies.push_back("before 1980");
    }
    // A stable sort keeps events with equal times in the order they were added: an element's
    // creation before its modification, and element times before property times.
    std::stable_sort(events->begin(), events->end(),
                     [](const Event& a, const Event& b) { return a.ticks < b.ticks; });
}

// Writes the notes first, then one line per event. An event with several anomalies gets a "!" for
// each, as in "TIME  created  /A  ! created after modified  ! in the future".
void PrintText(const std::vector<Event>& events, const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& note : notes) out += "information: " + note + "\n";
    for (const Event& event : events) {
        out += TimeText(event.ticks) + "  " + event.kind + "  " + event.subject;
        if (!event.property.empty()) out += " " + TerminalText(event.property, TextLayout::kOneLine);
        if (event.deleted) out += " (deleted entry " + std::to_string(event.entry) + ")";
        for (const char* anomaly : event.anomalies) out += std::string("  ! ") + anomaly;
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void PrintJson(const std::string& file, const std::vector<Event>& events, const std::vector<std::string>& notes) {
    std::string out = "{\"file\": ";
    AppendJsonText(file, &out);
    out += ", \"information\": [";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) out += ", ";
        AppendJsonText(notes[i], &out);
    }
    out += "], \"events\": [";
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        out += i == 0 ? "\n  {\"time\": " : ",\n  {\"time\": ";
        AppendJsonText(TimeText(event.ticks), &out);
        // The kind is put between quotes without escaping, which holds only while kinds are plain
        // literals.
        out += ", \"ticks\": " + std::to_string(event.ticks) + ", \"kind\": \"" + event.kind + "\", \"path\": ";
        AppendJsonText(event.subject, &out);
        out += ", \"property\": ";
        // The kind is a char pointer, so one side is made a std::string to compare the text and
        // not the addresses.
        if (event.kind == std::string("property"))
            AppendJsonName(event.property, &out);
        else
            out += "null";
        out += ", \"entry\": ";
        out += event.entry == storage::kNoEntry ? "null" : std::to_string(event.entry);
        out += ", \"deleted\": ";
        out += event.deleted ? "true" : "false";
        out += ", \"anomalies\": [";
        for (std::size_t a = 0; a < event.anomalies.size(); ++a) {
            if (a > 0) out += ", ";
            AppendJsonText(event.anomalies[a], &out);
        }
        out += "]}";
    }
    // With no events the array closes on the same line, giving "events": []}.
    out += events.empty() ? "]}\n" : "\n]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Reads the file twice: the raw directory analysis gives the element times, then the opened tree
// gives the property times. If only the second fails, the first is still printed and the exit
// status tells of the trouble.
int RunTimeline(const CommandLine& line) {
    const std::string& file = line.positional[0];
    storage::FileSystem* fs = nullptr;
    std::string path, error;
    if (!InputFile(file, &fs, &path, &error)) return ReportFailure(InputName(file), error);
    // Lives to the end of the function, so the shared lock covers both the analysis and the
    // opening of the tree.
    std::unique_ptr<storage::File> hold;
    if (fs == &storage::DefaultFileSystem()) {
        if (const int status = HoldForReading(file, path, &hold); status != kExitSuccess) return status;
    }
    // The element times come from the directory as stored, so that a file
    // the engine refuses still shows them, deleted elements' remains too.
    storage::AnalysisOptions options;
    // AddElementTimes works on the list of entries, so the analysis is asked for it.
    options.entries = true;
    const storage::Analysis analysis = storage::AnalyzeCompoundFile(*fs, path, options);
    if (!analysis.header_decoded)
        return ReportFailure(file, analysis.findings.empty() ? "cannot be read" : analysis.findings[0].message);
    std::vector<Event> events;
    std::vector<std::string> notes;
    AddElementTimes(analysis, &events, &notes);
    PropertyWalk walk{file, &events};
    std::unique_ptr<StorageTree> tree;
    // OpenTree has already reported why it failed; the note tells readers of the output that
    // property times are absent.
    if (OpenTree(file, Access::kRead, &tree) == kExitSuccess) {
        ElementPath root;
        walk.Storage(tree->Root(), &root);
    } else {
        notes.push_back("the property sets cannot be read: the file does not open");
        walk.trouble = true;
    }
    Flag(&events);
    if (line.Has("json"))
        PrintJson(file, events, notes);
    else
        PrintText(events, notes);
    return walk.trouble ? kExitFailure : kExitSuccess;
}

}  // namespace

const Command kTimelineCommand{
    {"timeline", "[--json] FILE",
     "Prints every time FILE holds, oldest first: the creation and modification\n"
     "times of its storages and streams (and of the remains of deleted\n"
     "elements, marked \"deleted entry N\"), and the times of its property sets\n"
     "(each FILETIME or date property but the editing-time duration), as\n"
     "TIME  KIND  PATH [PROPERTY], KIND being created, modified or property,\n"
     "TIME in UTC. A zero time is no time and is left out; a root storage\n"
     "without a creation time, which is how writers leave it, is noted as\n"
     "information. What looks wrong is flagged after \"!\": \"created after\n"
     "modified\", \"in the future\", \"before 1980\". Names and property text\n"
     "have control characters escaped.\n"
     "  --json  one JSON document: {\"file\", \"information\": [...], \"events\":\n"
     "      [{\"time\", \"ticks\" (FILETIME), \"kind\", \"path\", \"property\",\n"
     "      \"entry\", \"deleted\", \"anomalies\": [...]}]}\n"
     "A file the engine refuses as damaged still shows its element times, as\n"
     "its directory holds them. A property stream that cannot be read, or a\n"
     "file whose property sets cannot be reached, is reported and the rest is\n"
     "still shown; the exit status is then 1.\n",
     "", 1, 1, "json"},
    RunTimeline};
