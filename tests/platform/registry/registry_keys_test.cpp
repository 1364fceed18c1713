/*
 * Checks how the registry functions treat names, paths, handles, buffers and deletions, by calling
 * them and comparing return codes and results. The tests build on the RegistryTest fixture, whose
 * CreateKey hands back an open handle that the test has to close. SubkeyNames and ValueNames turn
 * index-based enumeration into vectors, so that order and spelling can be compared in one step.
 * Where a result must outlive the cached state, a test calls ForgetCache and looks again. The two
 * parameterized suites feed tables of names and paths through one test body each.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "tests/platform/registry/registry_fixture.h"

namespace {

// Collects the names by asking for index 0, 1, 2 and so on until the call reports
// ERROR_NO_MORE_ITEMS. The 256-unit buffer fits the longest key name that the path cases accept,
// 255 units, plus its NUL.
std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        // The call overwrites length with the size of the name it found, so it has to be set to
        // the full capacity again on each pass.
        DWORD length = 256;
        const LONG rc = RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        // EXPECT_EQ records a failure but does not leave the loop. Without this break, an error
        // that comes back for every index, such as ERROR_KEY_DELETED, would keep the loop running
        // forever.
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// Works like SubkeyNames, but on values, and passes no type or data buffer because only the names
// matter. Value names may be much longer than key names; one that does not fit in 256 units ends
// the list early with a failed expectation.
std::vector<std::u16string> ValueNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        const LONG rc = RegEnumValue(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(rc, ERROR_SUCCESS);
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

// One pair of spellings: created is stored first, looked_up is then used to find it, and same says
// whether the two must count as one name.
struct NameCase {
    const char* label;
    std::u16string created;
    std::u16string looked_up;
    bool same;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in messages
// instead of dumping the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class NameMatching : public RegistryTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameMatching, KeysAndValuesMatchIgnoringCaseAndKeepTheirCase) {
    const NameCase& c = GetParam();
    // The same spelling names both a key below Names and a value inside that key, so each case
    // tests key and value matching together.
    HKEY key = CreateKey((u"Names\\" + c.created).c_str());
    ASSERT_EQ(RegSetString(key, u"", c.created.c_str(), u"value"), ERROR_SUCCESS);

    HKEY again = nullptr;
    // The parent is spelled NAMES here and Names above, so ignoring case has to work for every
    // component of the path, not just the last.
    const LONG open_rc = RegOpenKeyEx(HKEY_CURRENT_USER, (u"NAMES\\" + c.looked_up).c_str(), 0, KEY_READ, &again);
    EXPECT_EQ(open_rc, c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    std::u16string text;
    EXPECT_EQ(RegGetString(key, u"", c.looked_up.c_str(), &text), c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);

    // Creating or setting under the other spelling keeps the first spelling.
    HKEY created = CreateKey((u"names\\" + c.looked_up).c_str());
    // For a matching pair this overwrites the existing value; for a differing pair it adds a
    // second one. The checks below rely on that: one name left, or two.
    ASSERT_EQ(RegSetString(key, u"", c.looked_up.c_str(), u"second"), ERROR_SUCCESS);
    HKEY names = CreateKey(u"Names");
    const std::vector<std::u16string> expected_keys =
        c.same ? std::vector<std::u16string>{c.created} : std::vector<std::u16string>{};
    if (c.same) {
        EXPECT_EQ(SubkeyNames(names), expected_keys);
        EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{c.created});
        // Reading through the first spelling must give the text written through the second, which
        // shows that both reach one value and not two.
        EXPECT_EQ(RegGetString(key, u"", c.created.c_str(), &text), ERROR_SUCCESS);
        EXPECT_EQ(text, u"second");
    } else {
        EXPECT_EQ(SubkeyNames(names).size(), 2u);
        EXPECT_EQ(ValueNames(key).size(), 2u);
    }
    ForgetCache();
    if (c.same) {
        EXPECT_EQ(SubkeyNames(names), expected_keys);
    }
    // In the cases that must not match, the open above failed and again is still null, hence the
    // test before closing.
    for (HKEY k : {key, again, created, names})
        if (k != nullptr) RegCloseKey(k);
}

// The pairs go beyond ASCII, where one fixed offset between cases is not enough: in the Cyrillic
// case U+041F and U+043F differ by 0x20, but U+0451 and U+0401 by 0x50, and U+00FF has its capital
// at U+0178, outside Latin-1. The last three cases must stay distinct: folding maps one character
// to one, so a sharp s never equals SS, and a trailing blank is part of the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameMatching,
    ::testing::Values(NameCase{"AsciiLetters", u"MixedCase", u"mIXEDcASE", true},
                      NameCase{"DigitsAndPunctuation", u"Key-1.2_x", u"KEY-1.2_X", true},
                      NameCase{"Latin1", u"\u00c4rger\u00ff", u"\u00e4RGER\u0178", true},
                      NameCase{"LatinExtendedA", u"\u0141\u00f3d\u017a", u"\u0142\u00d3D\u0179", true},
                      NameCase{"Greek", u"\u03a3\u03bf\u03c6\u03af\u03b1", u"\u03c3\u039f\u03a6\u038a\u0391", true},
                      NameCase{"Cyrillic", u"\u041f\u0440\u0438\u0432\u0435\u0442\u0451",
                               u"\u043f\u0420\u0418\u0412\u0415\u0422\u0401", true},
                      NameCase{"FullWidth", u"\uff41\uff42", u"\uff21\uff22", true},
                      NameCase{"DifferentLetters", u"Alpha", u"Alpho", false},
                      NameCase{"SharpSIsNotSS", u"Stra\u00dfe", u"STRASSE", false},
                      NameCase{"TrailingBlankCounts", u"Name ", u"Name", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveOrderValuesInCreationOrder) {
    HKEY key = CreateKey(u"Order");
    for (const char16_t* name : {u"b", u"_x", u"A", u"c", u"B2", u"\u00e4"}) RegCloseKey(CreateKey(name, key));
    // The place of _x shows that names compare by their upper-case forms: '_' is 0x5F, above 'C'
    // at 0x43 but below 'c' at 0x63, so lower-case folding would put it before the letters. A name
    // that is a prefix of another comes first, as b before B2.
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"A", u"b", u"B2", u"c", u"_x", u"\u00e4"}));

    // The empty name is the key's default value. It is listed like the others, at the position
    // where it was created.
    for (const char16_t* name : {u"z", u"a", u"M", u""}) ASSERT_EQ(RegSetString(key, u"", name, u"v"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"z", u"a", u"M", u""}));
    // Deleting and setting a value again moves it to the end, while overwriting keeps its place
    // and spelling. The list goes from z, a, M, "" to z, M, "" after the delete, then to z, M, "",
    // a; setting Z only replaces the text of z.
    ASSERT_EQ(RegDeleteValue(key, u"A"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, u"", u"a", u"back"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, u"", u"Z", u"replaced"), ERROR_SUCCESS);
    const std::vector<std::u16string> expected{u"z", u"M", u"", u"a"};
    EXPECT_EQ(ValueNames(key), expected);
    // The creation order has to survive a reload, so it must be kept in what is stored and not
    // only in memory.
    ForgetCache();
    EXPECT_EQ(ValueNames(key), expected);

    DWORD subkeys = 0, values = 0;
    EXPECT_EQ(RegQueryInfoKey(key, &subkeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 6u);
    EXPECT_EQ(values, 4u);
    char16_t name[8];
    DWORD length = 8;
    // An index equal to the count is the first one out of range: six subkeys have indexes 0 to 5,
    // and four values 0 to 3.
    EXPECT_EQ(RegEnumKeyEx(key, 6, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

// Sizes of data are in bytes, lengths of names in UTF-16 units. When a name does not fit, the
// length reported back includes the NUL; after a successful call it does not.
TEST_F(RegistryTest, SmallBuffersGiveMoreDataWithTheNeededSize) {
    HKEY key = CreateKey(u"Buffers");
    ASSERT_EQ(RegSetString(key, u"", u"Text", u"abcdef"), ERROR_SUCCESS);
    RegCloseKey(CreateKey(u"Subkey", key));

    // Six letters and a NUL take 7 * 2 = 14 bytes. The alignment lets the bytes be read as
    // char16_t further down.
    alignas(char16_t) BYTE data[14];
    DWORD size = 4;
    DWORD type = 0;
    // A buffer that is too small still yields the type and the needed size, so a caller can
    // allocate and ask again.
    EXPECT_EQ(RegQueryValueEx(key, u"Text", nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(type, REG_SZ);
    size = 14;
    EXPECT_EQ(RegQueryValueEx(key, u"text", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"abcdef");

    char16_t name[8];
    DWORD length = 6;  // "Subkey" needs 7 with its NUL
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 7u);
    // The failed call left length at 7, which is exactly enough, so the retry needs no new
    // assignment.
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 6u);

    // Here both buffers are too small, and a single call must report both needed sizes.
    length = 4;  // "Text" needs 5
    size = 0;
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(size, 14u);
    // Now the name fits and the data is one byte short, which must fail just the same.
    length = 8;
    size = 13;
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    // Only length is reset: size still holds the 14 that the failed call reported, and that is the
    // exact fit for data.
    length = 8;
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Text");
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingTreesKeysAndValues) {
    HKEY top = CreateKey(u"Top");
    // Setting a value creates the missing keys on its path, so this one call makes A, A\B and
    // A\B\C.
    ASSERT_EQ(RegSetString(top, u"A\\B\\C", u"v", u"deep"), ERROR_SUCCESS);
    // A null value name addresses the default value of the key.
    ASSERT_EQ(RegSetString(top, u"A", nullptr, u"default"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(top, u"Other", u"v", u"kept"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(top, u"", u"own", u"value"), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKey(top, u"A"), ERROR_ACCESS_DENIED);  // has subkeys
    // Only the last component goes. A and A\B remain, which leaves a real tree for RegDeleteTree
    // to remove two lines below.
    EXPECT_EQ(RegDeleteKey(top, u"A\\B\\C"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(top, u"A\\B\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(top, u"a"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(top, u"A"), ERROR_FILE_NOT_FOUND);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(top, u"A\\B", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    // A failed open must leave the output handle null.
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(SubkeyNames(top), std::vector<std::u16string>{u"Other"});

    EXPECT_EQ(RegDeleteValue(top, u"missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(top, u"OWN"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(top, u"own"), ERROR_FILE_NOT_FOUND);

    // Gives top a value again beside the subkey Other, so that emptying it has both kinds of
    // content to remove.
    ASSERT_EQ(RegSetString(top, u"", u"again", u"value"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(top, nullptr), ERROR_SUCCESS);  // empties, keeps the key
    // Starting from 1 makes sure that the zeros below were written by the call and are not just
    // the initial values.
    DWORD subkeys = 1, values = 1;
    EXPECT_EQ(RegQueryInfoKey(top, &subkeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
    ForgetCache();
    HKEY reopened = nullptr;
    // A key with neither values nor subkeys still exists, and still does after a reload.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Top", 0, KEY_READ, &reopened), ERROR_SUCCESS);
    RegCloseKey(reopened);

    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // a root key
    // An empty path means the key behind the handle. This succeeds only because the tree delete
    // above removed its subkeys; with subkeys it would be refused like A at the start.
    EXPECT_EQ(RegDeleteKey(top, u""), ERROR_SUCCESS);                       // the key itself
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Top", 0, KEY_READ, &reopened), ERROR_FILE_NOT_FOUND);
    RegCloseKey(top);
}

// A handle belongs to the key it was opened on and not to the path: once that key is deleted,
// using the handle fails, even if a key of the same name appears later.
TEST_F(RegistryTest, HandlesToDeletedKeysReportKeyDeleted) {
    HKEY parent = CreateKey(u"Parent");
    HKEY child = CreateKey(u"Child\\Grandchild", parent);
    HKEY sibling = CreateKey(u"Sibling", parent);
    // The delete goes through another handle and another spelling, so the handle child learns of
    // it only through the key itself.
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"PARENT\\child"), ERROR_SUCCESS);

    // Recreating the key does not revive a handle to the deleted one.
    HKEY recreated = CreateKey(u"Parent\\Child\\Grandchild");
    DWORD size = 0;
    BYTE byte = 0;
    HKEY sub = nullptr;
    char16_t name[4];
    DWORD length = 4;
    EXPECT_EQ(RegQueryValueEx(child, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(child, u"x", 0, REG_BINARY, &byte, 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyEx(child, u"sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
    // A null path would reopen the key of the handle, and that is refused too once the key is
    // deleted.
    EXPECT_EQ(RegOpenKeyEx(child, nullptr, 0, KEY_READ, &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyEx(child, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetString(recreated, u"", u"x", u"fine"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetString(sibling, u"", u"x", u"fine"), ERROR_SUCCESS);
    // Handles to deleted keys still have to be closed, and closing them succeeds.
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);

    // Emptying a key deletes what is below it, not the key itself.
    EXPECT_EQ(RegDeleteTree(parent, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetString(sibling, u"", u"x", u"late"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetString(parent, u"", u"x", u"fine"), ERROR_SUCCESS);
    // At this point sibling and recreated both refer to deleted keys, while parent is still live;
    // all three must close without error.
    for (HKEY k : {parent, sibling, recreated}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

// A path to create below HKEY_CURRENT_USER and the code that RegCreateKeyEx must return for it.
struct PathCase {
    const char* label;
    std::u16string path;
    LONG expected;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.label; }

class PathRules : public RegistryTest, public ::testing::WithParamInterface<PathCase> {};

// A path that is accepted must be new and must open again under the same text. One that is refused
// must leave no trace, so the whole path has to be checked before the first key is made: for A
// followed by an overlong name, A must not appear. The count of zero holds only if the root starts
// out empty.
TEST_P(PathRules, CreateAcceptsOrRefusesThePath) {
    const PathCase& c = GetParam();
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition),
              c.expected);
    if (c.expected == ERROR_SUCCESS) {
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, c.path.c_str(), 0, KEY_READ, &opened), ERROR_SUCCESS);
        RegCloseKey(opened);
        RegCloseKey(key);
    } else {
        EXPECT_EQ(key, nullptr);
        DWORD subkeys = 1;
        EXPECT_EQ(RegQueryInfoKey(HKEY_CURRENT_USER, &subkeys, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(subkeys, 0u);  // nothing was created on the way
    }
}

// Joins count copies with backslashes, without one in front: Repeat(u"d", 3) gives d\d\d, a path
// three keys deep.
std::u16string Repeat(const std::u16string& part, int count) {
    std::u16string path;
    for (int i = 0; i < count; ++i) path += (i == 0 ? u"" : u"\\") + part;
    return path;
}

// The limits are tested from both sides: 255 against 256 units for a name, 512 against 513 keys
// for the depth. One leading backslash is ignored, but a second one, a doubled one or a trailing
// one leaves an empty component and is refused. Brackets, quotes, equals signs and outer blanks
// are ordinary characters in a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRules,
    ::testing::Values(PathCase{"Simple", u"A\\B", ERROR_SUCCESS},
                      PathCase{"LeadingBackslash", u"\\A\\B", ERROR_SUCCESS},
                      PathCase{"OddCharacters", u"a]b\\[c]\\d\"e=f%g\\ \u00e9 ", ERROR_SUCCESS},
                      PathCase{"LongestName", std::u16string(255, u'k'), ERROR_SUCCESS},
                      PathCase{"NameTooLong", u"A\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
                      PathCase{"EmptyComponent", u"A\\\\B", ERROR_INVALID_PARAMETER},
                      PathCase{"TrailingBackslash", u"A\\B\\", ERROR_INVALID_PARAMETER},
                      PathCase{"TwoLeadingBackslashes", u"\\\\A", ERROR_INVALID_PARAMETER},
                      PathCase{"DeepestPath", Repeat(u"d", 512), ERROR_SUCCESS},
                      PathCase{"TooDeep", Repeat(u"d", 513), ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, DepthLimitCountsFromTheRootNotFromTheHandle) {
    HKEY deep = CreateKey(Repeat(u"d", 500).c_str());
    HKEY key = nullptr;
    // The handle is already 500 keys deep, so 12 more reach the limit of 512 exactly and 13 more
    // would make 513.
    EXPECT_EQ(RegCreateKeyEx(deep, Repeat(u"e", 12).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyEx(deep, Repeat(u"e", 13).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(deep);
}

TEST_F(RegistryTest, CreateReportsWhetherTheKeyIsNew) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Fresh", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The other spelling finds the key made above, so the call opens it and says so in
    // disposition.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"FRESH", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
    RegCloseKey(CreateKey(u"Rights\\Sub"));
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Rights", u"v", u"x"), ERROR_SUCCESS);
    HKEY reader = nullptr;
    HKEY writer = nullptr;
    // The two handles refer to the same key but carry different rights: reader may query and
    // enumerate, writer may only set values.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Rights", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    BYTE byte = 1;
    DWORD size = 0;
    HKEY sub = nullptr;
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegSetValueEx(reader, u"v", 0, REG_BINARY, &byte, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(reader, u"v"), ERROR_ACCESS_DENIED);
    // Creating a new key needs more than read access, but the same function on an existing key
    // merely opens it. The next call therefore succeeds, with sub matching Sub.
    EXPECT_EQ(RegCreateKeyEx(reader, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyEx(reader, u"sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(RegQueryValueEx(writer, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumKeyEx(writer, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueEx(writer, u"v", 0, REG_BINARY, &byte, 1), ERROR_SUCCESS);
    // With no data buffer the call reports just the size. The text x took 4 bytes with its NUL, so
    // a size of 1 proves that reader sees what writer stored.
    EXPECT_EQ(RegQueryValueEx(reader, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST_F(RegistryTest, BadHandlesAndArgumentsAreRefused) {
    HKEY key = CreateKey(u"Args");
    ASSERT_EQ(RegSetString(key, u"", u"v", u"x"), ERROR_SUCCESS);
    HKEY closed = CreateKey(u"Closed");
    // From here on closed is a stale handle that is not null, which has to be recognized as well
    // as a null one.
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    HKEY out = nullptr;
    BYTE data[4] = {};
    DWORD size = 4;
    DWORD reserved = 0;
    char16_t name[8];
    DWORD length = 8;
    std::u16string text;

    // Root numbers outside the valid range give null, so the call with RegRootKey(9) below is a
    // call on a null handle.
    EXPECT_EQ(RegRootKey(5), nullptr);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    // Root keys are not opened by the caller, yet closing one counts as success.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(nullptr, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(closed, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(closed, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(RegRootKey(9), u"v", 0, REG_BINARY, data, 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(key, nullptr, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyEx(key, u"x", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyEx(key, u"x", 0, nullptr, 1, KEY_READ, nullptr, &out, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, u"v", &reserved, nullptr, data, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, u"v", 1, REG_BINARY, data, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, u"v", 0, REG_BINARY, nullptr, 1), ERROR_INVALID_PARAMETER);
    // The size has to be refused before any copying, because data holds just 4 bytes.
    EXPECT_EQ(RegSetValueEx(key, u"v", 0, REG_BINARY, data, 0xFFFFFFFFu), ERROR_INVALID_PARAMETER);
    // One unit more than the longest value name that is accepted, 16383.
    EXPECT_EQ(RegSetValueEx(key, std::u16string(16384, u'n').c_str(), 0, REG_BINARY, data, 1),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(key, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyEx(key, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, &reserved, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValue(key, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegGetString(key, u"", u"v", nullptr), ERROR_INVALID_PARAMETER);
    // The explicit length keeps the NUL in the middle; built from the bare literal, the string
    // would end after a.
    EXPECT_EQ(RegSetString(key, u"", u"v", std::u16string(u"a\0b", 3)), ERROR_INVALID_PARAMETER);

    // Nothing above changed the value.
    EXPECT_EQ(RegGetString(key, u"", u"v", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"x");
    RegCloseKey(key);
}

TEST_F(RegistryTest, StringHelpersReadAndWriteText) {
    // The initial text makes visible whether a call wrote to it.
    std::u16string text = u"unchanged";
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Software\\Tarvix", u"Missing", &text), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"\\Software\\Tarvix\\Corvane\\Settings", u"AutoOpen", u"1"),
              ERROR_SUCCESS);
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"\\software\\tarvix\\corvane\\settings", u"autoopen", &text),
              ERROR_SUCCESS);
    EXPECT_EQ(text, u"1");
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Software\\Tarvix\\Corvane\\Settings", u"Missing", &text),
              ERROR_FILE_NOT_FOUND);
    // A failed read leaves the text of the previous read in place.
    EXPECT_EQ(text, u"1");

    HKEY key = CreateKey(u"Software\\Tarvix\\Corvane\\Settings");
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueEx(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegGetString(key, u"", u"Number", &text), ERROR_UNSUPPORTED_TYPE);
    // The bytes are "hi" in little-endian UTF-16 without a closing NUL. The reader must take the
    // end of the data as the end of the text and not drop the last character.
    const BYTE unterminated[] = {'h', 0, 'i', 0};
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, unterminated, 4), ERROR_SUCCESS);
    EXPECT_EQ(RegGetString(key, u"", nullptr, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"hi");
    // An empty name and a null name both mean the default value, so this replaces "hi" with empty
    // text, which is found and read as empty, not reported as missing.
    ASSERT_EQ(RegSetString(key, u"", u"", u""), ERROR_SUCCESS);
    EXPECT_EQ(RegGetString(key, u"", nullptr, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"");
    RegCloseKey(key);
}

TEST_F(RegistryTest, EachRootKeyHasItsOwnHive) {
    const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG};
    const char* files[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                           "HKEY_CURRENT_CONFIG"};
    for (int i = 0; i < 5; ++i) {
        // Each root gets its own digit under the same key and value name. If two roots shared
        // storage, the later digit would overwrite the earlier one and the second loop would
        // notice.
        const std::u16string text(1, static_cast<char16_t>(u'0' + i));
        ASSERT_EQ(RegSetString(roots[i], u"Shared", u"Which", text), ERROR_SUCCESS);
    }
    ForgetCache();
    for (int i = 0; i < 5; ++i) {
        std::u16string text;
        ASSERT_EQ(RegGetString(roots[i], u"Shared", u"Which", &text), ERROR_SUCCESS);
        EXPECT_EQ(text, std::u16string(1, static_cast<char16_t>(u'0' + i)));
        // The classes root is the odd one out: its changes go to a file that the fixture names
        // separately, while the others are found by the name of the root.
        const std::string file = i == 0 ? ClassesHivePath() : HivePath(files[i]);
        EXPECT_NE(ReadBytes(file).find("\"Which\"=sz:\"" + std::to_string(i) + "\""), std::string::npos)
            << files[i];
    }
}

}  // namespace
