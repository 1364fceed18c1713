// A plain in-memory picture of a compound file: storages holding streams and
// storages, streams holding bytes. The harnesses keep one next to the engine
// and compare the two, and read the engine's files back into one.
//
// Children are ordered as the file format orders siblings (shorter names
// first, then code unit by code unit after upper-casing ASCII letters), so
// iterating a storage gives the order the engine's enumerator must give, and
// a lookup by name is case-insensitive as in the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hardening {

struct CfbNameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

struct Node {
    bool storage = false;
    std::string bytes;                                   // streams only
    std::map<std::u16string, Node, CfbNameLess> children;  // storages only
    std::uint64_t id = 0;                                // identity in the model; never compared
};

using Path = std::vector<std::u16string>;

// "a/b/c" for messages; control characters shown as \xNN.
std::string PathText(const Path& path);
std::string NameText(const std::u16string& name);

// Null when the path does not lead to an element (or leads through a stream).
Node* Find(Node& root, const Path& path);
const Node* Find(const Node& root, const Path& path);
// The path of the element with this id, or false.
bool PathOfId(const Node& root, std::uint64_t id, Path* path);
// Every id in the subtree, the root's included.
void CollectIds(const Node& node, std::vector<std::uint64_t>* ids);

// Paths of every storage (the root's empty path first) and every stream.
void ListPaths(const Node& root, std::vector<Path>* storages, std::vector<Path>* streams);
std::size_t CountElements(const Node& node);
std::size_t TotalBytes(const Node& node);

// The first difference between the two trees as a sentence, or "" when they
// hold the same names (exact case), types and bytes.
std::string FirstDifference(const Node& expected, const Node& actual);

}  // namespace hardening
