/*
 * Holds the steps the commands share: opening the input, reporting why that failed, parsing path
 * arguments, naming entries and reading a stream whole. The functions that return int have already
 * reported a failure when they return, so a caller just passes a status other than kExitSuccess
 * on. ReadWholeStream returns an HRESULT instead and leaves the reporting to its caller.
 */
#include "tools/cfbtool/commands.h"

#include "platform/automation/automation.h"
#include "platform/automation/owned.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/file_system.h"
#include "platform/text/utf.h"
#include "tools/cfbtool/standard_input.h"

int OpenTree(const std::string& file, Access access, std::unique_ptr<StorageTree>* tree) {
    if (file == kStandardInputName && access != Access::kRead)
        return ReportFailure(file, "standard input can only be read");
    storage::FileSystem* fs = nullptr;
    std::string path;
    std::string error;
    if (!InputFile(file, &fs, &path, &error)) return ReportFailure(InputName(file), error);
    ComPtr<IStorage> root;
    // Clears this thread's error object, so that a description found by ReportOpenFailure comes
    // from the open below and not from an earlier call.
    SetErrorInfo(0, nullptr);
    const HRESULT hr = OpenCompoundFile(*fs, path, access, &root);
    if (FAILED(hr)) return ReportOpenFailure(file, path, hr);
    *tree = std::make_unique<StorageTree>(std::move(root), access);
    return kExitSuccess;
}

// Prefers the description left in the thread's error object to the general text for hr.
// GetErrorInfo also takes the object away, so this works once per failure.
int ReportOpenFailure(const std::string& file, const std::string& path, HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) == S_OK) {
        OwnedBstr description;
        info->GetDescription(description.Out());
        std::string text;
        Utf16ToUtf8(description.View(), InvalidUtf::kReplace, &text);
        // A description counts only if it starts with the path and has text after it: for path
        // "a.doc", "a.doc: bad header" is reported as "bad header", since file is handed over
        // separately. Another description falls through to the message for hr.
        const std::string prefix = path + ": ";
        if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0)
            return ReportFailure(file, text.substr(prefix.size()));
    }
    return ReportFailure(file, hr);
}

// Opens the file under a shared lock and hands it to *hold; the caller keeps it alive for as long
// as the lock is needed.
int HoldForReading(const std::string& file, const std::string& path, std::unique_ptr<storage::File>* hold) {
    storage::FileSystem& fs = storage::DefaultFileSystem();
    const int err = fs.Open(path, storage::OpenMode::kRead, storage::LockMode::kShared, hold);
    if (err == 0) return kExitSuccess;
    // ENOENT and EWOULDBLOCK (the lock is taken) get their own codes, and other errors count as
    // access denied. The code is the fallback message for when OpenRefusal has no reason to give.
    const HRESULT hr = err == ENOENT ? STG_E_FILENOTFOUND : err == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_ACCESSDENIED;
    const std::string reason = storage::OpenRefusal(fs, path, hr, err, false);
    return reason.empty() ? ReportFailure(file, hr) : ReportFailure(file, reason);
}

int OpenInputForReading(const std::string& file, storage::FileSystem** fs, std::string* path,
                        std::unique_ptr<storage::File>* hold) {
    std::string error;
    if (!InputFile(file, fs, path, &error)) return ReportFailure(InputName(file), error);
    // Only a file in the default file system is locked. For another one, *hold is left as it was
    // and success is returned.
    if (*fs != &storage::DefaultFileSystem()) return kExitSuccess;
    return HoldForReading(file, *path, hold);
}

int FinishChange(const std::string& file, StorageTree& tree) {
    const HRESULT hr = tree.Finish();
    return FAILED(hr) ? ReportFailure(file, hr) : kExitSuccess;
}

int ParsePathArgument(const CommandSyntax& syntax, const std::string& text, ElementPath* path) {
    std::string error;
    if (!ParsePath(text, path, &error)) return ReportUsage(syntax, text + ": " + error);
    return kExitSuccess;
}

int ParseElementArgument(const CommandSyntax& syntax, const std::string& text, ElementPath* path) {
    const int status = ParsePathArgument(syntax, text, path);
    // An empty path after a successful parse is the root, which commands that need a named element
    // refuse as a usage error.
    if (status == kExitSuccess && path->empty()) return ReportUsage(syntax, text + ": the root storage is not allowed here");
    return status;
}

std::string Subject(const std::string& file, const ElementPath& path) { return file + ": " + FormatPath(path); }

// Returns one path per directory entry, placed by entry index; an entry that is not reached keeps
// an empty string. Say entry 5 "C" has parent 3 "B" under the root: the climb collects 5 and 3,
// and the way down stores "/B" for 3 and "/B/C" for 5. A later child of 3 starts from the stored
// "/B".
std::vector<std::string> EntryPaths(const storage::Analysis& analysis) {
    std::vector<std::string> paths(analysis.entries.size());
    std::vector<std::uint32_t> chain;
    for (const storage::EntryReport& e : analysis.entries) {
        if (!e.reached || !paths[e.index].empty()) continue;
        // Up to the nearest ancestor whose path is known, then down again.
        chain.clear();
        std::uint32_t at = e.index;
        while (at != 0 && at < paths.size() && paths[at].empty() && analysis.entries[at].reached) {
            chain.push_back(at);
            at = analysis.entries[at].parent;
        }
        std::string base = at == 0 || at >= paths.size() ? std::string() : paths[at];
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            base += '/';
            AppendEscapedName(analysis.entries[*it].name, &base);
            paths[*it] = base;
        }
    }
    // The root gets its slash last. Above it counts as an empty base, so that its children become
    // "/B" and not "//B".
    if (!paths.empty()) paths[0] = "/";
    return paths;
}

// Returns S_OK with the bytes, S_FALSE with *problem set when the stream is larger than limit, or
// a failure code with *problem untouched. SUCCEEDED is true for S_FALSE as well, so callers must
// compare with S_OK.
HRESULT ReadWholeStream(IStream* stream, ULONG limit, const char* what, std::string* bytes, std::string* problem) {
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    // A size equal to limit is still read. As limit is a ULONG, the sizes that pass fit the single
    // Read below without being cut by the cast.
    if (stat.cbSize.QuadPart > limit) {
        *problem = "the stream is " + std::to_string(stat.cbSize.QuadPart) + " bytes, more than " + what + "; not read";
        return S_FALSE;
    }
    LARGE_INTEGER start{};
    // The stream may have been read before, so its position is set back to the start.
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    bytes->resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    hr = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
    if (FAILED(hr)) return hr;
    // A read may deliver less than Stat promised; the unread tail of zero bytes is dropped.
    bytes->resize(read);
    return S_OK;
}
