// IEnumSTATSTG: name order, the live cursor, counts and reverting.
#include "platform/storage/internal/enumerator_object.h"

#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/storage/internal/name_order.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::EngineTest;

// The names the enumerator returns from where it stands, one Next(1) at a time.
std::vector<std::u16string> Drain(IEnumSTATSTG* items) {
    // Leaves the cursor at the end, so a second use on the same enumerator needs a Reset first.
    // Any result other than S_OK ends the loop, which makes an error look like the end of the
    // list.
    std::vector<std::u16string> names;
    STATSTG stat;
    while (items->Next(1, &stat, nullptr) == S_OK) {
        names.emplace_back(reinterpret_cast<char16_t*>(stat.pwcsName));
        CoTaskMemFree(stat.pwcsName);
    }
    return names;
}

TEST_F(EngineTest, EnumerationFollowsTheFormatsNameOrder) {
    // Shorter names come first, and names of equal length are compared unit by unit in upper case.
    // So "A" and "b" lead, "CONTENTS" with 8 units precedes "ABCDEFGHI" with 9, and the two Greek
    // names differ only in their last letter: A before B. By raw value the small alpha, 0x03B1,
    // would have come after the capital, 0x0391.
    for (const char16_t* name : {u"ABCDEFGHIJ", u"CONTENTS", u"ABCDEFGHI", u"b", u"A", u"\x03b1lpha", u"\x0391LPHB"})
        MakeStream(root_.get(), name);
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(root_->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    EXPECT_EQ(Drain(items.get()), (std::vector<std::u16string>{u"A", u"b", u"\x03b1lpha", u"\x0391LPHB", u"CONTENTS",
                                                              u"ABCDEFGHI", u"ABCDEFGHIJ"}));
}

// The cursor is a place in the name order and not a copy of the list, so changes ahead of it show
// and changes behind it do not.
TEST_F(EngineTest, EnumeratorIsALiveCursor) {
    for (const char16_t* name : {u"a", u"c", u"e", u"g"}) MakeStream(root_.get(), name);
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(root_->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    STATSTG stat;
    ASSERT_EQ(items->Next(1, &stat, nullptr), S_OK);
    CoTaskMemFree(stat.pwcsName);
    ASSERT_EQ(items->Next(1, &stat, nullptr), S_OK);  // at "c"
    CoTaskMemFree(stat.pwcsName);
    ComPtr<IEnumSTATSTG> clone;
    // Cloned before the changes: the clone must see them too, and draining the original must not
    // move it.
    ASSERT_EQ(items->Clone(clone.Out()), S_OK);
    ASSERT_EQ(root_->DestroyElement(u"e"), S_OK);  // ahead: not returned
    MakeStream(root_.get(), u"f");                 // ahead: returned
    MakeStream(root_.get(), u"b");                 // behind: not returned
    EXPECT_EQ(Drain(items.get()), (std::vector<std::u16string>{u"f", u"g"}));
    EXPECT_EQ(Drain(clone.get()), (std::vector<std::u16string>{u"f", u"g"})) << "the clone kept the position";
    // Back at the start, the enumerator also returns "b", which was added behind the cursor.
    ASSERT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(Drain(items.get()), (std::vector<std::u16string>{u"a", u"b", u"c", u"f", u"g"}));
}

TEST_F(EngineTest, NextCountsSkipAndArguments) {
    // The order is "one", "two", "three": three units each for the first two, then five. The sizes
    // 5 and 5000 tell the streams apart in the results.
    MakeStream(root_.get(), u"one", storage_test::Pattern(5, 1));
    MakeStorage(root_.get(), u"two");
    MakeStream(root_.get(), u"three", storage_test::Pattern(5000, 1));
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(root_->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    STATSTG stats[5];
    ULONG fetched = 99;
    // Asking for more than one item needs a place for the count, or the caller could not tell how
    // many were filled.
    EXPECT_EQ(items->Next(2, stats, nullptr), E_INVALIDARG);
    EXPECT_EQ(items->Next(1, nullptr, &fetched), E_INVALIDARG);
    // Five are asked for and three exist: the call gives S_FALSE, yet the three items are valid
    // and have names to free.
    ASSERT_EQ(items->Next(5, stats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(stats[0].type, STGTY_STREAM);
    EXPECT_EQ(stats[0].cbSize.QuadPart, 5u);
    EXPECT_EQ(stats[1].type, STGTY_STORAGE);
    EXPECT_EQ(stats[2].cbSize.QuadPart, 5000u);
    // Slots past the last item are cleared, so their names are null and not leftovers.
    EXPECT_EQ(stats[3].pwcsName, nullptr);
    EXPECT_EQ(stats[3].type, 0u);
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(stats[i].pwcsName);
    EXPECT_EQ(items->Next(1, stats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(items->Reset(), S_OK);
    EXPECT_EQ(items->Skip(2), S_OK);
    // One item is left after the first skip, so passing over two more falls short.
    EXPECT_EQ(items->Skip(2), S_FALSE);
    EXPECT_EQ(root_->EnumElements(1, nullptr, 0, items.Out()), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(root_->EnumElements(0, nullptr, 0, nullptr), STG_E_INVALIDPOINTER);
}

// Between steps, children are created, destroyed and renamed at random,
// the one the cursor stands on among them; every Next returns the first
// name after the cursor among the children there are at that moment.
TEST_F(EngineTest, EnumeratorFollowsChangesAroundItsCursor) {
    // Orders the model with the storage's own comparison, so its idea of "next" and of equal names
    // is that of the directory.
    struct ByFormatOrder {
        bool operator()(const std::u16string& a, const std::u16string& b) const {
            return storage::CompareNames(a, b) < 0;
        }
    };
    std::set<std::u16string, ByFormatOrder> names;
    // A fixed seed makes each run take the same steps, so a failure can be repeated.
    std::mt19937 random(7);
    auto fresh_name = [&] {
        // Draws until the name is unused, since creating over or renaming to an existing name
        // would put the model and the file out of step.
        for (;;) {
            std::u16string name = u"n" + storage_test::U16(std::to_string(random() % 100000));
            if (!names.count(name)) return name;
        }
    };
    for (int i = 0; i < 300; ++i) {
        const std::u16string name = fresh_name();
        MakeStream(root_.get(), name.c_str());
        names.insert(name);
    }
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(root_->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    std::u16string cursor;
    // No step limit is needed: each returned name is greater than the one before it, and there are
    // finitely many names to draw from.
    for (int step = 0;; ++step) {
        STATSTG stat;
        // upper_bound does not need the cursor's own name to be in the set. If the cursor stands
        // on "n20", which is then destroyed, and "n10" and "n30" remain, the answer is "n30".
        const auto expected = cursor.empty() ? names.begin() : names.upper_bound(cursor);
        const HRESULT hr = items->Next(1, &stat, nullptr);
        if (expected == names.end()) {
            EXPECT_EQ(hr, S_FALSE) << "step " << step;
            break;
        }
        ASSERT_EQ(hr, S_OK) << "step " << step;
        cursor = reinterpret_cast<char16_t*>(stat.pwcsName);
        CoTaskMemFree(stat.pwcsName);
        ASSERT_EQ(storage_test::Utf8(cursor), storage_test::Utf8(*expected)) << "step " << step;
        // The element at the cursor, or one picked at random.
        auto pick = [&] {
            // The cursor's name was returned in this step and nothing has changed since, so it is
            // still in the set and the set is not empty. Picking it a third of the time exercises
            // changes right at the cursor.
            if (random() % 3 == 0) return cursor;
            auto it = names.begin();
            std::advance(it, random() % names.size());
            return *it;
        };
        switch (random() % 4) {
            case 0: {
                const std::u16string gone = pick();
                ASSERT_EQ(root_->DestroyElement(gone.c_str()), S_OK);
                names.erase(gone);
                break;
            }
            case 1: {
                const std::u16string from = pick();
                const std::u16string to = fresh_name();
                // The new name may fall on either side of the cursor: ahead, the element comes up
                // again under its new name; behind, it does not.
                ASSERT_EQ(root_->RenameElement(from.c_str(), to.c_str()), S_OK);
                names.erase(from);
                names.insert(to);
                break;
            }
            case 2: {
                const std::u16string added = random() % 4 == 0 && !names.count(cursor) ? cursor : fresh_name();
                MakeStream(root_.get(), added.c_str());
                names.insert(added);
                break;
            }
            default:
                break;
        }
        if (names.empty()) break;
    }
}

TEST_F(EngineTest, EnumeratorOfADestroyedStorageIsReverted) {
    // Declared outside the block so that it outlives the storage pointer and the stream, both of
    // which are released before the element is destroyed.
    ComPtr<IEnumSTATSTG> items;
    {
        ComPtr<IStorage> box = MakeStorage(root_.get(), u"Box");
        MakeStream(box.get(), u"x");
        ASSERT_EQ(box->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    }
    ASSERT_EQ(root_->DestroyElement(u"Box"), S_OK);
    STATSTG stat;
    // Even Reset is refused, so the enumerator cannot be brought back into use.
    EXPECT_EQ(items->Reset(), STG_E_REVERTED);
    EXPECT_EQ(items->Next(1, &stat, nullptr), STG_E_REVERTED);
    ComPtr<IEnumSTATSTG> clone;
    EXPECT_EQ(items->Clone(clone.Out()), STG_E_REVERTED);
}

}  // namespace
