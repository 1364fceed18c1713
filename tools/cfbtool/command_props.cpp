// props: the properties of property-set streams, printed or changed.
#include <cmath>
#include <cstdio>

#include "platform/com/com.h"
#include "platform/propset/property_edit.h"
#include "platform/propset/property_names.h"
#include "platform/propset/property_set.h"
#include "platform/propset/value_text.h"
#include "platform/text/terminal_text.h"
#include "platform/text/utf.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/json_output.h"

namespace {

using propset::Property;
using propset::PropertySet;
using propset::Section;
using propset::Value;


std::string BracedGuid(const GUID& guid) { return Utf16ToUtf8(GuidText(guid)); }

// Ids with the top bit set are written in hex: 26 gives "26", but 2147483648 gives "0x80000000".
// The buffer needs 11 bytes for that, the final NUL included.
std::string IdText(std::uint32_t id) {
    if (id < 0x80000000u) return std::to_string(id);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

void AppendJsonValue(const Value& value, bool duration, std::string* out);

// Writes a single value in the JSON form that suits its type: null, true or false, a number, or a
// quoted string. A type that matches no case and none of the tests after the switch ends up as the
// hex of its bytes.
void AppendJsonScalar(const Value& value, bool duration, std::string* out) {
    switch (value.type) {
        case VT_EMPTY:
        case VT_NULL: *out += "null"; return;
        case VT_BOOL: *out += value.integer != 0 ? "true" : "false"; return;
        case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_ERROR: case VT_I8:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: *out += std::to_string(value.integer); return;
        // The cast reads the 64 bits as unsigned, so that values from 2^63 up do not come out
        // negative.
        case VT_UI8: *out += std::to_string(static_cast<std::uint64_t>(value.integer)); return;
        // JSON has no spelling for NaN or infinity, so those become null.
        case VT_R4:
        case VT_R8:
            *out += std::isfinite(value.real) ? propset::FormatValue(value, false) : "null";
            return;
        case VT_FILETIME:
            // A duration is written bare, without quotes, while other FILETIME values become
            // quoted strings.
            if (duration) {
                *out += propset::FormatValue(value, true);
            } else {
                AppendJsonText(propset::FormatValue(value, false), out);
            }
            return;
        case VT_BSTR: case VT_LPSTR: case VT_LPWSTR: case VT_STREAM: case VT_STORAGE:
        case VT_STREAMED_OBJECT: case VT_STORED_OBJECT: AppendJsonName(value.text, out); return;
        default: break;
    }
    // These go out as quoted strings, so a reader of the JSON gets a currency amount as text and
    // not as a number.
    if (value.type == VT_CY || value.type == VT_DATE || value.type == VT_CLSID) {
        AppendJsonText(propset::FormatValue(value, false), out);
        return;
    }
    // Bytes (blobs, clipboard data, raw values) as lowercase hex.
    std::string hex;
    for (char c : value.bytes) {
        char pair[3];
        // Plain char may be signed. Without the cast the byte 0x80 would widen to ffffff80 and be
        // cut to "ff" by the buffer, which has room for two digits and the NUL.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    // Clipboard data needs its format number to be understood, so it becomes an object holding
    // both the number and the hex.
    if (value.type == VT_CF) {
        *out += "{\"format\": " + std::to_string(value.clipboard_format) + ", \"hex\": ";
        AppendJsonText(hex, out);
        *out += "}";
        return;
    }
    AppendJsonText(hex, out);
}

// Lists become JSON arrays, one recursive call per item, so lists inside lists work and an empty
// one gives []. A raw value has no items to walk: with the vector or array bit set its type
// matches no case in AppendJsonScalar, and its bytes are written as hex.
void AppendJsonValue(const Value& value, bool duration, std::string* out) {
    if (value.raw || (value.type & (VT_VECTOR | VT_ARRAY)) == 0) {
        AppendJsonScalar(value, duration, out);
        return;
    }
    *out += "[";
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) *out += ", ";
        AppendJsonValue(value.items[i], false, out);
    }
    *out += "]";
}

void AppendJsonList(const std::vector<std::string>& texts, std::string* out) {
    *out += "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) *out += ", ";
        AppendJsonText(Utf16ToUtf8(Utf8ToUtf16(texts[i])), out);
    }
    *out += "]";
}

// Appends one set as a JSON object. The keys are the same whether or not the stream decoded as a
// property set; property_set tells the two apart, and damage lists what the decoder complained
// about.
void AppendSetJson(const ElementPath& path, const PropertySet& set, propset::DecodeResult result, std::string* out) {
    *out += "{\"path\": ";
    AppendJsonText(FormatPath(path), out);
    *out += ", \"property_set\": ";
    *out += result == propset::DecodeResult::kNotAPropertySet ? "false" : "true";
    *out += ", \"version\": " + std::to_string(set.version) + ", \"clsid\": ";
    AppendJsonText(BracedGuid(set.clsid), out);
    *out += ", \"damage\": ";
    AppendJsonList(set.damage, out);
    *out += ", \"sections\": [";
    for (std::size_t s = 0; s < set.sections.size(); ++s) {
        const Section& section = set.sections[s];
        if (s > 0) *out += ", ";
        *out += "{\"format_id\": ";
        AppendJsonText(BracedGuid(section.format_id), out);
        *out += ", \"code_page\": " + std::to_string(section.code_page) + ", \"damage\": ";
        AppendJsonList(section.damage, out);
        *out += ", \"properties\": [";
        // A flag is used instead of an index because the dictionary entry is skipped: were it the
        // first property, an index test would put a comma before the first one written.
        bool first = true;
        for (const Property& property : section.properties) {
            if (property.id == propset::kDictionaryId) continue;
            *out += first ? "" : ", ";
            first = false;
            *out += "{\"id\": " + std::to_string(property.id) + ", \"name\": ";
            AppendJsonName(propset::DisplayName(set, s, property.id), out);
            *out += ", \"type\": ";
            AppendJsonText(propset::TypeName(property.value.type), out);
            *out += ", \"value\": ";
            AppendJsonValue(property.value, propset::IsDurationProperty(set, s, property.id), out);
            *out += "}";
        }
        *out += "]}";
    }
    *out += "]}";
}

// Prints one set as text: a line for the path, one per section, and one per property with its four
// fields separated by tabs. The text is gathered first and written with a single call.
void PrintSet(const ElementPath& path, const PropertySet& set, propset::DecodeResult result) {
    std::string text = FormatPath(path) + "\n";
    if (result == propset::DecodeResult::kNotAPropertySet) {
        // This relies on the decoder giving at least one damage text whenever it answers
        // kNotAPropertySet; front() on an empty list is undefined.
        text += "  not a property set: " + set.damage.front() + "\n";
        std::fputs(text.c_str(), stdout);
        return;
    }
    for (const std::string& damage : set.damage) text += "  damage: " + damage + "\n";
    for (std::size_t s = 0; s < set.sections.size(); ++s) {
        const Section& section = set.sections[s];
        text += "  section " + BracedGuid(section.format_id) + ", code page " + std::to_string(section.code_page) + "\n";
        for (const std::string& damage : section.damage) text += "    damage: " + damage + "\n";
        for (const Property& property : section.properties) {
            if (property.id == propset::kDictionaryId) continue;
            // The name is put on one line so that it cannot break the row, and an empty name
            // becomes "-" so that its column is never blank.
            const std::string name = TerminalText(propset::DisplayName(set, s, property.id), TextLayout::kOneLine);
            text += "    " + IdText(property.id) + "\t" + (name.empty() ? "-" : name) + "\t" +
                    propset::TypeName(property.value.type) + "\t" +
                    propset::FormatValue(property.value, propset::IsDurationProperty(set, s, property.id)) + "\n";
        }
    }
    std::fputs(text.c_str(), stdout);
}

// Takes the sets one by one. As text each is printed at once; as JSON they are collected in out,
// and Print closes the list and writes it at the end. A failure halfway therefore leaves the
// earlier sets printed in text mode but prints no JSON at all.
struct Printer {
    bool json;
    bool any = false;
    std::string out;

    void Show(const ElementPath& path, const std::string& bytes) {
        PropertySet set;
        const propset::DecodeResult result = propset::DecodePropertySet(bytes, &set);
        if (json) {
            // The first set opens the list and later ones are set off by a comma, so two sets give
            // "[{...},", then " {...}" on the next line. Print relies on any to know whether the
            // bracket was opened.
            out += any ? ",\n " : "[";
            AppendSetJson(path, set, result, &out);
        } else {
            PrintSet(path, set, result);
        }
        any = true;
    }
};

int ShowStream(const std::string& file, StorageTree& tree, const ElementPath& path, Printer* printer) {
    ComPtr<IStream> stream;
    HRESULT hr = tree.OpenStream(path, &stream);
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    std::string bytes;
    std::string problem;
    hr = ReadPropertyStream(stream.get(), &bytes, &problem);
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    // S_FALSE is a success code that FAILED lets through, so it needs its own test; the reason is
    // then in problem.
    if (hr == S_FALSE) return ReportFailure(Subject(file, path), problem);
    printer->Show(path, bytes);
    return kExitSuccess;
}

// Every stream whose name starts with \005 at and below the storage.
int ShowStorage(const std::string& file, StorageTree& tree, ElementPath* path, Printer* printer) {
    IStorage* storage = nullptr;
    HRESULT hr = tree.Storage(*path, &storage);
    if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
    ComPtr<IEnumSTATSTG> entries;
    hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
    // The children are listed in full and the enumerator released before descending, so no
    // enumerator stays open while deeper storages are walked.
    std::vector<std::pair<std::u16string, DWORD>> children;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
        // The end of the list arrives as S_FALSE, again a success code, which is why the test is
        // for S_OK.
        if (hr != S_OK || fetched != 1) break;
        children.emplace_back(NameOf(stat), stat.type);
        // The name has been stored in the vector's own string by now, so the one in stat can be
        // freed.
        FreeName(&stat);
    }
    entries.Reset();
    for (const auto& [name, type] : children) {
        path->push_back(name);
        int status = kExitSuccess;
        if (type == STGTY_STORAGE) {
            status = ShowStorage(file, tree, path, printer);
        } else if (type == STGTY_STREAM && !name.empty() && name[0] == u'\005') {
            status = ShowStream(file, tree, *path, printer);
        }
        // The last name is removed before the status is looked at, so the caller gets its path
        // back unchanged on failure too. The first failure ends the whole walk.
        path->pop_back();
        if (status != kExitSuccess) return status;
    }
    return kExitSuccess;
}

int Print(const CommandLine& line, const ElementPath& start) {
    const std::string& file = line.positional[0];
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    Printer printer{line.Has("json"), false, {}};
    ElementPath path = start;
    // An empty path is the root, which is a storage without asking the tree.
    bool is_storage = true;
    if (!path.empty()) {
        const HRESULT hr = tree->IsStorage(path, &is_storage);
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    }
    // A stream named outright is decoded whatever its name; the test for a leading \005 applies
    // only to streams found by walking a storage.
    const int status = is_storage ? ShowStorage(file, *tree, &path, &printer) : ShowStream(file, *tree, path, &printer);
    if (status != kExitSuccess) return status;
    if (printer.json) {
        // With no set shown the opening bracket was never written, so the whole empty list is
        // written here.
        printer.out += printer.any ? "]\n" : "[]\n";
        std::fputs(printer.out.c_str(), stdout);
    }
    return kExitSuccess;
}

// --set NAME=VALUE [--type VT] or --delete NAME on the stream PATH, written
// back as one change.
int Change(const CommandLine& line, const ElementPath& path) {
    const CommandSyntax& syntax = kPropsCommand.syntax;
    const std::string& file = line.positional[0];
    const bool set = line.Has("set");
    // Equality catches both mistakes: neither option given (such as --type alone) and both given.
    if (set == line.Has("delete")) return ReportUsage(syntax, "give one of --set NAME=VALUE and --delete NAME");
    if (line.positional.size() < 3) return ReportUsage(syntax, set ? "--set needs NAME=VALUE" : "--delete needs NAME");
    // The options are plain flags, and what follows them arrives among the positional arguments:
    // FILE, PATH, NAME=VALUE, VT. A type therefore means exactly four of them, with VT last.
    if (line.Has("type") != (line.positional.size() == 4))
        return ReportUsage(syntax, line.Has("type") ? "--type needs a type such as VT_LPSTR" : "too many arguments");
    if (!set && line.Has("type")) return ReportUsage(syntax, "--type goes with --set");
    if (path.empty()) return ReportUsage(syntax, "PATH must name a property stream");
    std::string name_text = line.positional[2];
    std::string value_text;
    if (set) {
        // The first equals sign splits the argument, so Title=a=b sets Title to "a=b" and Title=
        // gives an empty value, while =x is refused. The value must be copied before resize cuts
        // it off.
        const std::size_t equals = name_text.find('=');
        if (equals == std::string::npos || equals == 0) return ReportUsage(syntax, "--set needs NAME=VALUE");
        value_text = name_text.substr(equals + 1);
        name_text.resize(equals);
    }
    std::u16string name;
    std::string error;
    if (!UnescapeName(name_text, &name, &error)) return ReportUsage(syntax, name_text + ": " + error);
    // VT_EMPTY stands for no type given and is handed on as such to SetByNameFromText.
    VARTYPE type = VT_EMPTY;
    if (line.Has("type") && !propset::TypeFromName(line.positional[3], &type))
        return ReportUsage(syntax, line.positional[3] + ": not a property type (VT_LPSTR, VT_I4, VT_BOOL, ...)");

    // The file is opened for writing only after the checks on the command line, so a usage error
    // does not touch it.
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kReadWrite, &tree); status != kExitSuccess) return status;
    ComPtr<IStream> stream;
    HRESULT hr = tree->OpenStream(path, &stream);
    std::string original;
    PropertySet properties;
    // Only --set may create a missing stream. For --delete the same result goes to the other
    // branch, which reports it like any other failure to open.
    if (hr == STG_E_FILENOTFOUND && set) {
        const std::optional<GUID> format_id = propset::FormatIdOfStreamName(path.back());
        if (!format_id) return ReportFailure(Subject(file, path), "no such stream, and its name is not a property set's");
        IStorage* parent = nullptr;
        hr = tree->Storage(ParentOf(path), &parent);
        if (SUCCEEDED(hr))
            hr = parent->CreateStream(path.back().c_str(), ChildMode(Access::kReadWrite), 0, 0, stream.Out());
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
        std::u16string wide_value = Utf8ToUtf16(value_text);
        // The new value is wrapped as a VT_LPSTR only so that the code page of the new set can be
        // chosen with its text in view. original stays empty on this path.
        Value probe;
        probe.type = VT_LPSTR;
        probe.text = wide_value;
        properties = propset::NewPropertySet(*format_id, propset::CodePageForNewSet(probe));
    } else {
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
        std::string problem;
        hr = ReadPropertyStream(stream.get(), &original, &problem);
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
        if (hr == S_FALSE) return ReportFailure(Subject(file, path), problem);
        if (propset::DecodePropertySet(original, &properties) == propset::DecodeResult::kNotAPropertySet)
            return ReportFailure(Subject(file, path), "not a property set: " + properties.damage.front());
        if (!properties.damage.empty())
            return ReportFailure(Subject(file, path), "the stream header is damaged (" + properties.damage.front() +
                                                          "); it is not rewritten");
    }
    // The edit is made to the decoded set in memory; a refused name or value leaves through error
    // with no bytes written to the stream.
    const bool changed = set ? propset::SetByNameFromText(&properties, name, value_text, type, &error)
                             : propset::RemoveByName(&properties, name, &error);
    if (!changed) return ReportFailure(Subject(file, path), error);
    std::string bytes;
    // Encoding is finished before the stream is resized, so a set that cannot be encoded does not
    // cost the old content.
    if (!propset::EncodePropertySet(original, properties, &bytes, &error))
        return ReportFailure(Subject(file, path), error);
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    // Setting the exact size first removes any old tail: when 500 bytes become 420, the last 80
    // would otherwise remain behind the new set.
    hr = stream->SetSize(size);
    LARGE_INTEGER start{};
    // Reading the old content moved the stream's position and SetSize does not reset it, so the
    // write needs this seek to the start.
    if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    // Write can report success for fewer bytes than asked, and a partly written set must count as
    // a failure.
    if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    // The stream is let go before FinishChange, so this function no longer holds it open when the
    // change is completed.
    stream.Reset();
    return FinishChange(file, *tree);
}

// Parses the optional PATH, which stays empty for the root, and chooses between printing and
// changing. A lone --type also goes to Change, which answers with the usage error.
int RunProps(const CommandLine& line) {
    ElementPath path;
    if (line.positional.size() > 1) {
        if (const int status = ParsePathArgument(kPropsCommand.syntax, line.positional[1], &path);
            status != kExitSuccess)
            return status;
    }
    if (line.Has("set") || line.Has("delete") || line.Has("type")) return Change(line, path);
    // This limit holds for printing only and so comes after the branch to Change, which takes up
    // to four arguments.
    if (line.positional.size() > 2) return ReportUsage(kPropsCommand.syntax, "too many arguments");
    return Print(line, path);
}

}  // namespace

// One argument is the least (FILE alone, to print) and four the most (a change with a type). The
// long options are listed by name only.
const Command kPropsCommand{
    {"props", "[--json] FILE [PATH] | FILE PATH [--set] NAME=VALUE [[--type] VT] | FILE PATH [--delete] NAME",
     "Prints the properties of the property set PATH, or of every property-set\n"
     "stream (a name starting with \\005) at and below the storage PATH (default\n"
     "\"/\"): per section its format identifier and code page, then per property\n"
     "its id, name, type and value, with control characters escaped; damage is\n"
     "named. --json prints a JSON list of the sets instead.\n"
     "--set NAME=VALUE sets one property of the set PATH, creating the stream\n"
     "when its name is a property set's; NAME is a well-known name (Title,\n"
     "Author, ...), a user-defined name or an id. The value keeps the stored\n"
     "type unless --type VT gives one; a new user-defined value is a Boolean\n"
     "(true/false), a number, a date (YYYY-MM-DDTHH:MM:SSZ) or text.\n"
     "--delete NAME removes one. Either change is written whole or not at all.\n",
     "", 1, 4, "json set delete type"},
    RunProps};

// Reads the whole stream into bytes, up to 64u << 20 = 67108864 bytes. Callers must test for
// S_FALSE as well as for failure, and report problem in that case.
HRESULT ReadPropertyStream(IStream* stream, std::string* bytes, std::string* problem) {
    // Far above any real property set, and bounded so that a damaged size
    // cannot make a command allocate without limit.
    constexpr ULONG kMaximumStreamSize = 64u << 20;
    return ReadWholeStream(stream, kMaximumStreamSize, "a property set can sensibly hold", bytes, problem);
}
