#include "platform/storage/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/storage/internal/format.h"
#include "platform/storage/internal/name_order.h"

namespace storage {
namespace {

constexpr std::size_t kMaxProblems = 1000;

std::string Hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

class Checker {
public:
    Checker(FileSystem& fs, const std::string& path) : fs_(fs), path_(path) {}

    std::vector<std::string> Run() {
        if (OpenFile()) {
            CheckHeader();
            if (ss_ != 0) {
                LoadFat();
                CheckDirectory();
                CheckLeaks();
            }
        }
        if (dropped_ > 0) problems_.push_back("... and " + std::to_string(dropped_) + " more problems");
        return problems_;
    }

private:
    void Problem(std::string text) {
        if (problems_.size() < kMaxProblems)
            problems_.push_back(std::move(text));
        else
            ++dropped_;
    }

    // Opens the file and reads its header; the rest is read a sector at a
    // time as the check needs it, so a file of any size is checked in
    // memory that grows with its tables, not with its data.
    bool OpenFile() {
        if (int err = fs_.Open(path_, OpenMode::kRead, LockMode::kNone, &file_)) {
            Problem("file: cannot be opened (errno " + std::to_string(err) + ")");
            return false;
        }
        std::size_t done = 0;
        if (file_->Size(&file_size_) != 0 || file_->ReadAt(0, header_, kHeaderSize, &done) != 0) {
            Problem("file: cannot be read");
            return false;
        }
        if (file_size_ < kHeaderSize || done < kHeaderSize) {
            Problem("header: the file is shorter than a header (512 bytes)");
            return false;
        }
        return true;
    }

    void CheckHeader() {
        const std::uint8_t* h = header_;
        if (std::memcmp(h, kSignature, sizeof kSignature) != 0) {
            Problem("header: the signature is not D0 CF 11 E0 A1 B1 1A E1");
            return;
        }
        for (int i = 8; i < 24; ++i)
            if (h[i] != 0) {
                Problem("header: the header CLSID is not zero");
                break;
            }
        const std::uint16_t major = Load16(h + 26);
        const std::uint16_t shift = Load16(h + 30);
        if (Load16(h + 28) != 0xFFFE) Problem("header: the byte order mark is not FFFE");
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
            Problem("header: major version " + std::to_string(major) + " with sector shift " +
                    std::to_string(shift) + " is not a format version");
            return;
        }
        if (Load16(h + 32) != kMiniSectorShift) Problem("header: the mini sector shift is not 6");
        for (int i = 34; i < 40; ++i)
            if (h[i] != 0) {
                Problem("header: reserved bytes are not zero");
                break;
            }
        if (major == 3 && Load32(h + 40) != 0) Problem("header: a version 3 file has a directory sector count");
        if (Load32(h + 56) != kMiniStreamCutoff) Problem("header: the mini stream cutoff is not 4096");
        ss_ = 1u << shift;
        version4_ = major == 4;
        if (file_size_ % ss_ != 0) Problem("file: its length is not a whole number of sectors");
        file_sectors_ = file_size_ <= ss_ ? 0 : (file_size_ - ss_ + ss_ - 1) / ss_;
        if (version4_) {
            std::vector<std::uint8_t> rest(ss_ - kHeaderSize);
            std::size_t done = 0;
            if (file_->ReadAt(kHeaderSize, rest.data(), rest.size(), &done) == 0 &&
                std::any_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(done),
                            [](std::uint8_t b) { return b != 0; }))
                Problem("header: the rest of the version 4 header sector is not zero");
        }
    }

    // True when sector s lies whole inside the file.
    bool Whole(std::uint32_t s) const { return (std::uint64_t{s} + 2) * ss_ <= file_size_; }

    // Sector s's bytes, valid until the next call; nullptr (with a
    // problem) when it does not lie whole inside the file or cannot be read.
    const std::uint8_t* Sector(std::uint32_t s) {
        if (!Whole(s)) return nullptr;
        sector_.resize(ss_);
        std::size_t done = 0;
        if (file_->ReadAt((std::uint64_t{s} + 1) * ss_, sector_.data(), ss_, &done) != 0 || done != ss_) {
            Problem("file: sector " + std::to_string(s) + " cannot be read");
            return nullptr;
        }
        return sector_.data();
    }

    // The name of the chain that claimed sector s ("" when none).
    const std::string& Owner(std::uint32_t s) const { return owners_[claims_[s]]; }

    // Records that `owner` uses sector s; false (with a problem) when s is
    // out of range or used already.
    bool Claim(std::uint32_t s, const std::string& owner) {
        if (s >= file_sectors_ || !Whole(s)) {
            Problem(owner + ": sector " + std::to_string(s) + " lies outside the file");
            return false;
        }
        if (s >= claims_.size()) {
            Problem(owner + ": sector " + std::to_string(s) + " lies past the sectors the FAT numbers");
            return false;
        }
        if (claims_[s] != 0) {
            Problem(owner + ": sector " + std::to_string(s) + " is also used by " + Owner(s));
            return false;
        }
        if (owners_.back() != owner) owners_.push_back(owner);
        claims_[s] = static_cast<std::uint32_t>(owners_.size() - 1);
        return true;
    }

    void LoadFat() {
        const std::uint8_t* h = header_;
        const std::uint32_t fat_count = Load32(h + 44);
        const std::uint32_t eps = ss_ / 4;
        if (fat_count > file_sectors_) {
            Problem("header: " + std::to_string(fat_count) + " FAT sectors claimed, the file holds " +
                    std::to_string(file_sectors_) + " sectors");
            return;
        }
        // One claim per sector the FAT can number (a sector past them is
        // reported as such).
        claims_.assign(static_cast<std::size_t>(std::min<std::uint64_t>(file_sectors_, std::uint64_t{fat_count} * eps)), 0);
        std::vector<std::uint32_t> fat_sectors;
        for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
            std::uint32_t v = Load32(h + 76 + 4 * i);
            if (i < fat_count)
                fat_sectors.push_back(v);
            else if (v != kFreeSector)
                Problem("header: unused DIFAT entry " + std::to_string(i) + " is not FREESECT");
        }
        std::uint32_t next = Load32(h + 68);
        std::uint32_t difat_count = 0;
        std::vector<std::uint32_t> difat_sectors;
        while (next != kEndOfChain && next != kFreeSector) {
            if (!Claim(next, "DIFAT")) break;
            difat_sectors.push_back(next);
            ++difat_count;
            const std::uint8_t* d = Sector(next);
            if (d == nullptr) break;
            for (std::uint32_t i = 0; i + 1 < eps; ++i) {
                std::uint32_t v = Load32(d + 4 * i);
                if (fat_sectors.size() < fat_count)
                    fat_sectors.push_back(v);
                else if (v != kFreeSector)
                    Problem("DIFAT: an unused entry in sector " + std::to_string(next) + " is not FREESECT");
            }
            next = Load32(d + 4 * (eps - 1));
        }
        if (next == kFreeSector && difat_count > 0) Problem("DIFAT: the chain ends with FREESECT, not ENDOFCHAIN");
        if (difat_count != Load32(h + 72))
            Problem("header: DIFAT sector count " + std::to_string(Load32(h + 72)) + ", the chain has " +
                    std::to_string(difat_count));
        if (fat_sectors.size() < fat_count) Problem("DIFAT: lists fewer FAT sectors than the header claims");
        for (std::uint32_t s : fat_sectors) Claim(s, "FAT");
        fat_.assign(static_cast<std::size_t>(fat_sectors.size()) * eps, kFreeSector);
        for (std::size_t k = 0; k < fat_sectors.size(); ++k) {
            const std::uint8_t* f = fat_sectors[k] < file_sectors_ && fat_sectors[k] <= kMaxRegularSector
                                        ? Sector(fat_sectors[k])
                                        : nullptr;
            if (f == nullptr) continue;
            for (std::uint32_t i = 0; i < eps; ++i) fat_[k * eps + i] = Load32(f + 4 * i);
        }
        for (std::uint32_t s : fat_sectors)
            if (s < fat_.size() && fat_[s] != kFatSector) Problem("FAT: FAT sector " + std::to_string(s) + " is not marked FATSECT");
        for (std::uint32_t s : difat_sectors)
            if (s < fat_.size() && fat_[s] != kDifatSector)
                Problem("FAT: DIFAT sector " + std::to_string(s) + " is not marked DIFSECT");
        fat_loaded_ = true;
    }

    // Walks a FAT chain; the sectors in order, or stops at the first defect.
    std::vector<std::uint32_t> Walk(std::uint32_t first, const std::string& owner) {
        std::vector<std::uint32_t> chain;
        std::uint32_t s = first;
        while (s != kEndOfChain) {
            if (s > kMaxRegularSector || s >= fat_.size()) {
                Problem(owner + ": the chain holds " + Hex(s) + ", not a sector or ENDOFCHAIN");
                break;
            }
            if (!Claim(s, owner)) break;
            chain.push_back(s);
            s = fat_[s];
        }
        return chain;
    }

    std::vector<std::uint32_t> WalkMini(std::uint32_t first, const std::string& owner) {
        std::vector<std::uint32_t> chain;
        std::uint32_t s = first;
        while (s != kEndOfChain) {
            if (s >= mini_fat_.size() || s >= mini_count_) {
                Problem(owner + ": the mini chain holds " + Hex(s) + ", outside the mini stream");
                break;
            }
            if (!mini_claims_[s].empty()) {
                Problem(owner + ": mini sector " + std::to_string(s) + " is also used by " + mini_claims_[s]);
                break;
            }
            mini_claims_[s] = owner;
            chain.push_back(s);
            s = mini_fat_[s];
        }
        return chain;
    }

    struct Entry {
        std::u16string name;
        std::uint16_t name_bytes;
        std::uint8_t type, color;
        std::uint32_t left, right, child, start;
        std::uint64_t size;
        bool clsid_zero, times_zero, ctime_zero;
        std::uint32_t state;
    };

    void CheckDirectory() {
        if (!fat_loaded_) return;
        const std::uint8_t* h = header_;
        std::vector<std::uint32_t> dir_chain = Walk(Load32(h + 48), "directory");
        if (dir_chain.empty()) {
            Problem("directory: there is no directory sector");
            return;
        }
        if (version4_ && Load32(h + 40) != dir_chain.size())
            Problem("header: directory sector count " + std::to_string(Load32(h + 40)) + ", the chain has " +
                    std::to_string(dir_chain.size()));
        const std::uint32_t per_sector = ss_ / kDirEntrySize;
        for (std::uint32_t s : dir_chain) {
            const std::uint8_t* d = Sector(s);
            if (d == nullptr) return;
            for (std::uint32_t k = 0; k < per_sector; ++k) {
                const std::uint8_t* p = d + k * kDirEntrySize;
                Entry e{};
                e.name_bytes = Load16(p + 64);
                for (std::uint16_t c = 0; c + 1 < std::min<std::uint16_t>(e.name_bytes, 64) / 2; ++c)
                    e.name.push_back(static_cast<char16_t>(Load16(p + 2 * c)));
                e.type = p[66];
                e.color = p[67];
                e.left = Load32(p + 68);
                e.right = Load32(p + 72);
                e.child = Load32(p + 76);
                e.clsid_zero = std::all_of(p + 80, p + 96, [](std::uint8_t b) { return b == 0; });
                e.state = Load32(p + 96);
                e.ctime_zero = Load64(p + 100) == 0;
                e.times_zero = e.ctime_zero && Load64(p + 108) == 0;
                e.start = Load32(p + 116);
                e.size = Load64(p + 120);
                if (!version4_ && e.size > 0xFFFFFFFFu && e.type == kStreamEntry) {
                    Problem("directory: entry " + std::to_string(entries_.size()) + " has a size above 4 GiB in a version 3 file");
                    e.size &= 0xFFFFFFFFu;
                }
                entries_.push_back(e);
            }
        }
        const std::uint32_t count = static_cast<std::uint32_t>(entries_.size());
        if (entries_[0].type != kRootEntry) {
            Problem("directory: entry 0 is not the root storage");
            return;
        }
        // Mini FAT and mini stream.
        std::vector<std::uint32_t> mini_fat_chain = Walk(Load32(h + 60), "mini FAT");
        if (mini_fat_chain.size() != Load32(h + 64))
            Problem("header: mini FAT sector count " + std::to_string(Load32(h + 64)) + ", the chain has " +
                    std::to_string(mini_fat_chain.size()));
        for (std::uint32_t s : mini_fat_chain) {
            const std::uint8_t* m = Sector(s);
            if (m == nullptr) return;
            for (std::uint32_t i = 0; i < ss_ / 4; ++i) mini_fat_.push_back(Load32(m + 4 * i));
        }
        const Entry& root = entries_[0];
        std::vector<std::uint32_t> mini_stream;
        if (root.size > 0 || root.start != kEndOfChain) mini_stream = Walk(root.start, "mini stream");
        if (std::uint64_t{mini_stream.size()} * ss_ < root.size || (root.size + ss_ - 1) / ss_ < mini_stream.size())
            Problem("mini stream: its chain has " + std::to_string(mini_stream.size()) + " sectors for " +
                    std::to_string(root.size) + " bytes");
        mini_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(root.size / kMiniSectorSize, mini_fat_.size()));
        mini_claims_.assign(mini_fat_.size(), std::string());
        if (!root.ctime_zero) Problem("directory: the root entry's creation time is not zero");

        // Trees.
        std::vector<std::uint8_t> reached(count, 0);
        reached[0] = 1;
        std::vector<std::uint32_t> storages{0};
        while (!storages.empty()) {
            std::uint32_t storage = storages.back();
            storages.pop_back();
            CheckTree(storage, reached, &storages);
        }
        for (std::uint32_t i = 1; i < count; ++i) {
            const Entry& e = entries_[i];
            if (reached[i] == 0) {
                if (e.type != kUnusedEntry)
                    Problem("directory: entry " + std::to_string(i) + " is in use but no tree reaches it");
                else if (e.left != kNoStream || e.right != kNoStream || e.child != kNoStream)
                    Problem("directory: free entry " + std::to_string(i) + " has sibling or child links");
                continue;
            }
            CheckEntryData(i);
        }
        for (std::uint32_t i = 0; i < mini_count_; ++i)
            if (mini_claims_[i].empty() && mini_fat_[i] != kFreeSector)
                Problem("mini FAT: mini sector " + std::to_string(i) + " is marked used but no stream reaches it");
        for (std::size_t i = mini_count_; i < mini_fat_.size(); ++i)
            if (mini_fat_[i] != kFreeSector)
                Problem("mini FAT: entry " + std::to_string(i) + " lies past the mini stream but is not free");
    }

    std::string Label(std::uint32_t i) const {
        std::string name;
        for (char16_t c : entries_[i].name) name += c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?';
        return "entry " + std::to_string(i) + " \"" + name + "\"";
    }

    void CheckEntryData(std::uint32_t i) {
        const Entry& e = entries_[i];
        if (e.type == kStorageEntry) {
            if (e.start != 0 || e.size != 0) Problem("directory: storage " + Label(i) + " has a start sector or size");
            return;
        }
        if (!e.clsid_zero) Problem("directory: stream " + Label(i) + " has a CLSID");
        if (!e.times_zero) Problem("directory: stream " + Label(i) + " has times");
        if (e.child != kNoStream) Problem("directory: stream " + Label(i) + " has a child");
        if (e.size == 0 && e.start != kEndOfChain && e.start != 0)
            Problem("directory: empty stream " + Label(i) + " has a start sector");
        if (e.size == 0) return;
        if (e.size < kMiniStreamCutoff) {
            std::uint64_t have = WalkMini(e.start, "stream " + Label(i)).size();
            if (have != (e.size + kMiniSectorSize - 1) / kMiniSectorSize)
                Problem("stream " + Label(i) + ": " + std::to_string(have) + " mini sectors for " +
                        std::to_string(e.size) + " bytes");
        } else {
            std::uint64_t have = Walk(e.start, "stream " + Label(i)).size();
            if (have != (e.size + ss_ - 1) / ss_)
                Problem("stream " + Label(i) + ": " + std::to_string(have) + " sectors for " + std::to_string(e.size) +
                        " bytes");
        }
    }

    void CheckTree(std::uint32_t storage, std::vector<std::uint8_t>& reached, std::vector<std::uint32_t>* storages) {
        const std::uint32_t count = static_cast<std::uint32_t>(entries_.size());
        std::uint32_t top = entries_[storage].child;
        if (top == kNoStream) return;
        // Pre-order collection with parent links, rejecting anything reached twice.
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> pending{top};
        while (!pending.empty()) {
            std::uint32_t n = pending.back();
            pending.pop_back();
            if (n >= count) {
                Problem("directory: a link under " + Label(storage) + " points past the directory");
                continue;
            }
            if (reached[n] != 0) {
                Problem("directory: " + Label(n) + " is reached twice (a cycle or a shared entry)");
                continue;
            }
            reached[n] = 1;
            order.push_back(n);
            const Entry& e = entries_[n];
            if (e.type != kStorageEntry && e.type != kStreamEntry)
                Problem("directory: " + Label(n) + " in a tree has type " + std::to_string(e.type));
            if (e.name_bytes > 64 || e.name_bytes % 2 != 0 || e.name_bytes < 4)
                Problem("directory: " + Label(n) + " has name length " + std::to_string(e.name_bytes));
            else if (!IsValidNewName(e.name))
                Problem("directory: " + Label(n) + " has a name the format forbids");
            if (e.color > 1) Problem("directory: " + Label(n) + " has colour " + std::to_string(e.color));
            if (e.left != kNoStream) pending.push_back(e.left);
            if (e.right != kNoStream) pending.push_back(e.right);
            if (e.type == kStorageEntry) storages->push_back(n);
        }
        // Order and red-black properties, bottom-up over the pre-order.
        struct Facts {
            int black_height;
            const std::u16string* min;
            const std::u16string* max;
        };
        std::vector<std::uint32_t> sorted_order = order;
        std::sort(sorted_order.begin(), sorted_order.end());
        std::vector<Facts> by_index(order.size());
        std::vector<std::uint8_t> known(order.size(), 0);
        auto index = [&](std::uint32_t n) {
            return static_cast<std::size_t>(std::lower_bound(sorted_order.begin(), sorted_order.end(), n) -
                                            sorted_order.begin());
        };
        bool order_ok = true, red_ok = true, height_ok = true;
        auto red = [&](std::uint32_t n) { return n != kNoStream && n < count && entries_[n].color == kRed; };
        for (std::size_t k = order.size(); k > 0; --k) {
            std::uint32_t n = order[k - 1];
            const Entry& e = entries_[n];
            Facts f{red(n) ? 0 : 1, &e.name, &e.name};
            int heights[2] = {0, 0};
            int side = 0;
            for (std::uint32_t c : {e.left, e.right}) {
                if (c != kNoStream && c < count && std::binary_search(sorted_order.begin(), sorted_order.end(), c) &&
                    known[index(c)] != 0) {
                    const Facts& cf = by_index[index(c)];
                    heights[side] = cf.black_height;
                    if (side == 0 && CompareNames(*cf.max, e.name) >= 0) order_ok = false;
                    if (side == 1 && CompareNames(*cf.min, e.name) <= 0) order_ok = false;
                    if (side == 0) f.min = cf.min;
                    if (side == 1) f.max = cf.max;
                }
                ++side;
            }
            if (red(n) && (red(e.left) || red(e.right))) red_ok = false;
            if (heights[0] != heights[1]) height_ok = false;
            f.black_height += heights[0];
            by_index[index(n)] = f;
            known[index(n)] = 1;
        }
        std::vector<std::uint32_t> by_name = order;
        std::stable_sort(by_name.begin(), by_name.end(), [this](std::uint32_t x, std::uint32_t y) {
            return CompareNames(entries_[x].name, entries_[y].name) < 0;
        });
        for (std::size_t k = 1; k < by_name.size(); ++k) {
            if (CompareNames(entries_[by_name[k - 1]].name, entries_[by_name[k]].name) == 0)
                Problem("directory: " + Label(by_name[k - 1]) + " and " + Label(by_name[k]) + " under " +
                        Label(storage) + " have the same name");
        }
        if (!order_ok) Problem("directory: the children of " + Label(storage) + " are not in name order");
        if (red(top)) Problem("directory: the tree under " + Label(storage) + " has a red root");
        if (!red_ok) Problem("directory: the tree under " + Label(storage) + " has a red node with a red child");
        if (!height_ok) Problem("directory: the tree under " + Label(storage) + " has unequal black heights");
    }

    void CheckLeaks() {
        if (!fat_loaded_) return;
        for (std::uint32_t s = 0; s < fat_.size(); ++s) {
            std::uint32_t v = fat_[s];
            // The sector holding the range-lock bytes is kept out of every
            // chain by a mark of its own.
            const bool range_lock = s == kRangeLockOffset / ss_ - 1 && v == kEndOfChain;
            if (s < file_sectors_) {
                if (claims_[s] == 0 && v != kFreeSector && !range_lock)
                    Problem("FAT: sector " + std::to_string(s) + " is marked used but nothing reaches it");
                else if (claims_[s] != 0 && v == kFreeSector)
                    Problem("FAT: sector " + std::to_string(s) + " is used by " + Owner(s) + " but marked free");
            } else if (v != kFreeSector) {
                Problem("FAT: entry " + std::to_string(s) + " lies past the end of the file but is not free");
            }
        }
    }

    FileSystem& fs_;
    std::string path_;
    std::unique_ptr<File> file_;
    std::uint64_t file_size_ = 0;
    std::uint8_t header_[kHeaderSize] = {};
    std::vector<std::uint8_t> sector_;
    std::vector<std::string> problems_;
    std::size_t dropped_ = 0;
    std::uint32_t ss_ = 0;
    bool version4_ = false;
    std::uint64_t file_sectors_ = 0;
    bool fat_loaded_ = false;
    std::vector<std::uint32_t> fat_;
    // Per sector, the index in owners_ of the chain that claimed it (0: none).
    std::vector<std::uint32_t> claims_;
    std::vector<std::string> owners_{std::string()};
    std::vector<std::uint32_t> mini_fat_;
    std::vector<std::string> mini_claims_;
    std::uint32_t mini_count_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace

std::vector<std::string> CheckCompoundFile(FileSystem& fs, const std::string& path) {
    return Checker(fs, path).Run();
}

std::vector<std::string> CheckCompoundFile(const std::string& path) {
    return CheckCompoundFile(DefaultFileSystem(), path);
}

}  // namespace storage
