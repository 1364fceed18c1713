/*
 * Lists the children of a storage, or a single stream, as text lines or as one JSON document.
 * RunLs parses the path, opens the tree and writes the JSON head; List finds out whether the path
 * is a storage or a stream; ListStorage and ListChild then call each other to go down the tree,
 * printing each storage before its contents. They share one ElementPath, which grows by a name on
 * the way down and shrinks again on the way up. When something fails, a copy of the path at that
 * point travels back to List for the error message.
 */
#include <cstdio>
#include <string>

#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/entry_format.h"
#include "tools/cfbtool/json_output.h"
#include "tools/cfbtool/readable_names.h"

namespace {

// RunLs fills the first four fields by position, so their order must match the initializer there.
struct ListOptions {
    bool long_form;
    bool recursive;
    bool json;
    bool msi;  // installer names shown decoded
    // Mutable because the options are passed as const references all the way down. RunLs reads it
    // again at the end to choose how the array is closed.
    mutable bool listed_one = false;  // with json: whether an entry went out (the next needs a comma)
};

// One element of the JSON document, `path` being its full path.
void PrintJsonEntry(const STATSTG& stat, const ElementPath& path, const ListOptions& options) {
    static std::string line;
    line.assign(options.listed_one ? ",\n  " : "\n  ");
    options.listed_one = true;
    AppendEntryJson(stat, path, false, &line);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// One line: the name (a full path when recursive: `prefix`, the written
// path of the storage holding it, then "/" and the name), storages marked
// with a trailing "/"; with -l the fields come first.
void PrintEntry(const STATSTG& stat, const PathName& name, const std::string& prefix, const ListOptions& options) {
    // Static so that the buffer is reused from one entry to the next, and so that pad_to can use
    // it without a capture.
    static std::string line;
    line.clear();
    if (options.long_form) {
        // Columns: type (7 wide), size (12, right-aligned), CLSID, state
        // bits, modified and created times (20 wide each), name.
        auto pad_to = [](std::size_t start, std::size_t width) {
            // Text wider than its column is not cut; it just gets the separating space. Six
            // characters in a column of 7 get one space of padding and then the separator.
            if (line.size() - start < width) line.append(width - (line.size() - start), ' ');
            line += ' ';
        };
        line += TypeText(stat.type);
        pad_to(0, 7);
        const std::string size = std::to_string(stat.cbSize.QuadPart);
        // Padding goes before the digits here: 4096 gets 8 spaces in front. A size of more than 12
        // digits pushes the later columns to the right.
        if (size.size() < 12) line.append(12 - size.size(), ' ');
        line += size;
        line += ' ';
        AppendClsid(stat.clsid, &line);
        line += ' ';
        AppendStateBits(stat.grfStateBits, &line);
        line += ' ';
        // Measured anew for each time column, because the columns before it can vary in width.
        std::size_t start = line.size();
        AppendTime(stat.mtime, &line);
        pad_to(start, 20);
        start = line.size();
        AppendTime(stat.ctime, &line);
        pad_to(start, 20);
    }
    // The prefix of the root is empty, so its child A is written "/A"; the children of A get the
    // prefix "/A" and are written "/A/B".
    if (options.recursive) {
        line += prefix;
        line += '/';
    }
    line += FormatShownName(name, options.msi);
    if (stat.type == STGTY_STORAGE) line += '/';
    if (options.long_form) {
        // A well-known class by name, after a tab (names never hold one).
        std::string class_name;
        AppendClassName(stat.clsid, &class_name);
        // The tab takes the place of the first character AppendClassName wrote. The test for an
        // empty name is needed, as substr(1) throws on an empty string.
        if (!class_name.empty()) line += '\t' + class_name.substr(1);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Declared ahead because it and ListChild call each other. On success path comes back as it was
// given; on failure it may still hold the names of deeper levels, and failed holds the path to
// report.
HRESULT ListStorage(IStorage* storage, Access access, ElementPath* path, const std::string& prefix,
                    const ListOptions& options, ElementPath* failed);

// Lists one child of `storage`; `by_entry`: its name is written with its
// entry escape (a twin, or a name holding a NUL).
HRESULT ListChild(IStorage* storage, Access access, STATSTG stat, const std::u16string& name, bool by_entry,
                  ElementPath* path, const std::string& prefix, const ListOptions& options, ElementPath* failed) {
    AddStoredTimes(storage, &stat);
    // The name is searched as a counted string, since a NUL inside it would end a C string early.
    const bool holds_nul = name.find(u'\0') != std::u16string::npos;
    path->push_back(PathName(name, by_entry || holds_nul ? stat.reserved : PathName::kByName));
    if (options.json)
        PrintJsonEntry(stat, *path, options);
    else
        PrintEntry(stat, path->back(), prefix, options);
    // The storage itself is already printed at this point, so its contents follow it directly.
    if (options.recursive && stat.type == STGTY_STORAGE) {
        ComPtr<IStorage> child;
        // Opened by its entry number, because a name cannot tell two twins apart.
        HRESULT hr =
            StgOpenEntry(storage, stat.reserved, ChildMode(access), IID_IStorage, reinterpret_cast<void**>(child.Out()));
        if (FAILED(hr)) {
            *failed = *path;
            return hr;
        }
        hr = ListStorage(child.get(), access, path, prefix + '/' + FormatShownName(path->back(), options.msi), options,
                         failed);
        if (FAILED(hr)) return hr;
    }
    // Back to the path of the parent, ready for the next sibling. The returns above skip this, as
    // a failure ends the whole listing.
    path->pop_back();
    return S_OK;
}

// The children come in name order, so twins come one after the other:
// each child is listed once the next one shows whether it has a twin.
HRESULT ListStorage(IStorage* storage, Access access, ElementPath* path, const std::string& prefix,
                    const ListOptions& options, ElementPath* failed) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) {
        *failed = *path;
        return hr;
    }
    // The child read last but not yet listed. With children A, A, B: reading the second A shows
    // both to be twins, so the first is listed by entry and the second is held with held_is_twin
    // set; reading B lists the second A by entry, and B itself is listed after the loop by its
    // plain name.
    STATSTG held{};
    std::u16string held_name;
    bool holding = false;
    bool held_is_twin = false;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        if (hr != S_OK || fetched != 1) break;
        // Released before stat is copied into held; from here on the name is carried by name and
        // held_name.
        FreeName(&stat);
        std::u16string name = ChildName(storage, stat);
        // Folded names are compared, so the comparison does not depend on the spelling each child
        // is stored with.
        const bool twin = holding && FoldedName(name) == FoldedName(held_name);
        if (holding) {
            hr = ListChild(storage, access, held, held_name, held_is_twin || twin, path, prefix, options, failed);
            if (FAILED(hr)) return hr;
        }
        held = stat;
        held_name = std::move(name);
        held_is_twin = twin;
        holding = true;
    }
    // The normal end, S_FALSE, is not a failure and goes on to the child still held.
    if (FAILED(hr)) {
        *failed = *path;
        return hr;
    }
    // No child follows this one, so only the one before it can have made it a twin.
    if (holding) return ListChild(storage, access, held, held_name, held_is_twin, path, prefix, options, failed);
    return S_OK;
}

// Replaces the names of the storages on `path` (all but its last name when
// that is not a storage) by their names as stored, whatever case was typed.
void UseStoredNames(StorageTree& tree, ElementPath* path) {
    // Goes from the root down, so each lookup uses the stored names already put in place for the
    // levels above.
    for (std::size_t depth = 1; depth <= path->size(); ++depth) {
        IStorage* storage = nullptr;
        STATSTG stat{};
        // Stops at the first name that does not open as a storage and leaves the rest as given.
        // That is expected when the last name is a stream; List deals with it, and with names that
        // do not exist.
        if (FAILED(tree.Storage(ElementPath(path->begin(), path->begin() + depth), &storage)) ||
            FAILED(storage->Stat(&stat, STATFLAG_DEFAULT)))
            return;
        (*path)[depth - 1] = PathName(NameOf(stat), (*path)[depth - 1].entry);
        FreeName(&stat);
    }
}

// Lists the element at `path` (a storage's children, or a stream itself).
int List(const std::string& file, StorageTree& tree, ElementPath* path_in, const ListOptions& options) {
    ElementPath& path = *path_in;
    UseStoredNames(tree, &path);
    IStorage* storage = nullptr;
    HRESULT hr = tree.Storage(path, &storage);
    // Only "not found" leads to a second try as a stream; the empty path is the root, which is a
    // storage.
    if (hr == STG_E_FILENOTFOUND && !path.empty()) {
        // A stream lists as itself.
        ComPtr<IStream> stream;
        hr = tree.OpenStream(path, &stream);
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
        STATSTG stat{};
        hr = stream->Stat(&stat, STATFLAG_DEFAULT);
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
        IStorage* parent = nullptr;
        // The times are an extra: if the parent cannot be opened, the stream is still listed with
        // what its own Stat gave.
        if (SUCCEEDED(tree.Storage(ParentOf(path), &parent))) AddStoredTimes(parent, &stat);
        path.back() = PathName(NameOf(stat), path.back().entry);  // as stored, whatever case was typed
        FreeName(&stat);
        if (options.json) {
            PrintJsonEntry(stat, path, options);
            return kExitSuccess;
        }
        // Copied before pop_back, which destroys the name in path; what remains is the path of the
        // parent.
        const PathName name = path.back();
        path.pop_back();
        PrintEntry(stat, name, path.empty() ? std::string() : FormatShownPath(path, options.msi), options);
        return kExitSuccess;
    }
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    ElementPath failed;
    // An empty path must give an empty prefix, as PrintEntry adds the "/" itself.
    hr = ListStorage(storage, Access::kRead, &path, path.empty() ? std::string() : FormatShownPath(path, options.msi),
                     options, &failed);
    // Names the element that failed, which can lie far below the path that was asked for.
    if (FAILED(hr)) return ReportFailure(Subject(file, failed), hr);
    return kExitSuccess;
}

int RunLs(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ElementPath path;
    if (line.positional.size() > 1) {
        // Done before the file is opened, so a malformed path is reported without touching the
        // file.
        const int status = ParsePathArgument(kLsCommand.syntax, line.positional[1], &path);
        if (status != kExitSuccess) return status;
    }
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    const ListOptions options{line.Has('l'), line.Has('R'), line.Has("json"), UsesMsiNames(line, file)};
    // Must come before the JSON head, which prints the path.
    if (options.msi) ResolveMsiPath(*tree, &path);
    if (options.json) {
        std::string head = "{\"file\": ";
        AppendJsonText(file, &head);
        head += ", \"path\": ";
        AppendJsonText(FormatPath(path), &head);
        head += ", \"entries\": [";
        std::fputs(head.c_str(), stdout);
    }
    const int status = List(file, *tree, &path, options);
    // The document is closed only on success; after a failure it stays open and the exit status
    // tells. With entries the "]" goes on a line of its own, without any the array reads "[]".
    if (options.json && status == kExitSuccess) std::fputs(options.listed_one ? "\n]}\n" : "]}\n", stdout);
    return status;
}

}  // namespace

// The minimum of 1 is what lets RunLs read positional[0] unchecked, and the maximum of 2 allows
// for PATH. The value lists keep their empty defaults, so no option of this command takes a value.
const Command kLsCommand{
    {"ls", "[-l] [-R] [--json] [--msi-names] [--no-msi-names] FILE [PATH]",
     "Lists the elements of the storage PATH (default \"/\") in the file's order,\n"
     "one per line, storages with a trailing \"/\". For a stream PATH, lists the\n"
     "stream itself.\n"
     "  -l  long form: type, size, CLSID, state bits, modification and creation\n"
     "      times (UTC, \"-\" when not set; a stream's as its entry stores them),\n"
     "      then the name; a well-known class\n"
     "      (Word, Excel, PowerPoint documents, installer databases, equations,\n"
     "      packages, OLE links) is named after a tab: \"\\t(OLE package)\"\n"
     "  -R  recursive: every element below PATH, as full paths, each storage\n"
     "      followed by its contents\n"
     "  --json  one JSON document instead: {\"file\", \"path\", \"entries\": [...]},\n"
     "      each entry {\"path\", \"name\", \"type\", \"size\", \"clsid\", \"state_bits\",\n"
     "      \"modified\", \"created\"} with times as \"2024-05-01T13:45:09.1234567Z\"\n"
     "      (UTC, to 100 ns) or null. \"name\" is the name's text; a unit that is\n"
     "      not valid UTF-16 (a lone surrogate) stays a \\uDXXX escape, which\n"
     "      readers that keep lone surrogates give back exactly. \"path\" is the\n"
     "      path as the other commands take it.\n"
     "  --msi-names  installer stream names shown decoded (\"!_StringData\",\n"
     "      \"basic.cab\"), the default for .msi, .msm, .msp and .mst files; PATH\n"
     "      may name them so (a stored name equal to it wins)\n"
     "  --no-msi-names  names as stored, whatever the file's extension\n"
     "Names that cannot be typed are written as \\xHH or \\uHHHH, a backslash as \\\\.\n"
     "Twins (two children of one storage with the same name) and names holding\n"
     "a NUL are written with their directory entry, NAME\\#N, which every command\n"
     "takes in a PATH; \\#N alone names the child with entry N too.\n",
     "lR", 1, 2, "json msi-names no-msi-names"},
    RunLs};
