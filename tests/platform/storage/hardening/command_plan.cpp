/*
 * Draws random commands from a seeded generator and works out, beside each one, the state the file
 * should have afterwards. Next copies the state it is given, edits the copy the way the command
 * would, and returns it as `after`; the caller's state is never changed. The generator and the
 * name counter carry on from call to call, so a run can be repeated only with the same seed and
 * the same sequence of states. Files a command reads are written before it is returned and deleted
 * by the following Next, so the command must have finished by then.
 */
#include "tests/platform/storage/hardening/command_plan.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace hardening {

namespace {

// Cuts each UTF-16 unit to one char, so it is right only for ASCII names such as those FreshName
// makes.
std::string Narrow(const std::u16string& name) { return std::string(name.begin(), name.end()); }

std::string GuidText(const CLSID& id) {
    // The text takes 38 characters and a terminator: 32 digits, 4 hyphens and 2 braces.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                  id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Lays a tree out as pack reads one: storages as folders, streams as files.
void WriteFolder(const std::string& folder, const Node& node) {
    // The folder is made even for a storage without children, so empty storages are packed too.
    std::filesystem::create_directories(folder);
    for (const auto& [name, child] : node.children) {
        const std::string path = folder + "/" + Narrow(name);
        if (child.storage)
            WriteFolder(path, child);
        else
            WriteFile(path, child.bytes);
    }
}

}  // namespace

// Each name gets a slash before it: {e1, e2} gives "/e1/e2". The root's path has no names and
// would come out empty, hence the "/".
std::string ToolPath(const Path& path) {
    std::string text;
    for (const auto& name : path) text += "/" + Narrow(name);
    return text.empty() ? "/" : text;
}

std::string StateDifference(const FileState& expected, const FileState& actual) {
    // CLSID is 16 bytes without padding, so comparing raw memory compares exactly its fields.
    if (std::memcmp(&expected.clsid, &actual.clsid, sizeof(CLSID)) != 0)
        return "the root's CLSID is " + GuidText(actual.clsid) + ", not " + GuidText(expected.clsid);
    if (expected.state_bits != actual.state_bits)
        return "the root's state bits are " + std::to_string(actual.state_bits) + ", not " +
               std::to_string(expected.state_bits);
    return FirstDifference(expected.tree, actual.tree);
}

std::u16string CommandPlan::FreshName() {
    // The counter only goes up, so the names run e1, e2, ... and one is not made again even after
    // its element was removed. A fresh name therefore can't clash with an earlier one from the
    // same plan.
    const std::string name = "e" + std::to_string(++names_);
    return std::u16string(name.begin(), name.end());
}

std::string CommandPlan::StreamBytes() {
    // Mostly small streams (in the mini stream), some across the cutoff,
    // a few large ones that take a while to write.
    const std::uint64_t roll = Uniform(0, 99);
    // 45 rolls in 100 give 0 to 4095 bytes, 45 give 4096 to 65536, and 10 give up to 400000. Empty
    // streams can occur.
    const std::size_t size = roll < 45 ? Uniform(0, 4095) : roll < 90 ? Uniform(4096, 65536) : Uniform(65537, 400000);
    std::string bytes(size, '\0');
    const std::uint64_t seed = rng_();
    // The shift stays at 55 or below, so the eight bits kept are all seed bits. Adding i * 131
    // keeps the pattern from repeating every 56 bytes: byte 56 is byte 0 plus 168, modulo 256.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((seed >> (i % 56)) + i * 131);
    return bytes;
}

// Serves both new and replaced streams, as children[] adds the name or finds the node already
// there. The path needs at least one name, and its parent must exist in `before`, because the
// result of Find is used unchecked.
ToolCommand CommandPlan::Put(const FileState& before, const Path& path) {
    ToolCommand c{"put", {}, before};
    Node& parent = *Find(c.after.tree, Path(path.begin(), path.end() - 1));
    Node& stream = parent.children[path.back()];
    stream.storage = false;
    stream.bytes = StreamBytes();
    const std::string source = work_ + "/source";
    WriteFile(source, stream.bytes);
    c.args = {"put", file_, ToolPath(path), source};
    return c;
}

ToolCommand CommandPlan::Pack() {
    // Starts from an empty state instead of `before`: the packed file is expected to keep nothing
    // of the old one, and to have a zero CLSID and zero state bits.
    ToolCommand c{"pack", {}, FileState{}};
    c.after.tree.storage = true;
    const std::uint64_t count = Uniform(1, 8);
    // Begins with one empty path, the root, so there is a parent to pick from the first round on.
    std::vector<Path> storages{{}};
    for (std::uint64_t i = 0; i < count; ++i) {
        const Path parent = storages[Uniform(0, storages.size() - 1)];
        Path path = parent;
        path.push_back(FreshName());
        Node& node = Find(c.after.tree, parent)->children[path.back()];
        // One element in four becomes a storage, but only at depth 1 or 2, so no packed path has
        // more than three names.
        if (path.size() < 3 && Uniform(0, 3) == 0) {
            node.storage = true;
            storages.push_back(path);
        } else {
            node.bytes = StreamBytes();
        }
    }
    const std::string folder = work_ + "/pack";
    WriteFolder(folder, c.after.tree);
    c.args = {"pack", "-f", folder, file_};
    return c;
}

ToolCommand CommandPlan::Next(const FileState& before) {
    std::filesystem::remove_all(work_ + "/pack");
    std::filesystem::remove(work_ + "/source");
    std::vector<Path> storages, streams;
    ListPaths(before.tree, &storages, &streams);
    // Leaves out the first storage, taken to be the root: its path is empty, and rm and mv below
    // need a last name to split off.
    std::vector<Path> elements(storages.begin() + 1, storages.end());
    elements.insert(elements.end(), streams.begin(), streams.end());
    // Past 40 elements or 1200000 bytes, only replacing and removing are drawn, which stops the
    // file from gaining elements.
    const bool full = CountElements(before.tree) > 40 || TotalBytes(before.tree) > 1200000;
    // The list must not be empty, or size() - 1 wraps around; hence the empty() checks before the
    // calls on streams and elements.
    const auto pick = [&](const std::vector<Path>& from) { return from[Uniform(0, from.size() - 1)]; };

    // A roll that can't be carried out on this tree goes round again with new draws.
    for (;;) {
        // When full, 28 to 39 replace a stream and 40 to 45 remove an element, so two commands in
        // three are replacements.
        const std::uint64_t roll = full ? Uniform(28, 45) : Uniform(0, 99);
        if (roll < 28) {  // a new stream
            Path path = pick(storages);
            path.push_back(FreshName());
            return Put(before, path);
        }
        if (roll < 40) {  // a stream replaced
            if (streams.empty()) continue;
            return Put(before, pick(streams));
        }
        if (roll < 52) {  // an element removed with all below it
            if (elements.empty()) continue;
            const Path path = pick(elements);
            ToolCommand c{"rm", {"rm", "-r", file_, ToolPath(path)}, before};
            Find(c.after.tree, Path(path.begin(), path.end() - 1))->children.erase(path.back());
            return c;
        }
        if (roll < 66) {  // renamed, or moved to another storage
            if (elements.empty()) continue;
            const Path from = pick(elements);
            Path to = pick(storages);
            // A storage can't move into itself or below itself: /e1 to a place under /e1/e2 is
            // drawn again.
            if (to.size() >= from.size() && std::equal(from.begin(), from.end(), to.begin())) continue;
            const bool same_parent = to == Path(from.begin(), from.end() - 1);
            // Within the same parent the old name would make it a move onto itself, so a new one
            // is needed there.
            to.push_back(same_parent || Uniform(0, 1) == 0 ? FreshName() : from.back());
            ToolCommand c{"mv", {"mv", file_, ToolPath(from), ToolPath(to)}, before};
            Node& from_parent = *Find(c.after.tree, Path(from.begin(), from.end() - 1));
            Node moved = std::move(from_parent.children.at(from.back()));
            from_parent.children.erase(from.back());
            Node& to_parent = *Find(c.after.tree, Path(to.begin(), to.end() - 1));
            // A kept name may already be taken in the target storage. Drawing again is harmless,
            // as only the copy in `c` was edited.
            if (to_parent.children.count(to.back()) != 0) continue;
            to_parent.children.emplace(to.back(), std::move(moved));
            return c;
        }
        if (roll < 80) {  // storages made along a path, some of which may exist
            Path path = pick(storages);
            // The finished path has at most three names: from a storage at depth 1, one or two are
            // added.
            if (path.size() >= 3) continue;
            const std::uint64_t extra = Uniform(1, 3 - path.size());
            for (std::uint64_t i = 0; i < extra; ++i) path.push_back(FreshName());
            ToolCommand c{"mkdir", {"mkdir", "-p", file_, ToolPath(path)}, before};
            Node* node = &c.after.tree;
            for (const auto& name : path) {
                node = &node->children[name];
                node->storage = true;
            }
            return c;
        }
        if (roll < 86) {
            ToolCommand c{"setclass", {}, before};
            c.after.clsid.Data1 = static_cast<std::uint32_t>(rng_());
            c.after.clsid.Data2 = static_cast<std::uint16_t>(rng_());
            c.after.clsid.Data3 = static_cast<std::uint16_t>(rng_());
            for (auto& b : c.after.clsid.Data4) b = static_cast<std::uint8_t>(rng_());
            c.args = {"setclass", file_, "/", GuidText(c.after.clsid)};
            return c;
        }
        if (roll < 92) {
            ToolCommand c{"setstate", {}, before};
            const auto bits = static_cast<std::uint32_t>(rng_());
            const auto mask = static_cast<std::uint32_t>(rng_());
            // Only the bits set in mask change. With old bits 12, bits 3 and mask 6, the result is
            // 8 | 2 = 10.
            c.after.state_bits = (before.state_bits & ~mask) | (bits & mask);
            c.args = {"setstate", file_, "/", std::to_string(bits), std::to_string(mask)};
            return c;
        }
        return Pack();
    }
}

}  // namespace hardening
