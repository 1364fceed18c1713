// The directory's red-black trees: every insertion and removal keeps each
// storage's children ordered and balanced, also for very many children and
// for trees read in other shapes.
#include "platform/storage/internal/directory.h"

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/storage/internal/name_order.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage::Directory;
using storage::kNoStream;

// Checks order, colours and black heights of storage's tree; returns the
// number of children and the tree's height.
void ExpectValidTree(const Directory& dir, std::uint32_t storage, std::size_t* count, int* height) {
    struct Item {
        std::uint32_t node;
        int depth;
    };
    *count = 0;
    *height = 0;
    std::uint32_t top = dir.at(storage).child;
    if (top == kNoStream) return;
    ASSERT_EQ(dir.at(top).color, storage::kBlack) << "the root is black";
    int black_height = -1;
    std::vector<std::pair<std::uint32_t, int>> stack{{top, 0}};
    while (!stack.empty()) {
        auto [node, blacks] = stack.back();
        stack.pop_back();
        ++*count;
        const storage::DirEntry& e = dir.at(node);
        blacks += e.color == storage::kBlack ? 1 : 0;
        for (std::uint32_t child : {e.left, e.right}) {
            if (child == kNoStream) {
                if (black_height < 0) black_height = blacks;
                ASSERT_EQ(blacks, black_height) << "every path has the same number of black nodes";
                continue;
            }
            ASSERT_EQ(dir.at(child).parent, node);
            if (e.color == storage::kRed) {
                ASSERT_EQ(dir.at(child).color, storage::kBlack) << "no red-red";
            }
            stack.push_back({child, blacks});
        }
        if (e.left != kNoStream) {
            ASSERT_LT(storage::CompareNames(dir.at(e.left).name.view(), e.name.view()), 0);
        }
        if (e.right != kNoStream) {
            ASSERT_GT(storage::CompareNames(dir.at(e.right).name.view(), e.name.view()), 0);
        }
    }
    // In-order walks, by name through Next and by links through After, must
    // visit the names sorted and agree.
    std::u16string previous;
    std::size_t walked = 0;
    std::uint32_t linked = dir.First(storage);
    for (std::uint32_t x = linked; x != kNoStream; x = dir.Next(storage, previous)) {
        if (walked > 0) {
            ASSERT_LT(storage::CompareNames(previous, dir.at(x).name.view()), 0);
        }
        ASSERT_EQ(x, linked);
        previous = std::u16string(dir.at(x).name.view());
        linked = dir.After(x);
        ++walked;
    }
    ASSERT_EQ(linked, kNoStream);
    ASSERT_EQ(walked, *count);
    *height = 2 * black_height;  // an upper bound of the depth
}

std::u16string NameOf(std::size_t i) { return u"n" + storage_test::U16(std::to_string(i * 7919 % 1000003)); }

TEST(DirectoryTest, HundredThousandChildrenStayBalancedThroughInsertsAndRemovals) {
    Directory dir(512);
    dir.InitNew();
    const std::size_t n = 100000;
    std::vector<std::uint32_t> entries;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t e = dir.NewEntry();
        dir.Modify(e).name = NameOf(i);
        dir.Modify(e).type = storage::kStreamEntry;
        dir.Insert(0, e);
        entries.push_back(e);
    }
    std::size_t count;
    int height;
    ExpectValidTree(dir, 0, &count, &height);
    EXPECT_EQ(count, n);
    EXPECT_LE(height, 2 * 17 + 2) << "O(log n) depth";
    std::mt19937 random(42);
    std::shuffle(entries.begin(), entries.end(), random);
    for (std::size_t i = 0; i < n / 2; ++i) {
        dir.Remove(entries[i]);
        dir.Free(entries[i]);
    }
    ExpectValidTree(dir, 0, &count, &height);
    EXPECT_EQ(count, n - n / 2);
    for (std::size_t i = n / 2; i < n; i += 997) EXPECT_EQ(dir.Find(0, dir.at(entries[i]).name.view()), entries[i]);
    EXPECT_EQ(dir.Find(0, u"no such name"), kNoStream);
}

TEST(DirectoryTest, RemovingEveryChildInEveryOrderOfASmallTree) {
    for (int order = 0; order < 40; ++order) {
        Directory dir(512);
        dir.InitNew();
        std::vector<std::uint32_t> entries;
        for (int i = 0; i < 12; ++i) {
            std::uint32_t e = dir.NewEntry();
            dir.Modify(e).name = NameOf(static_cast<std::size_t>(i));
            dir.Modify(e).type = storage::kStreamEntry;
            dir.Insert(0, e);
            entries.push_back(e);
        }
        std::mt19937 random(static_cast<unsigned>(order));
        std::shuffle(entries.begin(), entries.end(), random);
        for (std::uint32_t e : entries) {
            dir.Remove(e);
            dir.Free(e);
            std::size_t count;
            int height;
            ExpectValidTree(dir, 0, &count, &height);
        }
        EXPECT_EQ(dir.at(0).child, kNoStream);
    }
}

// A directory as other writers leave it: the root's children chained
// through their right links (left links for `leftwards`), in name order.
std::vector<std::uint8_t> ChainedDirectory(std::size_t children, bool leftwards) {
    const std::size_t entries = children + 1;
    std::vector<std::uint8_t> bytes((entries + 3) / 4 * 512, 0);
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < children; ++i) names.push_back(NameOf(i));
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return storage::CompareNames(a, b) < 0; });
    storage::DirEntry root;
    root.name = u"Root Entry";
    root.type = storage::kRootEntry;
    root.start = storage::kEndOfChain;
    root.child = leftwards ? static_cast<std::uint32_t>(children) : 1;
    storage::EncodeDirEntry(root, bytes.data());
    for (std::size_t i = 0; i < children; ++i) {
        storage::DirEntry e;
        e.name = names[i];
        e.type = storage::kStreamEntry;
        e.start = storage::kEndOfChain;
        const auto self = static_cast<std::uint32_t>(i + 1);
        if (leftwards && i > 0) e.left = self - 1;
        if (!leftwards && i + 1 < children) e.right = self + 1;
        storage::EncodeDirEntry(e, bytes.data() + (i + 1) * 128);
    }
    for (std::size_t i = entries; i < bytes.size() / 128; ++i)
        storage::EncodeDirEntry(storage::DirEntry{}, bytes.data() + i * 128);
    return bytes;
}

// Lookups and steps in name order in a chained tree, before its first change
// (through its sorted list of children) and after it (rebuilt balanced).
TEST(DirectoryTest, ChainedTreesAreSearchedAndWalkedInNameOrder) {
    for (const bool leftwards : {false, true}) {
        SCOPED_TRACE(leftwards ? "chained to the left" : "chained to the right");
        const std::size_t n = 3000;
        const std::vector<std::uint8_t> bytes = ChainedDirectory(n, leftwards);
        Directory dir(512);
        std::string error;
        const auto read = [&](std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
            std::copy_n(bytes.begin() + first * 512, count * 512, out);
            return S_OK;
        };
        ASSERT_EQ(dir.Parse(static_cast<std::uint32_t>(bytes.size() / 512), read, false, &error), S_OK) << error;
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(changed ? "after a change" : "as read");
            std::size_t count = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t found = dir.Find(0, NameOf(i));
                ASSERT_NE(found, kNoStream) << storage_test::Utf8(NameOf(i));
                ASSERT_EQ(dir.at(found).name.view(), NameOf(i));
            }
            EXPECT_EQ(dir.Find(0, u"n-missing"), kNoStream);
            EXPECT_EQ(dir.Find(0, u"zzzzzzzz"), kNoStream);
            std::u16string previous;
            for (std::uint32_t x = dir.First(0); x != kNoStream; x = dir.Next(0, previous)) {
                if (count > 0) {
                    ASSERT_LT(storage::CompareNames(previous, dir.at(x).name.view()), 0);
                }
                previous = std::u16string(dir.at(x).name.view());
                ++count;
            }
            EXPECT_EQ(count, n);
            if (!changed) {
                const std::uint32_t gone = dir.Find(0, NameOf(17));
                dir.Remove(gone);
                dir.Free(gone);
                const std::uint32_t back = dir.NewEntry();
                dir.Modify(back).name = NameOf(17);
                dir.Modify(back).type = storage::kStreamEntry;
                dir.Insert(0, back);
                int height = 0;
                ExpectValidTree(dir, 0, &count, &height);
                ASSERT_EQ(count, n);
                count = 0;
            }
        }
    }
}

// A directory sector as other writers leave it: the root holding one
// stream "a" (with times and a class, bytes after its name's terminator,
// a size with a high half a version-3 reader drops, an odd colour byte), a
// free entry whose links are zero instead of "no entry", and a stream no
// tree reaches (what a deletion left).
std::vector<std::uint8_t> SectorWithUnusualBytes() {
    std::vector<std::uint8_t> bytes(512, 0);
    storage::DirEntry root;
    root.name = u"Root Entry";
    root.type = storage::kRootEntry;
    root.child = 1;
    storage::EncodeDirEntry(root, bytes.data());
    storage::DirEntry a;
    a.name = u"a";
    a.type = storage::kStreamEntry;
    a.clsid = CLSID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    a.ctime = 0x01DA3D285848C080;
    a.mtime = 0x01DA3D285848C081;
    a.start = storage::kEndOfChain;
    storage::EncodeDirEntry(a, bytes.data() + 128);
    bytes[128 + 10] = 0xAB;                        // after the terminator
    storage::Store32(bytes.data() + 128 + 124, 1);  // the size's high half
    bytes[128 + 67] = 7;                           // colour
    storage::DirEntry gone;
    gone.name = u"gone";
    gone.type = storage::kStreamEntry;
    gone.start = 3;
    gone.size = 4000;
    storage::EncodeDirEntry(gone, bytes.data() + 384);
    return bytes;
}

// Entries no change touched keep their bytes as read when their sector is
// written again; an entry a change touched is written as it is now.
TEST(DirectoryTest, UnchangedEntriesKeepTheirStoredBytes) {
    const struct {
        const char* name;
        std::function<void(Directory&)> change;
        std::vector<std::uint32_t> rewritten;  // entries whose bytes may differ
    } cases[] = {
        {"RootTimeSet", [](Directory& dir) { dir.Modify(0).mtime = 5; }, {0}},
        {"StreamRenamed", [](Directory& dir) { dir.Modify(1).name = u"b"; }, {1}},
        {"FreeEntryTaken",
         [](Directory& dir) {
             const std::uint32_t taken = dir.NewEntry();
             dir.Modify(taken).name = u"new";
             dir.Modify(taken).type = storage::kStreamEntry;
             dir.Insert(0, taken);
         },
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = SectorWithUnusualBytes();
        Directory dir(512);
        std::string error;
        const auto read = [&](std::uint32_t, std::uint32_t, std::uint8_t* out) {
            std::copy(bytes.begin(), bytes.end(), out);
            return S_OK;
        };
        ASSERT_EQ(dir.Parse(1, read, false, &error), S_OK) << error;
        EXPECT_EQ(dir.at(1).mtime, 0x01DA3D285848C081u);
        std::vector<std::uint8_t> written(512);
        dir.Serialize(0, written.data());
        EXPECT_EQ(written, bytes) << "nothing changed";
        c.change(dir);
        dir.Serialize(0, written.data());
        for (std::uint32_t i = 0; i < 4; ++i) {
            const bool rewritten = std::find(c.rewritten.begin(), c.rewritten.end(), i) != c.rewritten.end();
            const bool same = std::equal(bytes.begin() + i * 128, bytes.begin() + (i + 1) * 128, written.begin() + i * 128);
            EXPECT_EQ(same, !rewritten) << "entry " << i;
        }
    }
}

class ManyChildrenTest : public storage_test::EngineTest {};

TEST_F(ManyChildrenTest, HundredThousandStreamsInOneStorageThroughTheEngine) {
    const std::size_t n = 100000;
    for (std::size_t i = 0; i < n; ++i) {
        ComPtr<IStream> stream;
        ASSERT_EQ(root_->CreateStream(NameOf(i).c_str(), storage_test::kCreateRW, 0, 0, stream.Out()), S_OK);
    }
    for (std::size_t i = 0; i < n; i += 2) ASSERT_EQ(root_->DestroyElement(NameOf(i).c_str()), S_OK);
    Reopen();
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(root_->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    std::size_t seen = 0;
    STATSTG stat;
    while (items->Next(1, &stat, nullptr) == S_OK) {
        CoTaskMemFree(stat.pwcsName);
        ++seen;
    }
    EXPECT_EQ(seen, n / 2);
    EXPECT_EQ(Problems(), std::vector<std::string>()) << "ordered, red-black, nothing leaked";
}

TEST_F(ManyChildrenTest, ListShapedTreesAreRebalancedOnTheirFirstChange) {
    const std::string source = storage_test::CorpusDir() + "/real/sheetjs-nested.cfb";
    const std::vector<std::uint8_t> bytes = storage_test::FileBytes(source);
    ASSERT_FALSE(bytes.empty()) << "missing from the checkout: " << source;
    root_.Reset();
    fs_.SetBytes(kPath, bytes);
    Reopen();
    storage_test::Tree before;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &before), S_OK);
    MakeStream(root_.get(), u"zz new");
    ASSERT_EQ(root_->DestroyElement(u"zz new"), S_OK);
    Reopen();
    storage_test::Tree after;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &after), S_OK);
    EXPECT_EQ(after.streams, before.streams);
    for (const std::string& problem : Problems())
        EXPECT_EQ(problem.find("Root Entry"), std::string::npos) << problem;
}


// Swaps the names of two entries of equal name length in the file's bytes,
// which leaves the sibling tree holding them out of name order. Every copy
// is swapped: free sectors may still hold earlier copies of the directory.
void SwapNames(std::vector<std::uint8_t>& bytes, const std::u16string& a, const std::u16string& b) {
    ASSERT_EQ(a.size(), b.size());
    auto places = [&](const std::u16string& name) {
        std::vector<std::uint8_t> pattern;
        for (char16_t c : name) {
            pattern.push_back(static_cast<std::uint8_t>(c));
            pattern.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        pattern.insert(pattern.end(), {0, 0});
        std::vector<std::size_t> found;
        for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), pattern.begin(), pattern.end())) != bytes.end();
             ++at)
            found.push_back(static_cast<std::size_t>(at - bytes.begin()));
        EXPECT_FALSE(found.empty()) << storage_test::Utf8(name);
        return found;
    };
    const std::vector<std::size_t> xs = places(a);
    const std::vector<std::size_t> ys = places(b);
    auto put = [&](std::size_t at, const std::u16string& name) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            bytes[at + 2 * i] = static_cast<std::uint8_t>(name[i]);
            bytes[at + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
        }
    };
    for (std::size_t at : xs) put(at, b);
    for (std::size_t at : ys) put(at, a);
}

struct OutOfOrderCase {
    const char* name;
    std::size_t added_size;  // bytes of the stream added after opening
};

void PrintTo(const OutOfOrderCase& c, std::ostream* os) { *os << c.name; }

class OutOfOrderTreeTest : public storage_test::EngineTest, public testing::WithParamInterface<OutOfOrderCase> {};

// A tree out of name order is rebuilt when the file opens; the first change
// must write every directory sector the rebuild touched, not only those the
// change itself touched, or the file is left with half old and half new links.
TEST_P(OutOfOrderTreeTest, FirstChangeWritesTheWholeRebuiltTree) {
    for (int i = 0; i < 12; ++i) {
        const std::u16string name = u"s" + storage_test::U16(std::to_string(10 + i));
        MakeStream(root_.get(), name.c_str(), storage_test::Pattern(100 + i, i));
    }
    root_.Reset();
    std::vector<std::uint8_t> bytes = fs_.Bytes(kPath);
    SwapNames(bytes, u"s11", u"s20");
    fs_.SetBytes(kPath, bytes);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree expected;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &expected), S_OK);
    ASSERT_EQ(expected.streams.size(), 12u);

    const std::vector<std::uint8_t> added = storage_test::Pattern(GetParam().added_size, 99);
    MakeStream(root_.get(), u"added", added);
    expected.streams["added"] = added;
    ASSERT_NO_FATAL_FAILURE(Reopen());
    storage_test::Tree after;
    ASSERT_EQ(storage_test::ReadTree(root_.get(), &after), S_OK);
    EXPECT_EQ(after.streams, expected.streams);
    EXPECT_EQ(Problems(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutOfOrderTreeTest,
                         testing::Values(OutOfOrderCase{"EmptyStream", 0}, OutOfOrderCase{"MiniStream", 100},
                                         OutOfOrderCase{"RegularStream", 5000}),
                         [](const testing::TestParamInfo<OutOfOrderCase>& info) { return std::string(info.param.name); });

}  // namespace
