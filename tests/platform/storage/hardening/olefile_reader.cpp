/*
 * Runs a Python script on the file and rebuilds the tree from its output, one element per line as
 * kind, path and content. Names and stream bytes travel as hex, so control characters, spaces or
 * slashes in a name cannot break the splitting into fields. Each line hangs one node below a
 * parent that already exists, so the script must list storages before what they hold.
 */
#include "tests/platform/storage/hardening/olefile_reader.h"

#include <sstream>

#include "tests/platform/storage/hardening/process.h"

namespace hardening {

namespace {

bool FromHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2) return false;
    out->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) out->push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return true;
}

// Each part is the hex of a UTF-16 name with the low byte first: 61004400 becomes u"aD". Names are
// appended, so path must come in empty.
bool ParsePath(const std::string& text, Path* path) {
    std::stringstream parts(text);
    std::string part, bytes;
    while (std::getline(parts, part, '/')) {
        if (!FromHex(part, &bytes) || bytes.size() % 2) return false;
        std::u16string name;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            name.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        path->push_back(name);
    }
    return !path->empty();
}

}  // namespace

bool ReadWithOlefile(const std::string& file, Node* out, std::string* problem) {
    std::string text, err;
    const int status = Run({"/usr/bin/python3", HARDENING_SOURCE_DIR "/olefile_dump.py", file}, &text, &err);
    if (status != 0) {
        *problem = "olefile failed: " + err;
        return false;
    }
    *out = Node{};
    out->storage = true;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::stringstream fields(line);
        std::string kind, path_text, hex;
        fields >> kind >> path_text >> hex;
        Path path;
        if (!ParsePath(path_text, &path)) {
            *problem = "unreadable olefile line: " + line;
            return false;
        }
        Node* parent = Find(*out, Path(path.begin(), path.end() - 1));
        if (!parent) {
            *problem = "olefile listed \"" + PathText(path) + "\" before its storage";
            return false;
        }
        Node& node = parent->children[path.back()];
        node.storage = kind == "D";
        // When the third field is absent, hex stays empty and the stream gets no bytes.
        if (!node.storage && !FromHex(hex, &node.bytes)) {
            *problem = "unreadable olefile line: " + line;
            return false;
        }
    }
    return true;
}

}  // namespace hardening
