/*
 * Decides from the options and the file's extension whether installer names apply, decodes names
 * for display and maps typed names back to stored ones. Showing and resolving should follow the
 * same decision, since a name shown decoded may be found only through its encoding.
 */
#include "tools/cfbtool/readable_names.h"

#include "platform/formats/class_names.h"
#include "platform/formats/msi_names.h"

bool UsesMsiNames(const CommandLine& line, const std::string& file) {
    if (line.Has("no-msi-names")) return false;
    if (line.Has("msi-names")) return true;
    const std::size_t dot = file.rfind('.');
    // The dot and three letters make 4: "a.msi" has size 5 and its dot at 1.
    if (dot == std::string::npos || file.size() - dot != 4) return false;
    std::string extension = file.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return extension == "msi" || extension == "msm" || extension == "msp" || extension == "mst";
}

std::u16string ShownName(std::u16string_view name, bool msi) {
    return msi ? formats::DecodeMsiName(name) : std::u16string(name);
}

std::string FormatShownName(const PathName& name, bool msi) {
    const std::string path = FormatPath({PathName(ShownName(name, msi), name.entry)});
    // A path of one name starts with "/", which is cut off here.
    return path.substr(1);
}

std::string FormatShownPath(const ElementPath& path, bool msi) {
    if (!msi) return FormatPath(path);
    ElementPath shown;
    for (const PathName& name : path) shown.push_back(PathName(ShownName(name, true), name.entry));
    return FormatPath(shown);
}

void ResolveMsiPath(StorageTree& tree, ElementPath* path) {
    for (std::size_t depth = 1; depth <= path->size(); ++depth) {
        // Built anew from *path at each depth, so it contains the replacements already made for
        // the names above.
        ElementPath prefix(path->begin(), path->begin() + depth);
        bool is_storage = false;
        // Only a name that is not found gets the second try; any other result, errors included,
        // leaves it as typed.
        if (tree.IsStorage(prefix, &is_storage) != STG_E_FILENOTFOUND) continue;
        if (prefix.back().ByEntry()) continue;
        prefix.back() = formats::EncodeMsiName(prefix.back());
        // The comparison saves a lookup when encoding changes nothing. *path changes only when the
        // encoded name exists, so a name found in neither form stays as the user typed it.
        if (prefix.back() != (*path)[depth - 1] && SUCCEEDED(tree.IsStorage(prefix, &is_storage)))
            (*path)[depth - 1] = prefix.back();
    }
}

void AppendClassName(REFCLSID clsid, std::string* out) {
    if (const char* name = formats::WellKnownClassName(clsid)) {
        *out += " (";
        *out += name;
        *out += ')';
    }
}
