/*
 * Finds the VBA projects in a compound file, decodes them and then prints or saves their module
 * sources. FindProjects gathers the places, ReadProject turns each into a ProjectResult, and
 * PrintText, PrintJson and WriteModules only read those results. A decoding error is kept as text
 * in its result and not returned, so that one bad module does not hide the others. RunVba looks
 * through these texts at the end to choose the exit status.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include "platform/formats/vba_compression.h"
#include "platform/formats/vba_project.h"
#include "platform/propset/code_page.h"
#include "platform/text/messages.h"
#include "platform/text/terminal_text.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/json_output.h"
#include "tools/cfbtool/output_folder.h"

namespace {

// A storage named VBA holding a dir stream, and where it is.
struct ProjectPlace {
    ElementPath path;  // of the VBA storage
};

// Compares names without regard to case for the letters a to z only: "dir" matches "DIR", as 'd'
// (100) less 32 is 'D' (68). Other characters have to be identical.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Every VBA storage with a dir stream at or below `storage` (at `path`), in
// the file's order.
HRESULT FindProjects(IStorage* storage, ElementPath* path, std::vector<ProjectPlace>* found, ElementPath* failed) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    // The child storages are visited only after the enumeration is done, because has_dir is not
    // settled before then. This also puts a project ahead of those nested below it.
    std::vector<std::u16string> storages;
    bool has_dir = false;
    while (SUCCEEDED(hr)) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        // The end of the list is S_FALSE, which counts as success, so it needs its own way out of
        // the loop.
        if (hr != S_OK || fetched != 1) break;
        std::u16string name = NameOf(stat);
        FreeName(&stat);
        if (stat.type == STGTY_STORAGE) storages.push_back(std::move(name));
        if (stat.type == STGTY_STREAM && SameName(name, u"dir")) has_dir = true;
    }
    if (FAILED(hr)) {
        *failed = *path;
        return hr;
    }
    // The root has an empty path and so no name to compare; back() must not be called on it.
    if (has_dir && !path->empty() && SameName(path->back(), u"VBA")) found->push_back({*path});
    for (const std::u16string& name : storages) {
        ComPtr<IStorage> child;
        // The name stays on the path while the child is searched. After a failure it is not
        // popped, so the caller must not go on using the path.
        path->push_back(name);
        hr = storage->OpenStorage(name.c_str(), nullptr, ChildMode(Access::kRead), nullptr, 0, child.Out());
        if (SUCCEEDED(hr)) hr = FindProjects(child.get(), path, found, failed);
        if (FAILED(hr)) {
            // A deeper call has already put its more exact path here, and it must not be
            // overwritten on the way up: a failure in /A/B stays /A/B and does not become /A. One
            // unreadable storage ends the whole search.
            if (failed->empty()) *failed = *path;
            return hr;
        }
        path->pop_back();
    }
    return S_OK;
}

// The whole stream at `path` into *bytes; *problem says why it was not.
bool ReadStream(StorageTree& tree, const ElementPath& path, std::string* bytes, std::string* problem) {
    ComPtr<IStream> stream;
    HRESULT hr = tree.OpenStream(path, &stream);
    // The limit is the largest count a single Read can be asked for. A bigger stream gives S_FALSE
    // with the reason already in *problem, so only failure codes get their text from the next
    // line.
    if (SUCCEEDED(hr)) hr = ReadWholeStream(stream.get(), std::numeric_limits<ULONG>::max(), "one read takes", bytes, problem);
    if (FAILED(hr)) *problem = HResultMessage(hr);
    return hr == S_OK;
}

// What came of one module. The source means something only while error is empty; an empty source
// without an error is a module with no text.
struct ModuleResult {
    formats::VbaModule module;
    std::string source;  // in the project's code page
    std::string error;   // why the source could not be read, else empty
};

// What came of one project. An error does not rule out modules, since those listed before a
// damaged part of the dir stream are kept.
struct ProjectResult {
    ElementPath path;
    formats::VbaProject project;
    std::string error;  // why the dir stream could not be read, else empty
    std::vector<ModuleResult> modules;
};

// Reads and decompresses the dir stream, decodes the module list from it, then fetches the source
// of each module. The first two steps end the project when they fail, as there is no list to go by
// without them.
void ReadProject(StorageTree& tree, const ElementPath& path, ProjectResult* result) {
    result->path = path;
    ElementPath dir_path = path;
    dir_path.push_back(u"dir");
    std::string compressed, dir, error;
    if (!ReadStream(tree, dir_path, &compressed, &error)) {
        result->error = "dir: " + error;
        return;
    }
    if (!formats::DecompressVba(compressed, formats::kVbaDecompressLimit, &dir, &error)) {
        result->error = "dir: " + error;
        return;
    }
    // No return here: the modules decoded before the error are still read below.
    if (!formats::DecodeVbaDir(dir, &result->project, &error)) result->error = "dir: " + error;
    for (const formats::VbaModule& module : result->project.modules) {
        // The reference stays good because the next element is added only in the next round. The
        // loop runs over the modules of the project, a different vector from the one that grows.
        ModuleResult& out = result->modules.emplace_back();
        out.module = module;
        ElementPath stream_path = path;
        // The stream is found by stream_name, which is kept apart from the module's name; it lies
        // beside dir in the VBA storage.
        stream_path.push_back(module.stream_name);
        std::string bytes;
        // Both steps write to the same error text, and that text is what later code goes by, so
        // the result of the second call is not looked at.
        if (ReadStream(tree, stream_path, &bytes, &out.error))
            formats::VbaModuleSource(module, bytes, formats::kVbaDecompressLimit, &out.source, &out.error);
    }
}

std::u16string SourceText(const formats::VbaProject& project, const std::string& source) {
    std::u16string text;
    propset::DecodeText(project.code_page, source, &text);  // U+FFFD where it does not decode
    return text;
}

// Sends headings and sources to standard output and errors to standard error, so the output can be
// piped without messages mixed in.
void PrintText(const std::string& file, const std::vector<ProjectResult>& projects) {
    std::string out;
    for (const ProjectResult& project : projects) {
        out = "VBA project " + FormatPath(project.path) + " \"";
        AppendTerminalText(project.project.name, TextLayout::kOneLine, &out);
        out += "\", code page " + std::to_string(project.project.code_page) + ", " +
               std::to_string(project.modules.size()) + " module(s)\n";
        std::fputs(out.c_str(), stdout);
        if (!project.error.empty())
            std::fprintf(stderr, "cfbtool: %s: %s: %s\n", file.c_str(), FormatPath(project.path).c_str(),
                         project.error.c_str());
        for (const ModuleResult& module : project.modules) {
            ElementPath stream = project.path;
            stream.push_back(module.module.stream_name);
            // The heading starts with an apostrophe, which makes it a comment in Basic. It is
            // printed for a module that failed too, so the output shows that the module exists.
            out = "\n' module ";
            AppendTerminalText(module.module.name, TextLayout::kOneLine, &out);
            out += module.module.is_class ? " (class" : " (procedural";
            out += ", stream " + FormatPath(stream) + ")\n";
            if (module.error.empty()) {
                AppendTerminalText(SourceText(project.project, module.source), TextLayout::kLines, &out);
                // A source whose last line has no line break gets one, so that what follows does
                // not run on behind it.
                if (!out.empty() && out.back() != '\n') out += '\n';
            }
            std::fwrite(out.data(), 1, out.size(), stdout);
            if (!module.error.empty())
                std::fprintf(stderr, "cfbtool: %s: %s: %s\n", file.c_str(), FormatPath(stream).c_str(),
                             module.error.c_str());
        }
    }
}

// Writes null for "no error", so a reader of the JSON need not test for an empty string.
void AppendJsonError(const std::string& error, std::string* out) {
    if (error.empty())
        *out += "null";
    else
        AppendJsonText(error, out);
}

// Builds the whole document before writing it. Errors go into the document beside the project or
// module they belong to, not to standard error.
void PrintJson(const std::string& file, const std::vector<ProjectResult>& projects) {
    std::string out = "{\"file\": ";
    AppendJsonText(file, &out);
    out += ", \"projects\": [";
    for (std::size_t p = 0; p < projects.size(); ++p) {
        const ProjectResult& project = projects[p];
        out += p == 0 ? "\n  {\"path\": " : ",\n  {\"path\": ";
        AppendJsonText(FormatPath(project.path), &out);
        out += ", \"name\": ";
        AppendJsonName(project.project.name, &out);
        out += ", \"code_page\": " + std::to_string(project.project.code_page) + ", \"error\": ";
        AppendJsonError(project.error, &out);
        out += ", \"modules\": [";
        for (std::size_t m = 0; m < project.modules.size(); ++m) {
            const ModuleResult& module = project.modules[m];
            out += m == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
            AppendJsonName(module.module.name, &out);
            out += ", \"stream\": ";
            AppendJsonName(module.module.stream_name, &out);
            out += ", \"type\": ";
            out += module.module.is_class ? "\"class\"" : "\"procedural\"";
            out += ", \"text_offset\": " + std::to_string(module.module.text_offset) + ", \"source\": ";
            // A source that could not be read is null, which keeps it apart from the empty string
            // of an empty module.
            if (module.error.empty())
                AppendJsonName(SourceText(project.project, module.source), &out);
            else
                out += "null";
            out += ", \"error\": ";
            AppendJsonError(module.error, &out);
            out += "}";
        }
        // A project without modules closes its array at once, as "modules": []}, while others
        // close it on a line of its own.
        out += project.modules.empty() ? "]}" : "\n  ]}";
    }
    out += projects.empty() ? "]}\n" : "\n]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Returns 0 or the errno of the write that failed. A write may take only part: if 60 of 100 bytes
// go out, the next round starts at offset 60 and asks for 40.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that interrupts the call is no failure; the same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes each module's source, as stored (in the project's code page), to
// DIR/PROJECT-PATH/NAME.bas or .cls, the project path's names escaped as
// extract writes them.
int WriteModules(const std::string& folder, const std::vector<ProjectResult>& projects) {
    // The first error ends the run, and files written up to then stay in place. Folders are opened
    // step by step, each through its parent and not through the joined path, which serves for
    // messages and for made_here.
    OutputFolder top;
    if (const int error = top.OpenTop(folder); error != 0) return ReportFailure(folder, std::strerror(error));
    // Holds the full written path of each folder made in this run, so that equal names under
    // different parents are kept apart.
    std::set<std::string> made_here;
    for (const ProjectResult& project : projects) {
        std::string where = folder;
        OutputFolder current;
        // Points at top for the first name and at current from then on.
        const OutputFolder* parent = &top;
        for (const std::u16string& name : project.path) {
            const std::string written = EscapeName(name);
            where += "/" + written;
            OutputFolder child;
            // Two projects may share the start of their paths: the second
            // enters the folder this run made for the first.
            const bool made = !made_here.insert(where).second;
            // For the projects /A/VBA and /A/B/VBA, the folder for A is made for the first and
            // entered for the second. A folder this run did not make always goes through
            // MakeFolder.
            const int error = made ? parent->EnterFolder(written, &child) : parent->MakeFolder(written, &child);
            if (error != 0) return ReportFailure(where, std::strerror(error));
            // The child must be opened before this line, because parent may point at current,
            // which is replaced here.
            current = std::move(child);
            parent = &current;
        }
        for (const ModuleResult& module : project.modules) {
            // A module whose source could not be read gets no file, so no empty file stands in for
            // it.
            if (!module.error.empty()) continue;
            // The name comes from the file being read, so it is escaped before it is used as a
            // file name.
            const std::string name = EscapeName(module.module.name) + (module.module.is_class ? ".cls" : ".bas");
            int fd = -1;
            int error = parent->CreateFile(name, &fd);
            if (error == 0) {
                error = WriteAll(fd, module.source);
                // The file is closed even after a failed write. A failed close counts as an error
                // too, since the system may report a lost write only then, but it does not replace
                // an earlier one.
                if (::close(fd) != 0 && error == 0) error = errno;
            }
            if (error != 0) return ReportFailure(where + "/" + name, std::strerror(error));
        }
    }
    return kExitSuccess;
}

int RunVba(const CommandLine& line) {
    const std::string& file = line.positional[0];
    std::string folder;
    // The meaning of a second argument depends on -o, so the exact count is checked here: two with
    // it, one without. Both checks come before the file is opened.
    if (line.Has('o')) {
        if (line.positional.size() != 2) return ReportUsage(kVbaCommand.syntax, "-o needs DIR");
        folder = line.positional[1];
    } else if (line.positional.size() != 1) {
        return ReportUsage(kVbaCommand.syntax, "DIR is only taken with -o");
    }
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    std::vector<ProjectPlace> places;
    ElementPath path, failed;
    // If the failure was in the root itself, failed is empty and the message names the root.
    if (const HRESULT hr = FindProjects(tree->Root(), &path, &places, &failed); FAILED(hr))
        return ReportFailure(Subject(file, failed), hr);
    // Sized in advance, so each result has the same index as its place and the output keeps the
    // order of the search.
    std::vector<ProjectResult> projects(places.size());
    bool whole = true;
    for (std::size_t i = 0; i < places.size(); ++i) {
        ReadProject(*tree, places[i].path, &projects[i]);
        // Once false, whole stays false. An error in the dir stream counts even if all modules
        // that were found could be read.
        whole = whole && projects[i].error.empty();
        for (const ModuleResult& module : projects[i].modules) whole = whole && module.error.empty();
    }
    if (line.Has("json"))
        PrintJson(file, projects);
    else if (folder.empty())
        PrintText(file, projects);
    // With both --json and -o the document is printed and the files are written as well; only the
    // text output gives way to -o.
    if (!folder.empty()) {
        if (const int status = WriteModules(folder, projects); status != kExitSuccess) return status;
    }
    // Reached even when something could not be read: the output is complete as far as possible,
    // and the status tells that a part is absent.
    return whole ? kExitSuccess : kExitFailure;
}

}  // namespace

const Command kVbaCommand{
    {"vba", "[--json] [-o] FILE [DIR]",
     "Finds every VBA project of FILE (a storage named VBA with a dir stream,\n"
     "under any storage), decodes its dir stream (code page, modules, their\n"
     "streams and text offsets) and prints each module's source, decompressed\n"
     "and converted from the project's code page. Control characters are\n"
     "written as \\xHH, so no source can drive the terminal. A module or project\n"
     "that cannot be read is reported on standard error and the others are\n"
     "still shown; the exit status is then 1. A file without a project prints\n"
     "nothing and succeeds. A module's source is read up to 64 MiB.\n"
     "  --json  one JSON document: {\"file\", \"projects\": [{\"path\", \"name\",\n"
     "      \"code_page\", \"error\", \"modules\": [{\"name\", \"stream\", \"type\"\n"
     "      (\"procedural\" or \"class\"), \"text_offset\", \"source\", \"error\"}]}]}\n"
     "  -o  writes each module's source as stored (in the project's code\n"
     "      page) to DIR/PROJECT/NAME.bas or NAME.cls instead of printing it;\n"
     "      PROJECT is the path of the VBA storage, its names escaped as extract\n"
     "      writes them. Files are created new, never through a link.\n",
     "o", 1, 2, "json"},
    RunVba};
