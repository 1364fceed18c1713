// The main window's settings without a window: defaults, a round trip, and
// stored values that are out of range, not numbers or of another registry
// type.
#include <gtest/gtest.h>

#include "components/registry_access.h"
#include "editor/MainSettings.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_registry.h"

namespace {

// The tests write values either through TMainSettings::Save or directly with SetString and
// SetDword, then check what Load makes of them. A TempRegistry is declared first in each test, so
// that it is alive for all the reads and writes that follow. Load fills the settings and can add
// to a list of problems.
void SetString(const QString& section, const QString& name, const QString& text) {
    const auto key = RegKeyHandle::Create(HKEY_CURRENT_USER, MainRegKey() + u'\\' + section);
    // A failed ASSERT leaves only this helper; the calling test carries on, already marked as
    // failed.
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->WriteString(name, text), ERROR_SUCCESS);
}

// Writes the raw four bytes under a type other than the strings the settings are kept as, to see
// how Load meets a value of the wrong type.
void SetDword(const QString& section, const QString& name, DWORD value) {
    const auto key = RegKeyHandle::Create(HKEY_CURRENT_USER, MainRegKey() + u'\\' + section);
    ASSERT_TRUE(key.has_value());
    const std::u16string wide = name.toStdU16String();
    ASSERT_EQ(RegSetValueEx(key->Handle(), wide.c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
}

TEST(MainSettingsTest, MissingValuesGiveTheDefaults) {
    TempRegistry registry;
    TMainSettings settings;
    // Widths unlike the defaults, so that the four 100s below can only come from Load.
    settings.ColumnWidths = {1, 2, 3, 4};
    QStringList problems;
    settings.Load(20, &problems);
    EXPECT_EQ(settings.TreeWidth, 145);
    EXPECT_EQ(settings.ColumnWidths, (std::array<int, 4>{100, 100, 100, 100}));
    EXPECT_TRUE(settings.AutoOpen);
    EXPECT_TRUE(settings.ConfirmDeletes);
    EXPECT_EQ(settings.DefaultEditor, 5);
    // A value that is missing is no problem to report; the default is simply used.
    EXPECT_TRUE(problems.isEmpty());
}

TEST(MainSettingsTest, SavedValuesAreReadBack) {
    TempRegistry registry;
    TMainSettings saved;
    // Every value set here differs from its default, so one that Save or Load forgot would come
    // back as the default and fail.
    saved.TreeWidth = 200;
    saved.ColumnWidths = {50, 60, 70, 80};
    saved.AutoOpen = false;
    saved.ConfirmDeletes = false;
    saved.DefaultEditor = 2;
    saved.Save();
    TMainSettings read;
    read.Load(20);
    EXPECT_EQ(read.TreeWidth, 200);
    EXPECT_EQ(read.ColumnWidths, saved.ColumnWidths);
    EXPECT_FALSE(read.AutoOpen);
    EXPECT_FALSE(read.ConfirmDeletes);
    EXPECT_EQ(read.DefaultEditor, 2);
}

TEST(MainSettingsTest, BadValuesGiveTheirDefaultAndLeaveTheOthers) {
    TempRegistry registry;
    SetString(QStringLiteral("MainForm"), QStringLiteral("TreeWidth"), QStringLiteral("7"));  // below the minimum
    // With two columns stored, Load touches only the first two widths, and the last two keep the 3
    // and 4 set beforehand.
    SetString(QStringLiteral("Columns"), QStringLiteral("NumColumns"), QStringLiteral("2"));
    // Text that is not a plain whole number gives the default of 100, while the too large 99999
    // next to it is cut to the maximum.
    SetString(QStringLiteral("Columns"), QStringLiteral("ColWidth0"), QStringLiteral("1e3"));
    SetString(QStringLiteral("Columns"), QStringLiteral("ColWidth1"), QStringLiteral("99999"));
    SetDword(QStringLiteral("Settings"), QStringLiteral("AutoOpen"), 0);
    SetString(QStringLiteral("Settings"), QStringLiteral("ConfirmDeletes"), QStringLiteral("0"));
    // The number is kept modulo 256, so 258 becomes 2 and not the default of 5.
    SetString(QStringLiteral("Settings"), QStringLiteral("DefaultEditor"), QStringLiteral("258"));
    TMainSettings settings;
    settings.ColumnWidths = {1, 2, 3, 4};
    QStringList problems;
    settings.Load(20, &problems);
    EXPECT_EQ(settings.TreeWidth, TMainSettings::kMinTreeWidth);
    EXPECT_EQ(settings.ColumnWidths, (std::array<int, 4>{100, TMainSettings::kMaxStoredWidth, 3, 4}));
    EXPECT_TRUE(settings.AutoOpen);
    EXPECT_FALSE(settings.ConfirmDeletes);
    EXPECT_EQ(settings.DefaultEditor, 2);
    // Only the wrong registry type is reported, by section and name. Numbers that are malformed or
    // out of range are replaced without a word.
    EXPECT_EQ(problems, QStringList{QStringLiteral("Settings\\AutoOpen")});
}

}  // namespace
