/*
 * Checks how the registry calls treat the text file behind a hive: its written form, edits made
 * from outside, damaged content, size limits and the choice of folder. A test usually puts bytes
 * on disk with WriteBytes, makes ordinary registry calls, then looks at the return code,
 * RegLastErrorText and the bytes left on disk. The two parameterised suites run one body over a
 * table, DamagedHive for malformed text and FolderChoice for environment settings. The tests share
 * TARVIX_REGISTRY_DIR, which the calls follow without any restart, so a test that changes other
 * variables has to put them back itself.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/registry/registry_fixture.h"

namespace {

// Works in two halves around one open handle. The first half fixes the exact text the calls
// produce, and the second replaces the file behind the handle and expects the new content through
// that same handle.
TEST_F(RegistryTest, HiveFileIsReadableTextAndHandEditsAreSeen) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Software\\Tarvix\\Corvane\\Settings", u"AutoOpen", u"1"),
              ERROR_SUCCESS);
    HKEY key = CreateKey(u"Software\\Tarvix\\Corvane\\Settings");
    // 42 is 0x2a, which the file shows as eight hex digits, 0000002a.
    const DWORD number = 42;
    ASSERT_EQ(RegSetValueEx(key, u"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    const BYTE blob[] = {1, 0, 0xff};
    // A null name means the key's default value, which the file writes as @ instead of a quoted
    // name.
    ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
    const std::string text = ReadBytes(HivePath());
    // The search string spans the whole section, so it also fixes the order of the values, which
    // is the order they were set in, and allows no other line between them.
    EXPECT_NE(text.find("[Software\\Tarvix\\Corvane\\Settings]\n"
                        "\"AutoOpen\"=sz:\"1\"\n"
                        "\"Count\"=dword:0000002a\n"
                        "@=hex:01,00,ff\n"),
              std::string::npos)
        << text;

    // Another program (or a person) rewrites the file: the next call sees it.
    WriteBytes(HivePath(),
               "; edited by hand\n"
               "[Software\\Tarvix\\Corvane\\Settings]\r\n"
               "  \"AutoOpen\"=sz:\"0\"\n"
               "\"Path\"=sz:\"C:\\\\x \\u00e9 \xC3\xA9\"   \n"
               "\"Count\"=dword:7\n"
               "[Software\\Other\\Deep]\n");
    std::u16string value;
    EXPECT_EQ(RegGetString(key, u"", u"Path", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, u"C:\\x \u00e9 \u00e9");
    DWORD read = 0;
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueEx(key, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    // The edited line has the single digit 7, so a dword need not be padded to eight digits when
    // read.
    EXPECT_EQ(read, 7u);
    HKEY deep = nullptr;
    // The edit lists only the deepest key and gives it no values. Opening it shows that a bare
    // section line is enough to make a key exist, without a line for its parent Software\Other.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Other\\Deep", 0, KEY_READ, &deep), ERROR_SUCCESS);
    RegCloseKey(deep);
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandEditedValueLineWithBlanksAroundEqualsIsRefused) {
    // Blanks are allowed only at the start and the end of a line.
    WriteBytes(HivePath(), "[K]\n\"A\" = sz:\"0\"\n");
    std::u16string value;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"K", u"A", &value), ERROR_BADKEY);
    EXPECT_NE(RegLastErrorText().find("line 2"), std::string::npos) << RegLastErrorText();
}

// One malformed hive: the label names the test case and line is the 1-based line the error must
// report. The content is a std::string because several cases are built by concatenation.
struct DamagedCase {
    const char* label;
    std::string content;
    int line;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DamagedCase. With it, reports print the label instead of the raw content.
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.label; }

// RegistryTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class DamagedHive : public RegistryTest, public ::testing::WithParamInterface<DamagedCase> {};

// Runs a read and then several kinds of write against the same damaged file. A write that took
// unreadable content for an empty hive would replace the user's data, which is why the bytes are
// compared at the end.
TEST_P(DamagedHive, CallsFailNamingFileAndLineAndTheFileIsKept) {
    const DamagedCase& c = GetParam();
    WriteBytes(HivePath(), c.content);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &key), ERROR_BADKEY);
    const std::string message = RegLastErrorText();
    EXPECT_NE(message.find(HivePath()), std::string::npos) << message;
    EXPECT_NE(message.find("line " + std::to_string(c.line) + ":"), std::string::npos) << message;

    const BYTE byte = 1;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADKEY);
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"v", 0, REG_BINARY, &byte, 1), ERROR_BADKEY);
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x"), ERROR_BADKEY);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, nullptr), ERROR_BADKEY);
    // Compared only after all the refused writes, so a change made by one of them shows up here.
    EXPECT_EQ(ReadBytes(HivePath()), c.content);

    // Other hives are unaffected.
    EXPECT_EQ(RegSetString(HKEY_LOCAL_MACHINE, u"K", u"v", u"x"), ERROR_SUCCESS);
    // The successful call just before has cleared the text left by the earlier failures.
    EXPECT_EQ(RegLastErrorText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHive,
    ::testing::Values(
        DamagedCase{"Nonsense", "hello world\n", 1},
        DamagedCase{"ValueOutsideSection", "; comment\n\"A\"=sz:\"x\"\n", 2},
        DamagedCase{"SectionNotClosed", "[K\n", 1},
        DamagedCase{"EmptyKeyName", "[K\\\\L]\n", 1},
        DamagedCase{"KeyNameTooLong", "[K\\" + std::string(256, 'k') + "]\n", 1},
        DamagedCase{"TooDeep", [] {
                        // K followed by 512 times \d makes a path of 513 names, each short enough
                        // by itself, so only the depth can be at fault.
                        std::string path = "[K";
                        for (int i = 0; i < 512; ++i) path += "\\d";
                        return path + "]\n";
                    }(), 1},
        DamagedCase{"BadPercentEscape", "[K%00g1]\n", 1},
        DamagedCase{"KeyListedTwice", "[K]\n[k]\n", 2},
        DamagedCase{"ValueListedTwice", "[K]\n\"A\"=sz:\"1\"\n\"a\"=sz:\"2\"\n", 3},
        DamagedCase{"UnterminatedText", "[K]\n\"A\"=sz:\"abc\n", 2},
        DamagedCase{"TruncatedLastLine", "[K]\n\"A\"=sz:\"abc\"\n\"B\"=hex:01,0", 3},
        DamagedCase{"InvalidEscape", "[K]\n\"A\"=sz:\"a\\qb\"\n", 2},
        DamagedCase{"ShortUnicodeEscape", "[K]\n\"A\"=sz:\"\\u12\"\n", 2},
        DamagedCase{"UnknownType", "[K]\n\"A\"=qword:1\n", 2},
        DamagedCase{"DwordTooLong", "[K]\n\"A\"=dword:1ffffffff\n", 2},
        DamagedCase{"DwordEmpty", "[K]\n\"A\"=dword:\n", 2},
        DamagedCase{"TypeNumberTooLong", "[K]\n\"A\"=hex(123456789):00\n", 2},
        DamagedCase{"HexByteMalformed", "[K]\n\"A\"=hex:01,2,03\n", 2},
        DamagedCase{"HexTrailingComma", "[K]\n\"A\"=hex:01,\n", 2},
        DamagedCase{"TextAfterValue", "[K]\n\"A\"=sz:\"x\" junk\n", 2},
        DamagedCase{"InvalidUtf8", "[K]\n\"A\"=sz:\"\xC3\x28\"\n", 2},
        DamagedCase{"OverlongUtf8", "[K\xC0\xAF]\n", 1},
        DamagedCase{"EncodedSurrogate", "[K]\n\"\xED\xA0\x80\"=sz:\"x\"\n", 2},
        DamagedCase{"RawControlCharacter", std::string("[K]\n\"A\"=sz:\"a\0b\"\n", 15), 2},
        DamagedCase{"ValueNameTooLong", "[K]\n\"" + std::string(16384, 'n') + "\"=sz:\"x\"\n", 2},
        DamagedCase{"MissingEquals", "[K]\n\"A\"sz:\"x\"\n", 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, OversizedHiveFileIsRefusedWithoutReadingIt) {
    // A sparse file far larger than any hive: refused by its size alone.
    WriteBytes(HivePath(), "[K]\n");
    // Extends the 4-byte file to 300 * 1048576 = 314572800 bytes without writing data. The shift
    // is done in off_t, and the part past the first line reads as zero bytes.
    ASSERT_EQ(truncate(HivePath().c_str(), off_t{300} << 20), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &key), ERROR_BADKEY);
    // The message has to speak of the size; an attempt to parse the zero bytes would complain
    // about a line instead.
    EXPECT_NE(RegLastErrorText().find("too large"), std::string::npos) << RegLastErrorText();
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x"), ERROR_BADKEY);
    struct stat info;
    ASSERT_EQ(stat(HivePath().c_str(), &info), 0);
    // The refused write must not have replaced or shortened the file.
    EXPECT_EQ(info.st_size, off_t{300} << 20);
}

TEST_F(RegistryTest, HiveThatIsNotAFileIsRefused) {
    // A directory takes the place of the hive file, so the path exists but cannot be read as text.
    ASSERT_EQ(mkdir(HivePath().c_str(), 0700), 0);
    std::u16string value;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"K", u"v", &value), ERROR_BADKEY);
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x"), ERROR_BADKEY);
    EXPECT_NE(RegLastErrorText().find("not a regular file"), std::string::npos) << RegLastErrorText();
}

// The same process sees the failure first and the repaired file second, so a failed load must not
// be remembered once the file has changed.
TEST_F(RegistryTest, RepairedHiveWorksAgain) {
    WriteBytes(HivePath(), "[K]\nbroken\n");
    std::u16string value;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"K", u"v", &value), ERROR_BADKEY);
    WriteBytes(HivePath(), "[K]\n\"v\"=sz:\"fixed\"\n");
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"K", u"v", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, u"fixed");
    EXPECT_EQ(RegLastErrorText(), "");
}

// Reading and writing differ here: a read from a folder that does not exist reports a value that
// is not found, while a write creates the missing levels a, b and c.
TEST_F(RegistryTest, MissingFolderIsAnEmptyRegistryAndIsCreatedOnFirstWrite) {
    const std::string nested = folder_ + "/a/b/c";
    setenv("TARVIX_REGISTRY_DIR", nested.c_str(), 1);
    std::u16string value;
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"K", u"v", &value), ERROR_FILE_NOT_FOUND);
    struct stat info;
    // The read above must not have created the folder as a side effect.
    EXPECT_NE(stat(nested.c_str(), &info), 0);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x"), ERROR_SUCCESS);
    EXPECT_NE(ReadBytes(nested + "/HKEY_CURRENT_USER.reg").find("\"v\"=sz:\"x\""), std::string::npos);
}

TEST_F(RegistryTest, FolderThatCannotBeCreatedFailsTheWrite) {
    // A regular file stands where a parent folder is needed, so creating the folder fails even for
    // root, whom permission bits would not stop.
    WriteBytes(folder_ + "/plain", "not a folder");
    const std::string below_file = folder_ + "/plain/registry";
    setenv("TARVIX_REGISTRY_DIR", below_file.c_str(), 1);
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x"), ERROR_ACCESS_DENIED);
    EXPECT_NE(RegLastErrorText().find(below_file), std::string::npos) << RegLastErrorText();
}

// One setting of the three variables. Null leaves a variable unset and "" sets it to an empty
// string; the table expects both to be passed over.
struct FolderCase {
    const char* label;
    const char* registry_dir;   // relative to the test folder, or null to unset
    const char* config_home;
    const char* home;
    const char* expected;       // the folder the hives land in
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

// Takes the registry fixture for its folder and the parameter interface for the table, as
// DamagedHive does.
class FolderChoice : public RegistryTest, public ::testing::WithParamInterface<FolderCase> {};

// Changes the environment of the whole test process, makes one write, restores the environment and
// only then checks where the hive file appeared.
TEST_P(FolderChoice, HivesLandInTheFolderTheEnvironmentNames) {
    const FolderCase& c = GetParam();
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        // The string "\x01" marks a variable that was not set, so that restore can tell it from
        // one set to an empty string.
        return value == nullptr ? std::string("\x01") : std::string(value);
    };
    const std::string old_config = saved("XDG_CONFIG_HOME");
    const std::string old_home = saved("HOME");
    const auto set = [this](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            // A relative name is placed below the test folder, so "xdg" becomes folder_/xdg. Empty
            // and absolute values go through unchanged.
            setenv(name, (value[0] == '/' || value[0] == '\0' ? std::string(value) : folder_ + "/" + value).c_str(), 1);
        }
    };
    set("TARVIX_REGISTRY_DIR", c.registry_dir);
    set("XDG_CONFIG_HOME", c.config_home);
    set("HOME", c.home);
    // The result is kept and asserted only after the restore, because a failing ASSERT returns at
    // once and would leave HOME and XDG_CONFIG_HOME changed for later tests.
    const LONG rc = RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x");
    const auto restore = [](const char* name, const std::string& value) {
        if (value == "\x01") {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    };
    restore("XDG_CONFIG_HOME", old_config);
    restore("HOME", old_home);
    setenv("TARVIX_REGISTRY_DIR", folder_.c_str(), 1);
    ASSERT_EQ(rc, ERROR_SUCCESS);
    struct stat info;
    EXPECT_EQ(stat((folder_ + "/" + c.expected + "/HKEY_CURRENT_USER.reg").c_str(), &info), 0);
}

// The rows go down the order of precedence. TARVIX_REGISTRY_DIR wins and is used as it stands;
// next comes XDG_CONFIG_HOME with tarvix/registry below it; last comes HOME with
// .config/tarvix/registry. The first row sets all three, so it also shows that the later ones are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderChoice,
    ::testing::Values(FolderCase{"RegistryDirFirst", "reg", "xdg", "home", "reg"},
                      FolderCase{"EmptyRegistryDirIsUnset", "", "xdg", "home", "xdg/tarvix/registry"},
                      FolderCase{"ConfigHomeNext", nullptr, "xdg", "home", "xdg/tarvix/registry"},
                      FolderCase{"HomeLast", nullptr, nullptr, "home", "home/.config/tarvix/registry"},
                      FolderCase{"EmptyConfigHomeIsUnset", nullptr, "", "home", "home/.config/tarvix/registry"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
