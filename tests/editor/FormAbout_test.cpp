/*
 * Builds the about box and checks the facts it shows, the source of its web address and its answer
 * to clicks and keys. Tests begin with a TempRegistry and, where an address matters, store it
 * before they build the dialog or read HomePageAddress. UrlRecorder takes over the http and https
 * schemes, so an address opened by the dialog ends up in a list that the tests can count and
 * compare.
 */
#include "editor/FormAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

#include "components/registry_access.h"
#include "tests/support/temp_registry.h"

namespace {

// Stands in for the desktop's browser: records the addresses it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    UrlRecorder() {
        // The handler is called by slot name through the meta-object system, so "Open" has to stay
        // a slot taking one QUrl, and the class needs Q_OBJECT and the moc include at the end.
        // Renaming the slot still compiles but no address would be recorded.
        QDesktopServices::setUrlHandler("https", this, "Open");
        QDesktopServices::setUrlHandler("http", this, "Open");
    }
    ~UrlRecorder() override {
        // Handlers are registered for the whole process and refer to this object, so they are
        // removed before it goes; otherwise a later openUrl would have a destroyed receiver.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

void StoreHomePage(const QString& address) {
    const std::optional<RegKeyHandle> key =
        RegKeyHandle::Create(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Tarvix\\Corvane\\Settings"));
    // A failed ASSERT returns from this helper alone: the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(key);
    ASSERT_EQ(key->WriteString("HomePage", address), ERROR_SUCCESS);
}

TEST(AboutBoxTest, ShowsProgramFacts) {
    TempRegistry registry;
    TdlgAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.ProductName()->text(), "Corvane");
    EXPECT_TRUE(about.ProductName()->font().bold());
    EXPECT_EQ(about.Version()->text(), "Version 1.0");
    EXPECT_FALSE(about.Copyright()->text().isEmpty());
    EXPECT_EQ(about.Comments()->text(), "");
    EXPECT_TRUE(about.Comments()->wordWrap());
    EXPECT_EQ(about.ProgramIcon()->size(), QSize(64, 64));
    EXPECT_FALSE(about.ProgramIcon()->pixmap().isNull());
    EXPECT_EQ(about.OKButton()->text(), "OK");
    EXPECT_TRUE(about.OKButton()->isDefault());
    EXPECT_TRUE(about.lblWebPage()->font().underline());
    EXPECT_EQ(about.lblWebPage()->cursor().shape(), Qt::PointingHandCursor);
}

struct HomePageCase {
    const char* name;
    const char* stored;  // null: nothing stored
    const char* shown;
};

void PrintTo(const HomePageCase& c, std::ostream* os) { *os << c.name; }

class AboutHomePageTest : public ::testing::TestWithParam<HomePageCase> {};

TEST_P(AboutHomePageTest, AddressComesFromSetting) {
    TempRegistry registry;
    // Null leaves the value absent, which is a different case from storing blanks, although both
    // end at the default address.
    if (GetParam().stored != nullptr) StoreHomePage(GetParam().stored);
    TdlgAbout about;
    EXPECT_EQ(about.lblWebPage()->text().toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    HomePages, AboutHomePageTest,
    ::testing::Values(HomePageCase{"Default", nullptr, "https://corvane.example.org/"},
                      HomePageCase{"Stored", "https://example.net/corvane", "https://example.net/corvane"},
                      HomePageCase{"BlankFallsBack", "   ", "https://corvane.example.org/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AboutBoxTest, HomePageOfWrongTypeFallsBack) {
    TempRegistry registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Tarvix\\Corvane\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The value exists under the right name but holds a number instead of a string, so the lookup
    // has to check the type as well as the presence.
    const DWORD number = 1;
    ASSERT_EQ(RegSetValueEx(key, u"HomePage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(HomePageAddress(), QString::fromUtf16(kDefaultHomePage));
}

TEST(AboutBoxTest, ClickOrKeyOpensAddress) {
    TempRegistry registry;
    StoreHomePage("https://example.net/corvane");
    UrlRecorder browser;
    TdlgAbout about;
    about.show();
    // Three inputs but two openings: the click and the Space key on the address each add one
    // entry, and the click on the version label adds none.
    QTest::mouseClick(about.lblWebPage(), Qt::LeftButton);
    QTest::keyClick(about.lblWebPage(), Qt::Key_Space);
    QTest::mouseClick(about.Version(), Qt::LeftButton);
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened.at(0), QUrl("https://example.net/corvane"));
}

TEST(AboutBoxTest, EnterPressesOKEvenOnTheAddress) {
    TempRegistry registry;
    UrlRecorder browser;
    // The first round leaves the focus where the dialog put it, the second moves it to the
    // address. Space opens the address, but Return must accept the dialog even there, hence the
    // empty recorder at the end.
    for (const bool onAddress : {false, true}) {
        TdlgAbout about;
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        EXPECT_TRUE(about.OKButton()->isDefault());
        if (onAddress) about.lblWebPage()->setFocus();
        // keyClick needs a widget, and focusWidget is null while no window of the application has
        // the focus; the dialog then gets the key itself.
        QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &about, Qt::Key_Return);
        EXPECT_FALSE(about.isVisible()) << onAddress;
        EXPECT_EQ(about.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST(AboutBoxTest, TheAddressTakesThePalettesLinkColour) {
    TempRegistry registry;
    TdlgAbout about;
    QPalette dark = about.palette();
    // Changing just the Link role on the dialog shows that the label inherits the palette and
    // names a role. A colour fixed on the label itself would not follow this change.
    dark.setColor(QPalette::Link, QColor(0x80, 0xc0, 0xff));
    about.setPalette(dark);
    EXPECT_EQ(about.lblWebPage()->foregroundRole(), QPalette::Link);
    EXPECT_EQ(about.lblWebPage()->palette().color(about.lblWebPage()->foregroundRole()), QColor(0x80, 0xc0, 0xff));
}

TEST(AboutBoxTest, OKCloses) {
    TempRegistry registry;
    TdlgAbout about;
    about.show();
    // The dialog was opened with show, so no modal loop is running and the result can be read
    // right after the click.
    QTest::mouseClick(about.OKButton(), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace

#include "FormAbout_test.moc"
