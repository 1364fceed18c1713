/*
 * Checks a most-recent-first list of file names as it appears in memory, in a QMenu and as
 * numbered registry values. MakeList builds a list bound to a menu but to no registry key. The
 * loading and saving tests open a TempRegistry first, seed the subkey with StoreList, and call
 * Loaded once the limit and key are set. Destroying a list that has a key writes it, so those
 * tests end its life in an inner block and only then read the result with StoredList.
 */
#include "components/RecentFiles.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

#include "components/errors.h"
#include "components/registry_access.h"
#include "tests/support/temp_registry.h"

namespace {

const QString kKey = QStringLiteral("\\Software\\Tarvix\\Corvane\\RecentFiles");
// The list lives in a subkey with the same name as the last part of kKey. Tests hand kKey to
// SetRegKey but seed and read this path.
const QString kListPath = kKey + QStringLiteral("\\RecentFiles");

QStringList Entries(const TRecentFiles& files) {
    QStringList list;
    for (int i = 0; i < files.Count(); ++i) list << files.GetFile(i);
    return list;
}

QStringList Captions(const QMenu& menu) {
    QStringList captions;
    for (const QAction* action : menu.actions()) captions << action->text();
    return captions;
}

// Returns void because a failing ASSERT macro returns from the enclosing function. It leaves only
// this helper, so the calling test still runs on.
void StoreList(const QStringList& values) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, kListPath);
    ASSERT_TRUE(key);
    for (int i = 0; i < values.size(); ++i)
        ASSERT_EQ(key->WriteString(QStringLiteral("File%1").arg(i), values.at(i)), ERROR_SUCCESS);
}

// The stored list as "File0=..." lines, in value order; "<none>" without the subkey.
QStringList StoredList() {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Open(HKEY_CURRENT_USER, kListPath);
    if (!key) return {"<none>"};
    QStringList lines;
    for (DWORD index = 0;; ++index) {
        char16_t name[64];
        // In and out parameter: the buffer size in characters goes in, the name length without
        // terminator comes out. It has to be set again for each value, or the next call would see
        // the previous name's length as its buffer size.
        DWORD length = 64;
        if (RegEnumValue(key->Handle(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const QString valueName = QString::fromUtf16(name, length);
        lines << valueName + "=" + key->ReadString(valueName).Text;
    }
    return lines;
}

std::unique_ptr<TRecentFiles> MakeList(QMenu* menu, int numFiles, const QStringList& names) {
    auto files = std::make_unique<TRecentFiles>();
    files->SetNumFiles(numFiles);
    files->SetMenuItem(menu);
    // Adds from last to first, since each add goes to the front: for {A, B, C} the calls are C, B,
    // A and the list reads A, B, C. The limit is set before this, or names beyond it would be
    // dropped on the way.
    for (auto name = names.crbegin(); name != names.crend(); ++name) files->AddFile(*name);
    return files;
}

struct AddCase {
    const char* name;
    QStringList initial;
    int numFiles;
    QString added;
    QStringList expected;
};

// GoogleTest finds this overload through the argument type and prints the case name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class RecentFilesAddTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(RecentFilesAddTest, NewestFirstWithoutDuplicates) {
    const AddCase& c = GetParam();
    QMenu menu;
    // Builds with the larger limit so that the whole initial list fits, then lowers it. In
    // TrimmedToNumFiles six names go in under a limit of 6, the write of 5 drops F, and adding G
    // pushes out E.
    auto files = MakeList(&menu, std::max<int>(c.numFiles, static_cast<int>(c.initial.size())), c.initial);
    files->SetNumFiles(c.numFiles);
    files->AddFile(c.added);
    EXPECT_EQ(Entries(*files), c.expected);
}

// A match ignores case and takes the new spelling, so "b" replaces "B" at the front. Case folding
// covers ASCII only, which is why the two umlaut names both stay. The lambda at the end supplies
// test name suffixes, which must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Adds, RecentFilesAddTest,
    ::testing::Values(AddCase{"CaseInsensitiveMovesToFront", {"A", "B", "C"}, 5, "b", {"b", "A", "C"}},
                      AddCase{"NewNameInserted", {"A", "B", "C"}, 5, "D", {"D", "A", "B", "C"}},
                      AddCase{"TrimmedToNumFiles",
                              {"A", "B", "C", "D", "E", "F"},
                              5,
                              "G",
                              {"G", "A", "B", "C", "D"}},
                      AddCase{"NonAsciiCaseDiffers", {"\u00C4.doc"}, 5, "\u00E4.doc", {"\u00E4.doc", "\u00C4.doc"}},
                      AddCase{"ZeroKeepsNothing", {}, 0, "A", {}},
                      AddCase{"SameNameStaysSingle", {"A"}, 5, "A", {"A"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecentFilesTest, MenuShowsNumberedEntriesOrNone) {
    QMenu menu;
    menu.addAction("placeholder from the form");
    TRecentFiles files;
    files.SetNumFiles(5);
    files.SetMenuItem(&menu);
    // Attaching the menu has removed the placeholder. An empty list shows one disabled entry whose
    // data, -1, cannot be mistaken for a list index.
    ASSERT_EQ(Captions(menu), QStringList{"<None>"});
    EXPECT_FALSE(menu.actions().at(0)->isEnabled());
    EXPECT_EQ(menu.actions().at(0)->data().toInt(), -1);

    files.AddFile("X");
    EXPECT_EQ(Captions(menu), QStringList{"1:  X"});
    files.AddFile("/home/ann/B&C.cfb");
    EXPECT_EQ(Captions(menu), (QStringList{"1:  /home/ann/B&C.cfb", "2:  X"}));
    // Captions count from 1 while the action data holds the list index from 0, so "2:  X" carries
    // 1.
    EXPECT_EQ(menu.actions().at(1)->data().toInt(), 1);
    EXPECT_TRUE(menu.actions().at(1)->isEnabled());
}

TEST(RecentFilesTest, ClickReportsEntryWithoutReordering) {
    QMenu menu;
    auto files = MakeList(&menu, 5, {"A", "B", "C"});
    QStringList clicked;
    files->SetOnFileClick([&](TRecentFiles* sender, const QString& name) {
        EXPECT_EQ(sender, files.get());
        clicked << name;
    });
    menu.actions().at(2)->trigger();
    EXPECT_EQ(clicked, QStringList{"C"});
    EXPECT_EQ(Entries(*files), (QStringList{"A", "B", "C"}));

    // A null handler is allowed: the click then does nothing, and the recorded names stay as they
    // were.
    files->SetOnFileClick(nullptr);
    menu.actions().at(0)->trigger();
    EXPECT_EQ(clicked, QStringList{"C"});
}

TEST(RecentFilesTest, ClickHandlerMayAddTheFile) {
    QMenu menu;
    auto files = MakeList(&menu, 5, {"A", "B", "C"});
    // AddFile replaces the menu entries while the clicked action is still delivering its signal,
    // so that action has to outlive the handler. No event loop runs here, hence the explicit flush
    // of deferred deletions afterwards.
    files->SetOnFileClick([&](TRecentFiles* sender, const QString& name) { sender->AddFile(name); });
    menu.actions().at(1)->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // release the replaced entries
    EXPECT_EQ(Captions(menu), (QStringList{"1:  B", "2:  A", "3:  C"}));
}

TEST(RecentFilesTest, NumFilesWriteDropsAtOnce) {
    QMenu menu;
    auto files = MakeList(&menu, 5, {"A", "B", "C", "D"});
    files->SetNumFiles(2);
    EXPECT_EQ(Entries(*files), (QStringList{"A", "B"}));
    EXPECT_EQ(Captions(menu), (QStringList{"1:  A", "2:  B"}));
    // A negative limit is stored as 0, which empties the list and brings back the "<None>" entry.
    files->SetNumFiles(-3);
    EXPECT_EQ(files->NumFiles(), 0);
    EXPECT_EQ(Captions(menu), QStringList{"<None>"});
}

TEST(RecentFilesTest, MovingToAnotherMenuItem) {
    QMenu first;
    QMenu second;
    second.addAction("placeholder");
    auto files = MakeList(&first, 5, {"A"});
    // Moving clears the entries out of the old menu and replaces whatever the new one held.
    files->SetMenuItem(&second);
    EXPECT_TRUE(first.actions().isEmpty());
    EXPECT_EQ(Captions(second), QStringList{"1:  A"});
}

TEST(RecentFilesTest, IndexOfRemoveAndBounds) {
    QMenu menu;
    auto files = MakeList(&menu, 5, {"One", "Two"});
    EXPECT_EQ(files->IndexOf("TWO"), 1);
    EXPECT_EQ(files->IndexOf("Three"), -1);
    EXPECT_FALSE(files->RemoveFile("Three"));
    // Removal ignores case just as IndexOf does. One name is left afterwards, so index 1 is
    // already out of range.
    EXPECT_TRUE(files->RemoveFile("one"));
    EXPECT_EQ(Captions(menu), (QStringList{"1:  One", "2:  Two"})) << "RemoveFile leaves the menu alone";
    EXPECT_THROW(files->GetFile(1), std::out_of_range);
    EXPECT_THROW(files->GetFile(-1), std::out_of_range);
}

struct LoadCase {
    const char* name;
    QStringList stored;
    QStringList expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class RecentFilesLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(RecentFilesLoadTest, ReadsUpToFirstEmpty) {
    TempRegistry registry;
    StoreList(GetParam().stored);
    QMenu menu;
    TRecentFiles files;
    files.SetNumFiles(5);
    files.SetRegKey(kKey);
    files.SetMenuItem(&menu);
    files.Loaded();
    EXPECT_EQ(Entries(files), GetParam().expected);
    // An empty list still has its "<None>" entry, so the menu never has fewer than one action.
    EXPECT_EQ(menu.actions().size(), std::max<qsizetype>(1, GetParam().expected.size()));
}

// Reading runs from File0 and ends at the first empty value, so "C" behind it is not reached.
// "Nothing" still creates the subkey, only without values in it.
INSTANTIATE_TEST_SUITE_P(
    Loads, RecentFilesLoadTest,
    ::testing::Values(LoadCase{"Nothing", {}, {}}, LoadCase{"StopsAtEmpty", {"A", "", "C"}, {"A"}},
                      LoadCase{"NoMoreThanNumFilesAreRead",
                               {"1", "2", "3", "4", "5", "6", "7"},
                               {"1", "2", "3", "4", "5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecentFilesTest, OverlongLoadedListCutByNextAdd) {
    TempRegistry registry;
    StoreList({"1", "2", "3", "4", "5", "6", "7"});
    TRecentFiles files;
    files.SetNumFiles(5);
    files.SetRegKey(kKey);
    files.Loaded();
    // Five of the seven stored names were loaded, so this add pushes "5" off the end.
    files.AddFile("8");
    EXPECT_EQ(Entries(files), (QStringList{"8", "1", "2", "3", "4"}));
}

TEST(RecentFilesTest, WrongValueTypeKeepsEarlierEntries) {
    TempRegistry registry;
    StoreList({"A"});
    {
        const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, kListPath);
        const DWORD number = 3;
        // File1 becomes a number where a string is expected, so loading fails after File0 has been
        // taken.
        ASSERT_EQ(RegSetValueEx(key->Handle(), u"File1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number),
                  ERROR_SUCCESS);
    }
    QMenu menu;
    TRecentFiles files;
    files.SetNumFiles(5);
    files.SetMenuItem(&menu);
    files.SetRegKey(kKey);
    try {
        files.Loaded();
        FAIL() << "no error";
    } catch (const ERegistryError& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'File1'");
    }
    // The error does not undo the load: the name read before it stays in the list, and the menu
    // already shows it.
    EXPECT_EQ(Entries(files), QStringList{"A"});
    EXPECT_EQ(Captions(menu), QStringList{"1:  A"});
}

TEST(RecentFilesTest, DestructionWritesListReplacingOldValues) {
    TempRegistry registry;
    StoreList({"old0", "old1", "old2", "old3", "old4", "old5"});
    {
        TRecentFiles files;
        files.SetNumFiles(5);
        files.SetRegKey(kKey);
        files.Loaded();
        files.AddFile("new");
        EXPECT_EQ(StoredList().size(), 6) << "nothing is written before destruction";
    }
    // The old values are replaced, not overwritten one by one: the list holds five names, and a
    // leftover File5=old5 would show up here.
    EXPECT_EQ(StoredList(), (QStringList{"File0=new", "File1=old0", "File2=old1", "File3=old2", "File4=old3"}));
}

TEST(RecentFilesTest, SaveListRaisesWhatTheRegistryRefuses) {
    TempRegistry registry;
    TRecentFiles files;
    files.SetNumFiles(5);
    files.SetRegKey(kKey);
    files.Loaded();
    files.AddFile("kept");
    files.SaveList();
    EXPECT_EQ(StoredList(), QStringList{"File0=kept"});
    // A name longer than a registry value may hold (16 MiB).
    files.AddFile(QString(9 * 1024 * 1024, u'x'));
    // 9 * 1024 * 1024 characters of two bytes each make 18 MiB, so the write is refused and
    // SaveList passes that on as an exception.
    try {
        files.SaveList();
        FAIL() << "no error";
    } catch (const ERegistryError& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'File0'");
    }
    // The destructor writes the list once more, so the oversized name is taken out first.
    files.RemoveFile(files.GetFile(0));
}

TEST(RecentFilesTest, EmptyListLeavesNoSubkey) {
    TempRegistry registry;
    StoreList({"A"});
    {
        TRecentFiles files;
        files.SetRegKey(kKey);
        files.Loaded();
        files.RemoveFile("A");
    }
    EXPECT_EQ(StoredList(), QStringList{"<none>"});
}

TEST(RecentFilesTest, NoRegKeyTouchesNoRegistry) {
    TempRegistry registry;
    StoreList({"A"});
    {
        TRecentFiles files;
        files.SetNumFiles(5);
        files.Loaded();
        EXPECT_EQ(files.Count(), 0);
        files.AddFile("B");
    }
    // Without a key neither Loaded nor the destructor reaches the registry: "A" was not read and
    // "B" is not written.
    EXPECT_EQ(StoredList(), QStringList{"File0=A"});
}

}  // namespace
