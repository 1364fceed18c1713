/*
 * Tests how TFormSave stores a window's position, size and state as registry text and puts them
 * back, and how FitOnScreens brings a window onto a screen. The fixture turns the automatic steps
 * off, so its tests call LoadPlacement or SavePlacement themselves and then compare geometry or
 * stored values. The tests for bad values and for automatic saving build their own registry and
 * form. A TempRegistry has to exist before any key is touched and must outlive the form, since
 * destroying a watched form saves too.
 */
#include "components/FormSave.h"

#include <QFile>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

#include "components/errors.h"
#include "components/registry_access.h"
#include "tests/support/temp_registry.h"

namespace {

const QString kKey = QStringLiteral("\\Software\\Tarvix\\Corvane");
const QString kSection = QStringLiteral("MainForm");
const QString kSectionPath = kKey + QStringLiteral("\\") + kSection;

// A missing section key gives the marker "<no key>", so a test can tell that nothing was saved at
// all from a value that was saved.
QString Stored(const QString& name, HKEY root = HKEY_CURRENT_USER) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Open(root, kSectionPath);
    return key ? key->ReadString(name).Text : QStringLiteral("<no key>");
}

// On failure the ASSERT macros leave only this helper; the calling test is marked failed but runs
// on.
void Store(const QString& name, const QString& text) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, kSectionPath);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->WriteString(name, text), ERROR_SUCCESS);
}

// Plants a value of the wrong type, as the saver keeps its values as text. It passes the raw bytes
// to RegSetValueEx because WriteString would store a string.
void StoreDword(const QString& name, DWORD value) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, kSectionPath);
    ASSERT_TRUE(key);
    const std::u16string valueName = name.toStdU16String();
    ASSERT_EQ(RegSetValueEx(key->Handle(), valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value),
              ERROR_SUCCESS);
}

class FormSaveTest : public ::testing::Test {
protected:
    // The saver is a child of the form, which deletes it, so the fixture holds a bare pointer.
    FormSaveTest() : form(std::make_unique<QWidget>()), saver(new TFormSave(form.get())) {
        saver->SetAutoLoad(false);
        saver->SetAutoSave(false);
        saver->SetRegKey(kKey);
        saver->SetRegSection(kSection);
    }

    // Declared first, so it is built before the form and destroyed after it.
    TempRegistry registry;
    std::unique_ptr<QWidget> form;
    TFormSave* saver;
};

TEST_F(FormSaveTest, DefaultsOfTheComponent) {
    TFormSave* fresh = new TFormSave(new QWidget);
    EXPECT_TRUE(fresh->AutoLoad());
    EXPECT_TRUE(fresh->AutoSave());
    EXPECT_EQ(fresh->RegRootKey(), TFormSave::TRegRootKey::rkCurrentUser);
    EXPECT_EQ(fresh->DefaultLeft(), 20);
    EXPECT_EQ(fresh->DefaultTop(), 20);
    EXPECT_EQ(fresh->DefaultWidth(), 600);
    EXPECT_EQ(fresh->DefaultHeight(), 440);
    EXPECT_EQ(fresh->DefaultWindowState(), TFormSave::TWindowState::wsNormal);
    EXPECT_FALSE(fresh->IsWatching()) << "the automatic save starts with Loaded()";
    // The parent widget has no other owner; deleting it deletes the saver with it.
    delete fresh->parent();
}

TEST_F(FormSaveTest, NothingStoredLoadsDefaults) {
    saver->LoadPlacement();
    EXPECT_EQ(form->geometry(), QRect(20, 20, 600, 440));
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);

    saver->SetDefaultLeft(5);
    saver->SetDefaultWidth(300);
    saver->SetDefaultWindowState(TFormSave::TWindowState::wsMaximized);
    saver->LoadPlacement();
    EXPECT_EQ(form->geometry(), QRect(5, 20, 300, 440));
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

TEST_F(FormSaveTest, NormalWindowRoundTrips) {
    form->setGeometry(110, 70, 333, 222);
    form->show();
    saver->SavePlacement();
    EXPECT_EQ(Stored("Left"), "110");
    EXPECT_EQ(Stored("Top"), "70");
    EXPECT_EQ(Stored("Width"), "333");
    EXPECT_EQ(Stored("Height"), "222");
    EXPECT_EQ(Stored("WindowState"), "0");

    // A second window shows that the values come from the registry and not from the first form.
    // Its saver never gets Loaded(), so only the direct call below acts on it.
    QWidget next;
    TFormSave* loader = new TFormSave(&next);
    loader->SetRegKey(kKey);
    loader->SetRegSection(kSection);
    loader->LoadPlacement();
    EXPECT_EQ(next.geometry(), QRect(110, 70, 333, 222));
}

TEST_F(FormSaveTest, MaximisedWindowStoresRestoredBounds) {
    form->setGeometry(100, 50, 300, 200);
    form->show();
    (void)QTest::qWaitForWindowExposed(form.get());
    form->setWindowState(Qt::WindowMaximized);
    saver->SavePlacement();
    EXPECT_EQ(Stored("WindowState"), "2");
    // The bounds from before maximising are stored, not those of the full screen; otherwise a
    // reloaded window would have no smaller size to return to.
    EXPECT_EQ(Stored("Left"), "100");
    EXPECT_EQ(Stored("Width"), "300");

    QWidget next;
    TFormSave* loader = new TFormSave(&next);
    loader->SetRegKey(kKey);
    loader->SetRegSection(kSection);
    loader->LoadPlacement();
    EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(next.normalGeometry(), QRect(100, 50, 300, 200));
}

TEST_F(FormSaveTest, MinimisedWindowComesBackMinimised) {
    form->setGeometry(40, 30, 250, 150);
    form->show();
    form->setWindowState(Qt::WindowMinimized);
    saver->SavePlacement();
    EXPECT_EQ(Stored("WindowState"), "1");
    EXPECT_EQ(Stored("Width"), "250");

    QWidget next;
    TFormSave* loader = new TFormSave(&next);
    loader->SetRegKey(kKey);
    loader->SetRegSection(kSection);
    loader->LoadPlacement();
    EXPECT_TRUE(next.windowState() & Qt::WindowMinimized);
}

struct BadValueCase {
    const char* name;
    const char* valueName;
    const char* text;
    QRect expected;
    Qt::WindowStates expectedState;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class FormSaveBadValueTest : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(FormSaveBadValueTest, FallsBackToDefault) {
    TempRegistry registry;
    // These four differ from the defaults 20, 20, 600 and 440, so the result shows which single
    // field fell back.
    Store("Left", "61");
    Store("Top", "62");
    Store("Width", "363");
    Store("Height", "264");
    Store(GetParam().valueName, GetParam().text);
    QWidget form;
    TFormSave* saver = new TFormSave(&form);
    saver->SetRegKey(kKey);
    saver->SetRegSection(kSection);
    saver->LoadPlacement();
    EXPECT_EQ(form.geometry(), GetParam().expected);
    EXPECT_EQ(form.windowState(), GetParam().expectedState);
}

// A bad value costs only its own field. A negative number is refused as a width but accepted as a
// left edge, and 2000000000 is refused although it fits in 32 bits. The lambda names each test
// after its case, so the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BadValues, FormSaveBadValueTest,
    ::testing::Values(BadValueCase{"LeftNotANumber", "Left", "abc", QRect(20, 62, 363, 264), Qt::WindowNoState},
                      BadValueCase{"TopEmpty", "Top", "", QRect(61, 20, 363, 264), Qt::WindowNoState},
                      BadValueCase{"WidthNegative", "Width", "-5", QRect(61, 62, 600, 264), Qt::WindowNoState},
                      BadValueCase{"HeightBeyond32Bits", "Height", "99999999999", QRect(61, 62, 363, 440),
                                   Qt::WindowNoState},
                      BadValueCase{"LeftAbsurd", "Left", "2000000000", QRect(20, 62, 363, 264), Qt::WindowNoState},
                      BadValueCase{"StateOutOfRange", "WindowState", "7", QRect(61, 62, 363, 264), Qt::WindowNoState},
                      BadValueCase{"StateNotANumber", "WindowState", "max", QRect(61, 62, 363, 264),
                                   Qt::WindowNoState},
                      BadValueCase{"NegativeLeftIsAPlace", "Left", "-4", QRect(-4, 62, 363, 264), Qt::WindowNoState},
                      BadValueCase{"StateMaximised", "WindowState", "2", QRect(61, 62, 363, 264),
                                   Qt::WindowMaximized}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormSaveTest, WrongValueTypeGetsItsDefaultAndIsAnErrorAfterTheOthers) {
    Store("Left", "77");
    Store("Top", "88");
    StoreDword("Width", 500);
    Store("Height", "99");
    StoreDword("WindowState", 2);
    try {
        // Loading must go through all the values before it throws: the good ones are applied
        // despite the error, and the message names only the first bad value while
        // WrongTypeValues() lists both.
        saver->LoadPlacement();
        FAIL() << "no error";
    } catch (const ERegistryError& error) {
        EXPECT_STREQ(error.what(), "Invalid data type for 'Width'");
    }
    EXPECT_EQ(form->geometry(), QRect(77, 88, saver->DefaultWidth(), 99));
    // The number 2 would mean maximised if the wrongly typed value were taken.
    EXPECT_FALSE(form->isMaximized());
    EXPECT_EQ(saver->WrongTypeValues(), (QStringList{"Width", "WindowState"}));
}

struct FitCase {
    const char* name;
    QRect window;
    QRect expected;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
class FitOnScreensTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOnScreensTest, PutsTheWindowOnAScreen) {
    // Two screens side by side, the second smaller.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    EXPECT_EQ(FitOnScreens(GetParam().window, screens), GetParam().expected);
}

// The first screen spans x 0 to 1919, the second 1920 to 3199. A window of fitting size that
// overlaps a screen stays put, even when it hangs over an edge. The one right of both goes to 1920
// - 600 = 1320, and the one above comes down to y 0. The oversized one overlaps the first screen
// by only 20 columns and is cut to fill the second.
INSTANTIATE_TEST_SUITE_P(
    Placements, FitOnScreensTest,
    ::testing::Values(FitCase{"OnTheFirstStays", QRect(100, 100, 600, 400), QRect(100, 100, 600, 400)},
                      FitCase{"PartlyOffStays", QRect(1800, 900, 600, 400), QRect(1800, 900, 600, 400)},
                      FitCase{"OnTheSecondStays", QRect(2000, 50, 600, 400), QRect(2000, 50, 600, 400)},
                      FitCase{"RightOfEveryScreenComesBackOntoTheFirst", QRect(5000, 100, 600, 400),
                              QRect(1320, 100, 600, 400)},
                      FitCase{"AboveEveryScreenComesDown", QRect(100, -3000, 600, 400), QRect(100, 0, 600, 400)},
                      FitCase{"LargerThanItsScreenIsShrunk", QRect(1900, 10, 3000, 2000),
                              QRect(1920, 0, 1280, 1024)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormSaveTest, BlankKeyDoesNothing) {
    // Both calls below must return without acting. Loading with a blank key does not even apply
    // the defaults, so the geometry stays as set.
    saver->SetRegKey("   ");
    form->setGeometry(1, 2, 300, 400);
    saver->SavePlacement();
    saver->LoadPlacement();
    EXPECT_EQ(form->geometry(), QRect(1, 2, 300, 400));
    EXPECT_EQ(Stored("Left"), "<no key>");
}

TEST_F(FormSaveTest, DamagedHiveIsLeftAloneAndNotReported) {
    QFile hive(QString::fromStdString(registry.path() + "/HKEY_CURRENT_USER.reg"));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    const QByteArray garbage("\x01\x02 not a hive [[[\n");
    hive.write(garbage);
    hive.close();
    form->setGeometry(5, 6, 300, 200);
    EXPECT_NO_THROW(saver->LoadPlacement());
    EXPECT_NO_THROW(saver->SavePlacement());
    // Unlike a missing key, an unreadable hive does not bring in the defaults; the form stays as
    // it was.
    EXPECT_EQ(form->geometry(), QRect(5, 6, 300, 200));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    // A save that rebuilt the file would lose whatever it held, so its bytes must be unchanged.
    EXPECT_EQ(hive.readAll(), garbage);
}

TEST_F(FormSaveTest, SectionThatCannotBeCreatedIsAnError) {
    // Registry key names are limited to 255 characters, so creating one of 300 fails. The message
    // carries the section alone, without the path before it.
    saver->SetRegSection(QString(300, u'S'));
    try {
        saver->SavePlacement();
        FAIL() << "no error";
    } catch (const ERegistryError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Failed to create key " + QString(300, u'S'));
    }
}

TEST_F(FormSaveTest, RootKeySelectsHive) {
    saver->SetRegRootKey(TFormSave::TRegRootKey::rkLocalMachine);
    form->setGeometry(31, 32, 330, 340);
    saver->SavePlacement();
    EXPECT_EQ(Stored("Left", HKEY_LOCAL_MACHINE), "31");
    EXPECT_EQ(Stored("Left"), "<no key>");
}

TEST_F(FormSaveTest, OnlyOnePerForm) {
    try {
        // The constructor throws, so there is no second object to destroy, and the count below
        // shows that none stays attached to the form.
        TFormSave second(form.get());
        FAIL() << "a second TFormSave was created";
    } catch (const EComponentError& error) {
        EXPECT_STREQ(error.what(), "Unable to create a new TFormSave.  There can be only one..");
    }
    EXPECT_EQ(form->findChildren<TFormSave*>().size(), 1);
}

TEST_F(FormSaveTest, OwnerMustBeAWindow) {
    // A widget with a parent is not a window of its own. A null owner is refused with the same
    // exception.
    QWidget child(form.get());
    EXPECT_THROW(TFormSave{&child}, EInvalidCast);
    EXPECT_THROW(TFormSave{nullptr}, EInvalidCast);
}

struct AutoSaveCase {
    const char* name;
    bool autoSave;
    bool destroyInsteadOfClose;
    bool expectSaved;
};

void PrintTo(const AutoSaveCase& c, std::ostream* os) { *os << c.name; }

class FormSaveAutoTest : public ::testing::TestWithParam<AutoSaveCase> {};

TEST_P(FormSaveAutoTest, SavesWhenWindowGoes) {
    TempRegistry registry;
    auto form = std::make_unique<QWidget>();
    TFormSave* saver = new TFormSave(form.get());
    saver->SetRegKey(kKey);
    saver->SetRegSection(kSection);
    saver->SetAutoLoad(false);
    saver->SetAutoSave(GetParam().autoSave);
    // Once this has run, watching follows the AutoSave setting, so the settings are made first.
    // The geometry is changed only afterwards, which means that 123 and 234 must have been written
    // when the window went.
    saver->Loaded();
    EXPECT_EQ(saver->IsWatching(), GetParam().autoSave);
    form->setGeometry(123, 45, 321, 234);
    form->show();
    if (GetParam().destroyInsteadOfClose) {
        // Deletes the saver along with the form, so from here on only the registry may be looked
        // at.
        form.reset();
    } else {
        form->close();
    }
    EXPECT_EQ(Stored("Left"), GetParam().expectSaved ? "123" : "<no key>");
    EXPECT_EQ(Stored("Height"), GetParam().expectSaved ? "234" : "<no key>");
}

INSTANTIATE_TEST_SUITE_P(AutoSave, FormSaveAutoTest,
                         ::testing::Values(AutoSaveCase{"OnClose", true, false, true},
                                           AutoSaveCase{"OnDestroy", true, true, true},
                                           AutoSaveCase{"OffOnClose", false, false, false},
                                           AutoSaveCase{"OffOnDestroy", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormSaveTest, LoadedRestoresWithAutoLoadAndAutoSaveCanBeTurnedOff) {
    Store("Left", "15");
    saver->SetAutoLoad(true);
    saver->SetAutoSave(true);
    saver->Loaded();
    EXPECT_EQ(form->x(), 15);
    EXPECT_TRUE(saver->IsWatching());
    // Turning AutoSave off after Loaded() must stop the watching at once, so that the later close
    // leaves the stored 15 alone although the form has moved to 99.
    saver->SetAutoSave(false);
    EXPECT_FALSE(saver->IsWatching());
    form->move(99, 99);
    form->show();
    form->close();
    EXPECT_EQ(Stored("Left"), "15");
}

}  // namespace
