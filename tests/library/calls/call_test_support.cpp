/*
 * Sets up, runs and judges one call on a pair of compound files. Make has the runner program write
 * the two starting files and copies them to "base"; Restore copies them back, so Make has to
 * succeed first. RunRunner then runs the call, under strace when options are given, and State and
 * Soundness look at what it left on disk. State turns each file into one line of text through the
 * engine, which WithFileFrom and Difference mix and compare as plain strings. Soundness holds the
 * files against cfbtool and olefile as well.
 */
#include "tests/library/calls/call_test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/olefile_reader.h"
#include "tests/platform/storage/hardening/process.h"

namespace library_calls {
namespace {

namespace fs = std::filesystem;

// Make and Restore both walk this list, so the set saved in "base" and the set put back cannot
// differ.
const char* const kFiles[] = {"main.cfb", "other.cfb"};

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The byte has to be unsigned: 0xe4 gives the indexes 14 and 4, so "e4", while a negative char
    // would index before the table.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string ClassText(const CLSID& clsid) {
    LPOLESTR text = nullptr;
    // A failed conversion puts "?" in the state text instead of ending the read. On success the
    // string belongs to the caller and goes back through CoTaskMemFree.
    if (FAILED(StringFromCLSID(clsid, &text))) return "?";
    std::string out = Utf16ToUtf8(text);
    CoTaskMemFree(text);
    return out;
}

// Every element below `storage`, by name.
HRESULT ReadState(IStorage* storage, std::string* out) {
    ComPtr<IEnumSTATSTG> elements;
    if (HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.Out()); FAILED(hr)) return hr;
    // Sorted by name, so the text does not depend on the order in which the enumerator hands out
    // the elements.
    std::map<std::string, std::string> lines;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        const HRESULT hr = elements->Next(1, &stat, &fetched);
        if (FAILED(hr)) return hr;
        // At the end of the list Next gives S_FALSE, a success code, so the end is told from an
        // error only by testing FAILED first.
        if (hr != S_OK) break;
        const std::u16string name = stat.pwcsName;
        // The enumerator allocates the name for its caller; it is copied above and freed here,
        // before any of the returns below can leak it.
        CoTaskMemFree(stat.pwcsName);
        const std::string narrow = Utf16ToWtf8(name);
        // Joins the two halves of a FILETIME into one number: high 1 and low 5 give 4294967301.
        // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined.
        const auto ticks = [](const FILETIME& t) {
            return std::to_string((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
        };
        std::string line = narrow + (stat.type == STGTY_STORAGE ? " storage " : " stream ") + ClassText(stat.clsid) +
                           " " + std::to_string(stat.grfStateBits) + " times " + ticks(stat.ctime) + " " +
                           ticks(stat.mtime);
        if (stat.type == STGTY_STORAGE) {
            ComPtr<IStorage> child;
            // A compound file opens a child element only with STGM_SHARE_EXCLUSIVE, even for
            // reading.
            if (HRESULT open = storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                                    0, child.Out());
                FAILED(open))
                return open;
            std::string inside;
            // The recursion puts a storage's whole content between braces on its parent's line, so
            // a change at any depth changes the text of the root.
            if (HRESULT read = ReadState(child.get(), &inside); FAILED(read)) return read;
            line += " {" + inside + "}";
        } else {
            ComPtr<IStream> child;
            if (HRESULT open = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                   child.Out());
                FAILED(open))
                return open;
            std::string bytes;
            if (HRESULT read = hardening::ReadToEnd(child.get(), &bytes); FAILED(read)) return read;
            line += " " + Hex(bytes);
        }
        lines[narrow] = line;
    }
    // *out is touched only here, after every element was read, so a failure on this level never
    // leaves half a state in it.
    out->clear();
    for (const auto& [name, line] : lines) *out += line + ";";
    return S_OK;
}

// The compound files of the folder (not hidden: a temporary file left by a
// killed call is no state).
std::vector<std::string> CompoundFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.' && entry.path().extension() == ".cfb") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string WithFileFrom(const std::string& state, const std::string& other, const std::string& name) {
    // One line per file, "NAME: ...".
    const auto lines = [](const std::string& text) {
        std::map<std::string, std::string> by_file;
        std::istringstream in(text);
        // The key is the text before the first colon, so "main.cfb: x" is filed under "main.cfb"
        // with the whole line as its value.
        for (std::string line; std::getline(in, line);) by_file[line.substr(0, line.find(':'))] = line;
        return by_file;
    };
    std::map<std::string, std::string> mixed = lines(state);
    const std::map<std::string, std::string> from = lines(other);
    // When `other` has no line for the file, the line of `state` stays, if there is one. A file
    // that only `other` has is added.
    if (const auto found = from.find(name); found != from.end()) mixed[name] = found->second;
    std::string out;
    for (const auto& [file, line] : mixed) out += line + "\n";
    return out;
}

std::string Difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // `at` is never past the end of either string, so neither substr below can throw. With a
    // difference at 200 both excerpts run from 120 to 279; for equal strings `at` is their length.
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "at character " + std::to_string(at) + ":\n  ..." + a.substr(from, 160) + "\n  ..." + b.substr(from, 160);
}

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    // The fallback serves only an unset variable; one that is set but does not start with a number
    // gives 0.
    return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
}

std::string RunnerPath() { return hardening::ProgramFolder() + "/library_call_runner"; }

bool StraceWorks() {
    // Beyond having a path, strace must manage to trace a trivial program, because a system can
    // have it installed and still forbid tracing.
    if (kStracePath.empty()) return false;
    std::string out, err;
    return hardening::Run({kStracePath, "-o", "/dev/null", "-qq", "/bin/true"}, &out, &err) == 0;
}

int RunRunner(const CallFolder& folder, const std::vector<std::string>& arguments,
              const std::vector<std::string>& strace_options, std::string* out) {
    std::vector<std::string> argv;
    if (!strace_options.empty()) {
        // The leak checker cannot run under a tracer.
        argv = {kStracePath, "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
        // The options must stand before the runner's path: strace takes the first word that is not
        // an option as the program to trace, and everything after it as that program's arguments.
        argv.insert(argv.end(), strace_options.begin(), strace_options.end());
    }
    argv.push_back(RunnerPath());
    argv.push_back(folder.path());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string err;
    // The runner's standard error is collected but dropped; callers get its standard output and
    // the status.
    return hardening::Run(argv, out, &err);
}

std::string CallFolder::Make() {
    std::string out;
    if (const int status = RunRunner(*this, {"make"}, {}, &out); status != 0)
        return "the runner could not make the files (status " + std::to_string(status) + "): " + out;
    fs::create_directory(path() + "/base");
    // copy_file throws when the target exists, so Make can run only once per folder.
    for (const char* name : kFiles) fs::copy_file(path() + "/" + name, path() + "/base/" + name);
    return {};
}

void CallFolder::Restore() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(path()))
        if (entry.is_regular_file()) fs::remove(entry.path());
    for (const char* name : kFiles) fs::copy_file(path() + "/base/" + name, path() + "/" + name);
}

std::string CallFolder::State() const {
    std::string state;
    for (const std::string& name : CompoundFiles(path())) {
        ComPtr<IStorage> root;
        HRESULT hr = hardening::OpenFile(path() + "/" + name, STGM_READ | STGM_SHARE_DENY_WRITE, &root);
        std::string tree;
        if (SUCCEEDED(hr)) hr = ReadState(root.get(), &tree);
        // A file that fails to open or read still gets its line, with the error text, so a broken
        // file shows up as a differing state and does not end the comparison.
        state += name + ": " + (SUCCEEDED(hr) ? tree : "cannot be read, " + hardening::HrText(hr)) + "\n";
    }
    return state;
}

std::string CallFolder::Soundness() const {
    for (const std::string& name : CompoundFiles(path())) {
        const std::string file = path() + "/" + name;
        std::string out, err;
        // The checks run in turn and the first problem is returned: cfbtool on the file, then
        // opening it with the engine, then the engine's tree against olefile's.
        if (const int status = hardening::Run({hardening::ProgramFolder() + "/cfbtool", "check", file}, &out, &err);
            status != 0)
            return name + ": cfbtool check (status " + std::to_string(status) + "): " + out + err;
        ComPtr<IStorage> root;
        if (HRESULT hr = hardening::OpenFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, &root); FAILED(hr))
            return name + ": the engine cannot open it, " + hardening::HrText(hr);
        hardening::Node ours, peer;
        std::string problem;
        if (FAILED(hardening::ReadTree(root.get(), &ours, &problem))) return name + ": " + problem;
        if (!hardening::ReadWithOlefile(file, &peer, &problem)) return name + ": olefile: " + problem;
        if (std::string difference = hardening::FirstDifference(ours, peer); !difference.empty())
            return name + ": olefile reads another tree: " + difference;
    }
    return {};
}

}  // namespace library_calls
