/*
 * Looks up one element of a compound file and prints its STATSTG fields, either as text lines or
 * as one JSON object. RunStat parses the path, opens the tree, maps installer names if they apply,
 * then tries the path as a storage and, when none is found, as a stream. Both outcomes fill the
 * same STATSTG, so the printing step need not know which it was. Standard output stays empty until
 * the lookup has succeeded.
 */
#include <cstdio>

#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/entry_format.h"
#include "tools/cfbtool/json_output.h"
#include "tools/cfbtool/readable_names.h"

namespace {

void PrintStat(const ElementPath& path, const STATSTG& stat, bool msi) {
    std::printf("path: %s\n", FormatShownPath(path, msi).c_str());
    std::printf("type: %s\n", TypeText(stat.type).c_str());
    std::printf("size: %llu\n", static_cast<unsigned long long>(stat.cbSize.QuadPart));
    // AppendClassName adds to the text it is given, so the CLSID has to be in the string first.
    std::string clsid = ClsidText(stat.clsid);
    AppendClassName(stat.clsid, &clsid);
    std::printf("clsid: %s\n", clsid.c_str());
    std::printf("state bits: %s\n", StateBitsText(stat.grfStateBits).c_str());
    std::printf("modified: %s\n", TimeText(stat.mtime).c_str());
    std::printf("created: %s\n", TimeText(stat.ctime).c_str());
    std::printf("accessed: %s\n", TimeText(stat.atime).c_str());
}

int RunStat(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ElementPath path;
    if (line.positional.size() > 1) {
        // The path is checked before the file is opened. Without a second argument it stays empty,
        // which means the root storage.
        const int status = ParsePathArgument(kStatCommand.syntax, line.positional[1], &path);
        if (status != kExitSuccess) return status;
    }
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    const bool msi = UsesMsiNames(line, file);
    // This must come before the lookup, because the user may have typed the decoded names while
    // the tree is searched by the stored ones.
    if (msi) ResolveMsiPath(*tree, &path);

    STATSTG stat{};
    IStorage* storage = nullptr;
    HRESULT hr = tree->Storage(path, &storage);
    if (SUCCEEDED(hr)) {
        // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
        hr = storage->Stat(&stat, STATFLAG_NONAME);
    } else if (hr == STG_E_FILENOTFOUND && !path.empty()) {
        // Only "not found" leads here; another error from the storage lookup is kept and reported
        // as it is. An empty path is the root, which cannot be a stream.
        ComPtr<IStream> stream;
        hr = tree->OpenStream(path, &stream);
        if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
        IStorage* parent = nullptr;
        // The times are an extra: if the parent cannot be had, hr keeps the result of the stream's
        // Stat and the command still succeeds.
        if (SUCCEEDED(hr) && SUCCEEDED(tree->Storage(ParentOf(path), &parent))) AddStoredTimes(parent, &stat);
    }
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    if (line.Has("json")) {
        std::string text;
        AppendEntryJson(stat, path, true, &text);
        text += '\n';
        std::fputs(text.c_str(), stdout);
    } else {
        PrintStat(path, stat, msi);
    }
    return kExitSuccess;
}

}  // namespace

const Command kStatCommand{
    {"stat", "[--json] [--msi-names] [--no-msi-names] FILE [PATH]",
     "Prints the fields of the element PATH (default \"/\", the root storage):\n"
     "path, type, size, CLSID, state bits, and the modification, creation and\n"
     "access times (UTC, \"-\" when not set; a stream's as its directory entry\n"
     "stores them, which some writers fill), one \"field: value\" per line; a\n"
     "well-known class is named after its CLSID: \"{...} (OLE package)\".\n"
     "  --msi-names, --no-msi-names  as for ls: installer names shown and taken\n"
     "      decoded, or as stored\n"
     "  --json  one JSON object instead, as an entry of ls --json with\n"
     "      \"accessed\" added (the root's times are the file's own)\n",
     "", 1, 2, "json msi-names no-msi-names"},
    RunStat};
