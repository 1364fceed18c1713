/*
 * Implements the tree used as the expected picture of a compound file: its name order, lookups,
 * listings and comparison. Everything rests on the children maps being sorted by CfbNameLess,
 * which makes lookups ignore ASCII case and lets two storages be compared by walking them side by
 * side. The other functions are recursive walks from a given node, and those that need a path
 * extend one shared vector on the way down and shorten it on the way back.
 */
#include "tests/platform/storage/hardening/tree_model.h"

#include <cstdio>

namespace hardening {

namespace {

// Only a to z change; an accented letter is equal only to itself.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

std::string Sizes(const std::string& a, const std::string& b) {
    return std::to_string(a.size()) + " bytes expected, " + std::to_string(b.size()) + " found";
}

// Walks both sorted child lists in step and returns at the first mismatch, going into each
// matching pair before moving to the next.
std::string Difference(const Node& expected, const Node& actual, const Path& path) {
    const std::string where = path.empty() ? std::string("the root") : "\"" + PathText(path) + "\"";
    if (expected.storage != actual.storage)
        return where + (expected.storage ? " should be a storage" : " should be a stream");
    if (!expected.storage) {
        if (expected.bytes == actual.bytes) return {};
        // When one stream is a prefix of the other, i stops at the shorter length: 100 bytes
        // against 140 with the same start gives byte 100.
        std::size_t i = 0;
        while (i < expected.bytes.size() && i < actual.bytes.size() && expected.bytes[i] == actual.bytes[i]) ++i;
        return where + ": " + Sizes(expected.bytes, actual.bytes) + ", first difference at byte " + std::to_string(i);
    }
    auto e = expected.children.begin();
    auto a = actual.children.begin();
    for (; e != expected.children.end() && a != actual.children.end(); ++e, ++a) {
        // The names differ in spelling. If one also sorts before the other, that smaller name
        // exists on its own side only: expected Big and Small against Small alone reports Big as
        // missing. If neither sorts first, they differ just in case.
        if (e->first != a->first) {
            CfbNameLess less;
            if (less(e->first, a->first) || less(a->first, e->first))
                return where + ": \"" + NameText(less(e->first, a->first) ? e->first : a->first) +
                       (less(e->first, a->first) ? "\" is missing" : "\" should not be there");
            return where + ": \"" + NameText(a->first) + "\" should be spelt \"" + NameText(e->first) + "\"";
        }
        Path child = path;
        child.push_back(e->first);
        std::string d = Difference(e->second, a->second, child);
        if (!d.empty()) return d;
    }
    // One list ran out first, so what remains on the other side has no partner.
    if (e != expected.children.end()) return where + ": \"" + NameText(e->first) + "\" is missing";
    if (a != actual.children.end()) return where + ": \"" + NameText(a->first) + "\" should not be there";
    return {};
}

}  // namespace

bool CfbNameLess::operator()(const std::u16string& a, const std::u16string& b) const {
    // Length decides before any letter does, so "b" sorts ahead of "AA".
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = UpperAscii(a[i]);
        const char16_t y = UpperAscii(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

std::string NameText(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

std::string PathText(const Path& path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty()) out += '/';
        out += NameText(part);
    }
    return out;
}

// An empty path gives the root itself. The pointer refers into the tree and holds until that
// element or a storage above it is removed.
Node* Find(Node& root, const Path& path) {
    Node* node = &root;
    for (const auto& part : path) {
        if (!node->storage) return nullptr;
        auto it = node->children.find(part);
        if (it == node->children.end()) return nullptr;
        node = &it->second;
    }
    return node;
}

// The cast is sound because the other overload only reads the tree.
const Node* Find(const Node& root, const Path& path) { return Find(const_cast<Node&>(root), path); }

// Appends to *path, so the caller passes it empty. On failure each pushed name has been popped
// again and *path is as it was.
bool PathOfId(const Node& root, std::uint64_t id, Path* path) {
    if (root.id == id) return true;
    for (const auto& [name, child] : root.children) {
        path->push_back(name);
        if (PathOfId(child, id, path)) return true;
        path->pop_back();
    }
    return false;
}

void CollectIds(const Node& node, std::vector<std::uint64_t>* ids) {
    ids->push_back(node.id);
    for (const auto& [name, child] : node.children) CollectIds(child, ids);
}

namespace {
// path is shared by the whole walk; each element found stores its own copy.
void List(const Node& node, Path& path, std::vector<Path>* storages, std::vector<Path>* streams) {
    if (!node.storage) {
        streams->push_back(path);
        return;
    }
    storages->push_back(path);
    for (const auto& [name, child] : node.children) {
        path.push_back(name);
        List(child, path, storages, streams);
        path.pop_back();
    }
}
}  // namespace

void ListPaths(const Node& root, std::vector<Path>* storages, std::vector<Path>* streams) {
    Path path;
    List(root, path, storages, streams);
}

// The node counts itself, so an empty root gives 1.
std::size_t CountElements(const Node& node) {
    std::size_t n = 1;
    for (const auto& [name, child] : node.children) n += CountElements(child);
    return n;
}

std::size_t TotalBytes(const Node& node) {
    std::size_t n = node.bytes.size();
    for (const auto& [name, child] : node.children) n += TotalBytes(child);
    return n;
}

std::string FirstDifference(const Node& expected, const Node& actual) { return Difference(expected, actual, {}); }

}  // namespace hardening
