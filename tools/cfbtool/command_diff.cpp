// diff: what differs between two compound files, element by element.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/formats/tree_compare.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/entry_format.h"

namespace {

// Builds the record the comparison works on from an element's STATSTG. The name comes as a
// separate argument because the callers have either freed stat's own name or never asked for it,
// so nothing here may read it.
formats::ElementRecord RecordOf(std::u16string name, const STATSTG& stat) {
    return {std::move(name), stat.type,     stat.cbSize.QuadPart, stat.clsid,
            stat.grfStateBits, stat.mtime, stat.ctime};
}

// The comparison's reading of one file, through the engine's interfaces.
class EngineStream : public formats::TreeStream {
public:
    explicit EngineStream(ComPtr<IStream> stream) : stream_(std::move(stream)) {}
    // Passes the engine's result through unchanged, so the comparison sees the same HRESULT and
    // the same short reads that IStream::Read gives.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override { return stream_->Read(buffer, size, read); }

private:
    ComPtr<IStream> stream_;
};

// Lets the comparison walk a storage through TreeStorage alone: Children lists the records, and a
// record's name is then handed back to OpenStorage or OpenStream to reach that child. Each opened
// child gets a wrapper of its own, which holds its interface for as long as the wrapper lives.
class EngineStorage : public formats::TreeStorage {
public:
    explicit EngineStorage(ComPtr<IStorage> storage) : storage_(std::move(storage)) {}

    // Appends the children in the enumerator's order. After a failure partway the records already
    // appended stay in the vector, so only a success means the list is complete.
    HRESULT Children(std::vector<formats::ElementRecord>* children) override {
        ComPtr<IEnumSTATSTG> entries;
        HRESULT hr = storage_->EnumElements(0, nullptr, 0, entries.Out());
        if (FAILED(hr)) return hr;
        for (;;) {
            STATSTG stat{};
            ULONG fetched = 0;
            hr = entries->Next(1, &stat, &fetched);
            if (FAILED(hr)) return hr;
            // Next answers S_FALSE once no element is left, which FAILED does not catch; the
            // comparison with S_OK is what ends the loop, at once for an empty storage.
            if (hr != S_OK || fetched != 1) return S_OK;
            // NameOf has to read the name before FreeName releases it; the other fields of stat
            // remain usable for RecordOf.
            std::u16string name = NameOf(stat);
            FreeName(&stat);
            children->push_back(RecordOf(std::move(name), stat));
        }
    }
    // Sets *out only on success; after a failure the caller's pointer is as it was. OpenStream
    // keeps the same rule.
    HRESULT OpenStorage(const formats::ElementRecord& child, std::unique_ptr<formats::TreeStorage>* out) override {
        ComPtr<IStorage> storage;
        const HRESULT hr =
            storage_->OpenStorage(child.name.c_str(), nullptr, ChildMode(Access::kRead), nullptr, 0, storage.Out());
        if (SUCCEEDED(hr)) *out = std::make_unique<EngineStorage>(std::move(storage));
        return hr;
    }
    HRESULT OpenStream(const formats::ElementRecord& child, std::unique_ptr<formats::TreeStream>* out) override {
        ComPtr<IStream> stream;
        const HRESULT hr = storage_->OpenStream(child.name.c_str(), nullptr, ChildMode(Access::kRead), 0, stream.Out());
        if (SUCCEEDED(hr)) *out = std::make_unique<EngineStream>(std::move(stream));
        return hr;
    }

private:
    ComPtr<IStorage> storage_;
};

// Gives a path as the report shows it, with a trailing slash for a storage. The root, whose path
// is empty, is excepted because its text is already "/" and would become "//".
std::string Written(const ElementPath& path, DWORD type) {
    std::string text = FormatPath(path);
    if (type == STGTY_STORAGE && !path.empty()) text += '/';
    return text;
}

// Appends one changed time to the list in *out. An empty *out means this is the first item and
// needs no ", ", so the caller has to pass the same string it collects the other fields in.
void AddTimeDifference(const char* field, const FILETIME& a, const FILETIME& b, std::string* out) {
    *out += out->empty() ? "" : ", ";
    *out += field;
    *out += ' ';
    AppendExactTime(a, out);
    *out += " -> ";
    AppendExactTime(b, out);
}

// One line of the report.
std::string Line(const formats::Difference& difference) {
    using formats::DifferenceKind;
    const ElementPath path(difference.path.begin(), difference.path.end());
    if (difference.kind == DifferenceKind::kOnlyInA) return "only in A: " + Written(path, difference.a.type);
    if (difference.kind == DifferenceKind::kOnlyInB) return "only in B: " + Written(path, difference.b.type);
    const formats::ElementRecord& a = difference.a;
    const formats::ElementRecord& b = difference.b;
    const unsigned fields = difference.fields;
    // A change of type ends the line here, and other flags in the mask are not shown. FormatPath
    // replaces Written because a path that is a storage on one side only has no single right
    // ending.
    if (fields & formats::kTypeField)
        return "differs: " + FormatPath(path) + ": type " + TypeText(a.type) + " -> " + TypeText(b.type);
    // Items gather in a fixed order, each putting ", " before itself only when something precedes
    // it. Sizes 10 and 12 alone give "size 10 -> 12"; after a change of name the same item becomes
    // ", size 10 -> 12".
    std::string out;
    if (fields & formats::kNameField) out = "name " + EscapeName(a.name) + " -> " + EscapeName(b.name);
    if (fields & formats::kSizeField)
        out += (out.empty() ? "size " : ", size ") + std::to_string(a.size) + " -> " + std::to_string(b.size);
    if (fields & formats::kClassField) {
        out += out.empty() ? "class " : ", class ";
        AppendClsid(a.clsid, &out);
        out += " -> ";
        AppendClsid(b.clsid, &out);
    }
    if (fields & formats::kStateBitsField) {
        out += out.empty() ? "state bits " : ", state bits ";
        AppendStateBits(a.state_bits, &out);
        out += " -> ";
        AppendStateBits(b.state_bits, &out);
    }
    if (fields & formats::kModifiedField) AddTimeDifference("modified", a.modified, b.modified, &out);
    if (fields & formats::kCreatedField) AddTimeDifference("created", a.created, b.created, &out);
    if (fields & formats::kContentField) out += out.empty() ? "content" : ", content";
    // A type difference has already returned above, so a's type decides the trailing slash for
    // both sides.
    return "differs: " + Written(path, a.type) + ": " + out;
}

// Prints the differences of the two files; kExitSuccess (with *differs
// set) or the failure's status.
int Compare(const std::string& file_a, const std::string& file_b, bool ignore_times, bool* differs) {
    // Declared ahead of the comparison, so that they are destroyed after it and its wrappers do
    // not outlast the trees they read from.
    std::unique_ptr<StorageTree> tree_a;
    std::unique_ptr<StorageTree> tree_b;
    if (const int status = OpenTree(file_a, Access::kRead, &tree_a); status != kExitSuccess) return status;
    if (const int status = OpenTree(file_b, Access::kRead, &tree_b); status != kExitSuccess) return status;
    STATSTG root_a{};
    STATSTG root_b{};
    // STATFLAG_NONAME leaves the name unallocated, so there is nothing to free. Both roots get an
    // empty name in their records and so cannot differ by name.
    HRESULT hr = tree_a->Root()->Stat(&root_a, STATFLAG_NONAME);
    if (FAILED(hr)) return ReportFailure(file_a, hr);
    hr = tree_b->Root()->Stat(&root_b, STATFLAG_NONAME);
    if (FAILED(hr)) return ReportFailure(file_b, hr);
    formats::TreeComparison comparison(RecordOf({}, root_a), std::make_unique<EngineStorage>(ComPtr<IStorage>::Share(tree_a->Root())),
                                       RecordOf({}, root_b), std::make_unique<EngineStorage>(ComPtr<IStorage>::Share(tree_b->Root())),
                                       ignore_times);
    std::vector<formats::Difference> found;
    for (;;) {
        // What a step found is printed before its state is looked at, so differences from the last
        // step, or from a failing one, still reach the output.
        const formats::TreeComparison::State state = comparison.Step(&found);
        for (const formats::Difference& difference : found) {
            *differs = true;
            const std::string line = Line(difference) + '\n';
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        // The next step gets the same vector; emptying it here keeps a line from being printed
        // twice.
        found.clear();
        if (state == formats::TreeComparison::State::kDone) return kExitSuccess;
        if (state == formats::TreeComparison::State::kFailed) {
            // A file number of 0 means A, and anything else is taken as B. The failure's path is
            // added so that the message names the element and not just the file.
            const formats::CompareFailure& failure = comparison.failure();
            return ReportFailure(
                Subject(failure.file == 0 ? file_a : file_b, ElementPath(failure.path.begin(), failure.path.end())),
                failure.hr);
        }
    }
}

// Reads both positionals unchecked, so the command line must already hold two. A failure outranks
// differs: when an early element differs and a later one cannot be read, the printed lines stay
// but the status tells of the failure.
int RunDiff(const CommandLine& line) {
    bool differs = false;
    // Like diff: 1 means "they differ", so every failure is 2.
    if (Compare(line.positional[0], line.positional[1], line.Has("ignore-times"), &differs) != kExitSuccess)
        return kExitUsage;
    return differs ? kExitFailure : kExitSuccess;
}

}  // namespace

const Command kDiffCommand{
    {"diff", "[--ignore-times] A B",
     "Compares the compound files A and B element by element and prints one\n"
     "line for each difference, in the files' name order, a storage before\n"
     "what it holds:\n"
     "  only in A: PATH       only in B: PATH       (a storage ends in \"/\";\n"
     "                                               its contents are not listed)\n"
     "  differs: PATH: WHAT   WHAT lists, joined by \", \": type A -> B,\n"
     "      name A -> B (the same name in another case),\n"
     "      size A -> B, content (same size, other bytes), class A -> B,\n"
     "      state bits A -> B, modified A -> B, created A -> B\n"
     "The root (\"/\") compares its class and state bits; its times are the\n"
     "files' own. Streams are compared a chunk at a time, never read whole.\n"
     "  --ignore-times  leave the modification and creation times out\n"
     "Exit status: 0 the same, 1 different, 2 trouble (as diff).\n",
     "", 2, 2, "ignore-times"},
    RunDiff};
