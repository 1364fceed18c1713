/*
 * Turns a tree of storages and streams into the bytes of a compound file. The tree is first
 * flattened into directory entries, whose position in the list is their number in the file. Then
 * the sectors of each part are counted, the buffer is allocated once, and sector numbers are
 * handed out in rising order. The FAT is written through the same accessors that tests use
 * afterwards, which find it by the sector lists, so those lists must be filled first. Directory
 * entries are written last, because a large stream's start is known only once its sectors are
 * taken.
 */
#include "tests/platform/storage/hardening/cfb_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace hardening {

namespace {

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kDifatMark = 0xFFFFFFFC;
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kCutoff = 4096;
constexpr std::uint32_t kMini = 64;

struct DirEntry {
    std::u16string name;
    // Points into the caller's tree, which must stay in place while the file is built.
    const Node* node = nullptr;
    Path path;
    std::uint32_t left = kNone, right = kNone, child = kNone;
    std::uint8_t color = 1;  // black
    std::uint32_t start = kEnd;
    std::uint64_t size = 0;
};

// Rounds up: 5000 bytes in 512-byte sectors give 10, and 0 gives 0.
std::uint32_t DivUp(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>((a + b - 1) / b); }

// Links sorted sibling indexes into a balanced tree; nodes on the deepest
// level of a tree that is not perfect are red, the rest black, which keeps
// every path's black count equal.
std::uint32_t LinkSiblings(std::vector<DirEntry>& entries, const std::vector<std::uint32_t>& sorted) {
    if (sorted.empty()) return kNone;
    std::vector<int> depth(sorted.size());
    // A std::function, because the lambda has to call itself by name.
    std::function<std::uint32_t(int, int, int)> build = [&](int lo, int hi, int d) -> std::uint32_t {
        if (lo > hi) return kNone;
        // With four siblings the second becomes the top, the first and third its children, and the
        // fourth hangs to the right of the third at depth 2.
        const int mid = lo + (hi - lo) / 2;
        depth[mid] = d;
        DirEntry& e = entries[sorted[mid]];
        e.left = build(lo, mid - 1, d + 1);
        entries[sorted[mid]].right = build(mid + 1, hi, d + 1);
        return sorted[mid];
    };
    const std::uint32_t top = build(0, static_cast<int>(sorted.size()) - 1, 0);
    const int deepest = *std::max_element(depth.begin(), depth.end());
    // A perfect tree of depth d has 2^(d+1) - 1 nodes. Three siblings give 4 == 4 and stay all
    // black; four give 5 against 8, so the one at depth 2 turns red.
    const bool perfect = sorted.size() + 1 == (std::size_t{1} << (deepest + 1));
    for (std::size_t i = 0; i < sorted.size(); ++i) entries[sorted[i]].color = !perfect && depth[i] == deepest ? 0 : 1;
    return top;
}

void AddChildren(std::vector<DirEntry>& entries, std::uint32_t parent) {
    std::vector<std::uint32_t> kids;
    const Node* node = entries[parent].node;
    // A copy, since push_back below may move the entries and leave a reference dangling. The node
    // pointer survives because it points into the tree.
    const Path base = entries[parent].path;
    for (const auto& [name, child] : node->children) {  // already in the format's order
        DirEntry e;
        e.name = name;
        e.node = &child;
        e.path = base;
        e.path.push_back(name);
        kids.push_back(static_cast<std::uint32_t>(entries.size()));
        entries.push_back(std::move(e));
    }
    entries[parent].child = LinkSiblings(entries, kids);
    // Descends only after all siblings are appended and linked, so siblings have consecutive
    // numbers and a storage's children come after them.
    for (std::uint32_t k : kids)
        if (entries[k].node->storage) AddChildren(entries, k);
}

}  // namespace

// Writes the low byte first whatever the host's byte order, and needs no alignment: 0xFFFE becomes
// FE FF.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint8_t* BuiltFile::Sector(std::uint32_t sector) {
    // The header fills the space of one sector, hence the + 1: sector 0 starts at byte 512, or
    // 4096 in version 4. The number is not checked against the file's size.
    return bytes.data() + (static_cast<std::size_t>(sector) + 1) * sector_size;
}

std::uint8_t* BuiltFile::Entry(std::uint32_t index) {
    // With 512-byte sectors four entries fit in each, so entry 5 is at byte 128 of the second
    // directory sector.
    const std::uint32_t per = sector_size / 128;
    return Sector(directory_sectors[index / per]) + (index % per) * 128;
}

std::uint32_t BuiltFile::IndexOf(const Path& path) const {
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].path == path) return i;
    // Not a usable index: a path that is not in the file must be caught before indexing entries
    // with the result.
    return kNone;
}

std::uint32_t BuiltFile::Fat(std::uint32_t sector) {
    // Sector 130 has its entry in the second FAT sector at byte 8 (130 / 128 = 1, 130 % 128 = 2).
    // A sector beyond the FAT's reach would index past fat_sectors.
    const std::uint32_t per = sector_size / 4;
    return Get32(Sector(fat_sectors[sector / per]) + (sector % per) * 4);
}

void BuiltFile::SetFat(std::uint32_t sector, std::uint32_t value) {
    const std::uint32_t per = sector_size / 4;
    Put32(Sector(fat_sectors[sector / per]) + (sector % per) * 4, value);
}

std::uint32_t BuiltFile::MiniFat(std::uint32_t mini_sector) {
    const std::uint32_t per = sector_size / 4;
    return Get32(Sector(mini_fat_sectors[mini_sector / per]) + (mini_sector % per) * 4);
}

void BuiltFile::SetMiniFat(std::uint32_t mini_sector, std::uint32_t value) {
    // The number counts 64-byte mini sectors, not file sectors. Without small streams
    // mini_fat_sectors is empty and no number is valid.
    const std::uint32_t per = sector_size / 4;
    Put32(Sector(mini_fat_sectors[mini_sector / per]) + (mini_sector % per) * 4, value);
}

BuiltFile BuildCompoundFile(const Node& root, const BuildOptions& options) {
    BuiltFile out;
    out.sector_size = options.major_version == 4 ? 4096 : 512;
    const std::uint32_t ss = out.sector_size;
    const std::uint32_t per = ss / 4;

    std::vector<DirEntry> entries(1);
    entries[0].name = u"Root Entry";
    entries[0].node = &root;
    AddChildren(entries, 0);

    // Where the bytes go: small streams into the mini stream, the rest into
    // their own sectors.
    std::uint32_t mini_sectors = 0;
    std::uint32_t big_sectors = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        DirEntry& e = entries[i];
        if (e.node->storage) {
            e.start = 0;
            continue;
        }
        e.size = e.node->bytes.size();
        // An empty stream keeps the end mark as its start and takes no sector.
        if (e.size == 0) continue;
        // The cutoff itself belongs to the large side: 4095 bytes go to the mini stream, 4096 get
        // 8 sectors of their own.
        if (e.size < kCutoff) {
            e.start = mini_sectors;
            mini_sectors += DivUp(e.size, kMini);
        } else {
            big_sectors += DivUp(e.size, ss);
        }
    }
    const std::uint32_t dir_count = DivUp(entries.size() * 128, ss);
    const std::uint32_t mini_fat_count = DivUp(std::uint64_t{mini_sectors} * 4, ss);
    const std::uint32_t mini_stream_count = DivUp(std::uint64_t{mini_sectors} * kMini, ss);
    const std::uint32_t data = dir_count + mini_fat_count + mini_stream_count + big_sectors;
    std::uint32_t fat_count = std::max<std::uint32_t>(1, options.min_fat_sectors);
    std::uint32_t difat_count = 0;
    // The FAT must also cover its own sectors and those of the DIFAT, so its size depends on
    // itself and is searched upwards. With 128 entries per sector, 127 data sectors fit one FAT
    // sector (128 >= 1 + 127), while 128 need two.
    for (;; ++fat_count) {
        // Each DIFAT sector gives its last slot to the link, leaving 127 in version 3: 236 FAT
        // sectors need one, 237 need two.
        difat_count = fat_count > 109 ? DivUp(fat_count - 109, per - 1) : 0;
        if (std::uint64_t{fat_count} * per >= std::uint64_t{fat_count} + difat_count + data) break;
    }
    const std::uint32_t total = fat_count + difat_count + data;
    out.bytes.assign((static_cast<std::size_t>(total) + 1) * ss, 0);

    std::uint32_t next = 0;
    // The order of the calls fixes the layout. Taking nothing returns the end mark, which is what
    // the header needs as the start of an absent part.
    auto take = [&](std::uint32_t n, std::vector<std::uint32_t>* list) {
        const std::uint32_t first = next;
        for (std::uint32_t i = 0; i < n; ++i) list->push_back(next++);
        return n ? first : kEnd;
    };
    take(fat_count, &out.fat_sectors);
    take(difat_count, &out.difat_sectors);
    const std::uint32_t dir_start = take(dir_count, &out.directory_sectors);
    const std::uint32_t mini_fat_start = take(mini_fat_count, &out.mini_fat_sectors);
    std::vector<std::uint32_t> mini_stream;
    const std::uint32_t mini_stream_start = take(mini_stream_count, &mini_stream);

    // The buffer is zeroed, and a zero entry would read as a link to sector 0, so every entry is
    // marked free before the real ones are set.
    for (std::uint32_t s = 0; s < fat_count * per; ++s) out.SetFat(s, kFree);
    for (std::uint32_t s : out.fat_sectors) out.SetFat(s, kFatMark);
    for (std::uint32_t s : out.difat_sectors) out.SetFat(s, kDifatMark);
    auto chain = [&](const std::vector<std::uint32_t>& sectors) {
        for (std::size_t i = 0; i < sectors.size(); ++i) out.SetFat(sectors[i], i + 1 < sectors.size() ? sectors[i + 1] : kEnd);
    };
    chain(out.directory_sectors);
    chain(out.mini_fat_sectors);
    chain(mini_stream);

    // Mini FAT and mini stream contents.
    for (std::uint32_t m = 0; m < mini_fat_count * per; ++m) out.SetMiniFat(m, kFree);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const DirEntry& e = entries[i];
        if (e.node->storage || e.size == 0) continue;
        if (e.size < kCutoff) {
            const std::uint32_t n = DivUp(e.size, kMini);
            for (std::uint32_t k = 0; k < n; ++k) {
                out.SetMiniFat(e.start + k, k + 1 < n ? e.start + k + 1 : kEnd);
                // Since 64 divides the sector size, a mini sector never straddles two sectors.
                // Mini sector 9 begins at byte 576, which is byte 64 of the second 512-byte sector
                // of the mini stream.
                const std::uint64_t at = std::uint64_t{e.start + k} * kMini;
                // The last piece may be short: of 300 bytes the fifth mini sector gets 44, and the
                // rest of it stays zero.
                const std::size_t len = std::min<std::uint64_t>(kMini, e.size - std::uint64_t{k} * kMini);
                std::memcpy(out.Sector(mini_stream[at / ss]) + at % ss, e.node->bytes.data() + std::size_t{k} * kMini, len);
            }
        } else {
            std::vector<std::uint32_t> sectors;
            // Stored in the list itself, as the directory loop at the end reads the start from
            // there.
            entries[i].start = take(DivUp(e.size, ss), &sectors);
            chain(sectors);
            for (std::size_t k = 0; k < sectors.size(); ++k) {
                const std::size_t len = std::min<std::uint64_t>(ss, e.size - k * ss);
                std::memcpy(out.Sector(sectors[k]), e.node->bytes.data() + k * ss, len);
            }
        }
    }
    // The root's entry describes the mini stream. Its size counts whole mini sectors, so a single
    // stream of 300 bytes makes it 320.
    entries[0].start = mini_stream_start;
    entries[0].size = std::uint64_t{mini_sectors} * kMini;

    // DIFAT: the first 109 FAT sectors in the header, the rest in DIFAT sectors.
    std::uint8_t* header = out.bytes.data();
    for (std::size_t i = 0; i < out.difat_sectors.size(); ++i) {
        std::uint8_t* d = out.Sector(out.difat_sectors[i]);
        for (std::uint32_t k = 0; k < per - 1; ++k) {
            // Continues where the header's 109 slots stop: in version 3 the second DIFAT sector
            // begins with FAT sector number 236 of the list.
            const std::size_t f = 109 + i * (per - 1) + k;
            Put32(d + 4 * k, f < out.fat_sectors.size() ? out.fat_sectors[f] : kFree);
        }
        Put32(d + 4 * (per - 1), i + 1 < out.difat_sectors.size() ? out.difat_sectors[i + 1] : kEnd);
    }

    static const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header, signature, 8);
    Put16(header + 24, 0x3E);
    Put16(header + field::kMajorVersion, static_cast<std::uint16_t>(options.major_version));
    Put16(header + 28, 0xFFFE);
    Put16(header + field::kSectorShift, options.major_version == 4 ? 12 : 9);
    Put16(header + field::kMiniSectorShift, 6);
    // The format requires 0 here in version 3; only version 4 stores the number of directory
    // sectors.
    Put32(header + 40, options.major_version == 4 ? dir_count : 0);
    Put32(header + field::kFatSectorCount, fat_count);
    Put32(header + field::kFirstDirectorySector, dir_start);
    Put32(header + field::kMiniStreamCutoff, kCutoff);
    Put32(header + 60, mini_fat_start);
    Put32(header + 64, mini_fat_count);
    Put32(header + field::kFirstDifatSector, difat_count ? out.difat_sectors[0] : kEnd);
    Put32(header + 72, difat_count);
    // The 109 slots from byte 76 end exactly at byte 512; in version 4 the rest of the header's
    // sector stays zero.
    for (std::uint32_t i = 0; i < 109; ++i) Put32(header + 76 + 4 * i, i < fat_count ? out.fat_sectors[i] : kFree);

    // Directory: the entries, then unused ones up to the end of the sector.
    for (std::uint32_t i = 0; i < dir_count * (ss / 128); ++i) {
        std::uint8_t* p = out.Entry(i);
        // Set for unused entries too, because a zero left in a link would point to entry 0, the
        // root.
        Put32(p + field::kEntryLeft, kNone);
        Put32(p + field::kEntryRight, kNone);
        Put32(p + field::kEntryChild, kNone);
        if (i >= entries.size()) continue;
        const DirEntry& e = entries[i];
        for (std::size_t k = 0; k < e.name.size(); ++k) Put16(p + 2 * k, e.name[k]);
        // The length is in bytes and includes the closing zero: "Root Entry" gives 22. The name
        // field has 64 bytes, so a name may have at most 31 units.
        Put16(p + field::kEntryNameLength, static_cast<std::uint16_t>((e.name.size() + 1) * 2));
        p[field::kEntryType] = i == 0 ? 5 : e.node->storage ? 1 : 2;
        p[67] = i == 0 ? 1 : e.color;
        Put32(p + field::kEntryLeft, e.left);
        Put32(p + field::kEntryRight, e.right);
        Put32(p + field::kEntryChild, e.child);
        Put32(p + field::kEntryStart, e.start);
        Put32(p + field::kEntrySize, static_cast<std::uint32_t>(e.size));
        Put32(p + field::kEntrySize + 4, static_cast<std::uint32_t>(e.size >> 32));
        // Copied out of the working list, so the result does not depend on the tree once the build
        // is done.
        out.entries.push_back({e.path, e.node->storage, e.start, e.size});
    }
    return out;
}

}  // namespace hardening
