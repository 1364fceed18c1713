// diff: what differs between two compound files, element by element.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/entry_format.h"

namespace {

constexpr ULONG kCompareChunk = 1 << 20;

struct Element {
    std::u16string name;
    STATSTG stat;  // without its name
};

struct Comparison {
    const std::string& file_a;
    const std::string& file_b;
    bool ignore_times;
    bool differs = false;
    std::unique_ptr<char[]> buffer_a{new char[kCompareChunk]};
    std::unique_ptr<char[]> buffer_b{new char[kCompareChunk]};
};

// The order names are paired and listed in: shorter names first, then unit
// by unit with ASCII letters upper-cased, as the format orders names, so
// "Data" in one file pairs with "DATA" in the other (and a change of case
// shows as a change of name). Other letters that differ in case only are
// different names here.
int CompareNames(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = AsciiUpper(a[i]);
        const char16_t y = AsciiUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The children of the storage, in the format's name order.
HRESULT Children(IStorage* storage, std::vector<Element>* children) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) return hr;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || fetched != 1) break;
        children->push_back({NameOf(stat), stat});
        FreeName(&children->back().stat);
    }
    std::sort(children->begin(), children->end(),
              [](const Element& a, const Element& b) { return CompareNames(a.name, b.name) < 0; });
    return S_OK;
}

std::string Written(const ElementPath& path, DWORD type) {
    std::string text = FormatPath(path);
    if (type == STGTY_STORAGE && !path.empty()) text += '/';
    return text;
}

// Compares two streams of equal size chunk by chunk. *same is set on
// success; on failure *which says which file failed.
HRESULT SameContent(Comparison& job, IStream* a, IStream* b, bool* same, int* which) {
    for (;;) {
        ULONG got_a = 0;
        ULONG got_b = 0;
        HRESULT hr = a->Read(job.buffer_a.get(), kCompareChunk, &got_a);
        if (FAILED(hr)) {
            *which = 0;
            return hr;
        }
        hr = b->Read(job.buffer_b.get(), kCompareChunk, &got_b);
        if (FAILED(hr)) {
            *which = 1;
            return hr;
        }
        if (got_a != got_b || std::memcmp(job.buffer_a.get(), job.buffer_b.get(), got_a) != 0) {
            *same = false;
            return S_OK;
        }
        if (got_a == 0) {
            *same = true;
            return S_OK;
        }
    }
}

void AddTimeDifference(const char* field, const FILETIME& a, const FILETIME& b, std::string* out) {
    if (a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime) return;
    *out += out->empty() ? "" : ", ";
    *out += field;
    *out += ' ';
    AppendExactTime(a, out);
    *out += " -> ";
    AppendExactTime(b, out);
}

// The differences of the fields two elements of one type carry; times of
// the root are the files' own and not compared.
std::string FieldDifferences(const Comparison& job, const STATSTG& a, const STATSTG& b, bool root) {
    std::string out;
    if (a.cbSize.QuadPart != b.cbSize.QuadPart)
        out += "size " + std::to_string(a.cbSize.QuadPart) + " -> " + std::to_string(b.cbSize.QuadPart);
    if (std::memcmp(&a.clsid, &b.clsid, sizeof a.clsid) != 0) {
        out += out.empty() ? "class " : ", class ";
        AppendClsid(a.clsid, &out);
        out += " -> ";
        AppendClsid(b.clsid, &out);
    }
    if (a.grfStateBits != b.grfStateBits) {
        out += out.empty() ? "state bits " : ", state bits ";
        AppendStateBits(a.grfStateBits, &out);
        out += " -> ";
        AppendStateBits(b.grfStateBits, &out);
    }
    if (!job.ignore_times && !root) {
        AddTimeDifference("modified", a.mtime, b.mtime, &out);
        AddTimeDifference("created", a.ctime, b.ctime, &out);
    }
    return out;
}

void Report(Comparison& job, const std::string& what) {
    job.differs = true;
    std::string line = what;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

int CompareStorages(Comparison& job, IStorage* a, IStorage* b, ElementPath* path);

// Compares two elements of one name at `path`.
int CompareElements(Comparison& job, IStorage* parent_a, IStorage* parent_b, const Element& a, const Element& b,
                    ElementPath* path) {
    if (a.stat.type != b.stat.type) {
        Report(job, "differs: " + FormatPath(*path) + ": type " + TypeText(a.stat.type) + " -> " +
                        TypeText(b.stat.type));
        return kExitSuccess;
    }
    std::string fields;
    if (a.name != b.name) fields = "name " + EscapeName(a.name) + " -> " + EscapeName(b.name);
    const std::string others = FieldDifferences(job, a.stat, b.stat, false);
    if (!others.empty()) fields += (fields.empty() ? "" : ", ") + others;
    if (a.stat.type == STGTY_STREAM && a.stat.cbSize.QuadPart == b.stat.cbSize.QuadPart) {
        ComPtr<IStream> stream_a;
        ComPtr<IStream> stream_b;
        HRESULT hr = parent_a->OpenStream(a.name.c_str(), nullptr, ChildMode(Access::kRead), 0, stream_a.Out());
        if (FAILED(hr)) return ReportFailure(Subject(job.file_a, *path), hr);
        hr = parent_b->OpenStream(b.name.c_str(), nullptr, ChildMode(Access::kRead), 0, stream_b.Out());
        if (FAILED(hr)) return ReportFailure(Subject(job.file_b, *path), hr);
        bool same = true;
        int which = 0;
        hr = SameContent(job, stream_a.get(), stream_b.get(), &same, &which);
        if (FAILED(hr)) return ReportFailure(Subject(which == 0 ? job.file_a : job.file_b, *path), hr);
        if (!same) fields += fields.empty() ? "content" : ", content";
    }
    if (!fields.empty()) Report(job, "differs: " + Written(*path, a.stat.type) + ": " + fields);
    if (a.stat.type != STGTY_STORAGE) return kExitSuccess;
    ComPtr<IStorage> child_a;
    ComPtr<IStorage> child_b;
    HRESULT hr = parent_a->OpenStorage(a.name.c_str(), nullptr, ChildMode(Access::kRead), nullptr, 0, child_a.Out());
    if (FAILED(hr)) return ReportFailure(Subject(job.file_a, *path), hr);
    hr = parent_b->OpenStorage(b.name.c_str(), nullptr, ChildMode(Access::kRead), nullptr, 0, child_b.Out());
    if (FAILED(hr)) return ReportFailure(Subject(job.file_b, *path), hr);
    return CompareStorages(job, child_a.get(), child_b.get(), path);
}

// Walks the children of two storages at `path` together, in name order.
int CompareStorages(Comparison& job, IStorage* a, IStorage* b, ElementPath* path) {
    std::vector<Element> children_a;
    std::vector<Element> children_b;
    HRESULT hr = Children(a, &children_a);
    if (FAILED(hr)) return ReportFailure(Subject(job.file_a, *path), hr);
    hr = Children(b, &children_b);
    if (FAILED(hr)) return ReportFailure(Subject(job.file_b, *path), hr);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < children_a.size() || j < children_b.size()) {
        const int order = i == children_a.size()   ? 1
                          : j == children_b.size() ? -1
                                                   : CompareNames(children_a[i].name, children_b[j].name);
        const Element& element = order <= 0 ? children_a[i] : children_b[j];
        path->push_back(element.name);
        int status = kExitSuccess;
        if (order < 0) {
            Report(job, "only in A: " + Written(*path, element.stat.type));
            ++i;
        } else if (order > 0) {
            Report(job, "only in B: " + Written(*path, element.stat.type));
            ++j;
        } else {
            status = CompareElements(job, a, b, children_a[i], children_b[j], path);
            ++i;
            ++j;
        }
        path->pop_back();
        if (status != kExitSuccess) return status;
    }
    return kExitSuccess;
}

int Compare(Comparison& job) {
    std::unique_ptr<StorageTree> tree_a;
    std::unique_ptr<StorageTree> tree_b;
    if (const int status = OpenTree(job.file_a, Access::kRead, &tree_a); status != kExitSuccess) return status;
    if (const int status = OpenTree(job.file_b, Access::kRead, &tree_b); status != kExitSuccess) return status;
    STATSTG root_a{};
    STATSTG root_b{};
    HRESULT hr = tree_a->Root()->Stat(&root_a, STATFLAG_NONAME);
    if (FAILED(hr)) return ReportFailure(job.file_a, hr);
    hr = tree_b->Root()->Stat(&root_b, STATFLAG_NONAME);
    if (FAILED(hr)) return ReportFailure(job.file_b, hr);
    const std::string fields = FieldDifferences(job, root_a, root_b, true);
    if (!fields.empty()) Report(job, "differs: /: " + fields);
    ElementPath path;
    return CompareStorages(job, tree_a->Root(), tree_b->Root(), &path);
}

int RunDiff(const CommandLine& line) {
    Comparison job{line.positional[0], line.positional[1], line.Has("ignore-times")};
    // Like diff: 1 means "they differ", so every failure is 2.
    if (Compare(job) != kExitSuccess) return kExitUsage;
    return job.differs ? kExitFailure : kExitSuccess;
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
