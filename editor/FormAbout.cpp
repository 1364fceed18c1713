/*
 * Builds the about box and finds the web address it shows. The address is read from the settings
 * when the box is made, and from then on the label's text is what gets opened. A plain label has
 * no click signal, so the dialog filters the label's events and turns a left click or Space into
 * lblWebPageClick. Other keys pass through, which leaves Enter to the default button.
 */
#include "editor/FormAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

#include "components/registry_access.h"

namespace {

constexpr int kIconSize = 64;
constexpr int kProductNamePixels = 13;

// Without an application icon the style's drive icon stands in, so the picture is not blank.
QIcon ProgramIconImage(const QStyle* style) {
    const QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? style->standardIcon(QStyle::SP_DriveHDIcon) : icon;
}

}  // namespace

// Falls back when the key does not open or the text is empty once trimmed, so a value of spaces
// alone also gives the default.
QString HomePageAddress() {
    const QString fallback = QString::fromUtf16(kDefaultHomePage);
    const std::optional<RegKeyHandle> settings =
        RegKeyHandle::Open(HKEY_CURRENT_USER, QStringLiteral("Software\\Tarvix\\Corvane\\Settings"));
    if (!settings) return fallback;
    const QString address = settings->ReadString(QStringLiteral("HomePage")).Text.trimmed();
    return address.isEmpty() ? fallback : address;
}

// The widgets are made without a parent; the layouts give them one, and Qt then deletes them with
// the dialog.
TdlgAbout::TdlgAbout(QWidget* owner)
    : QDialog(owner),
      FProgramIcon(new QLabel),
      FProductName(new QLabel(QStringLiteral("Corvane"))),
      FVersion(new QLabel(QStringLiteral("Version 1.0"))),
      FCopyright(new QLabel(tr("Copyright \u00A9 2026 the Corvane developers"))),
      FWebPage(new QLabel(HomePageAddress())),
      FComments(new QLabel),
      FOKButton(new QPushButton(QStringLiteral("OK"))) {
    setWindowTitle(QStringLiteral("About"));

    FProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    FProgramIcon->setFixedSize(kIconSize, kIconSize);
    // An icon may give a pixmap smaller than asked for; scaling makes it fill the 64 pixels.
    FProgramIcon->setScaledContents(true);
    FProgramIcon->setPixmap(ProgramIconImage(style()).pixmap(kIconSize, kIconSize));

    FProductName->setObjectName(QStringLiteral("ProductName"));
    QFont bold = FProductName->font();
    bold.setBold(true);
    bold.setPixelSize(kProductNamePixels);
    FProductName->setFont(bold);
    FVersion->setObjectName(QStringLiteral("Version"));
    FCopyright->setObjectName(QStringLiteral("Copyright"));

    FWebPage->setObjectName(QStringLiteral("lblWebPage"));
    // The text comes from the settings; by default a label would render text that looks like
    // markup as rich text.
    FWebPage->setTextFormat(Qt::PlainText);
    QFont underlined = FWebPage->font();
    underlined.setUnderline(true);
    FWebPage->setFont(underlined);
    // The palette's link colour, light or dark as the palette is.
    FWebPage->setForegroundRole(QPalette::Link);
    FWebPage->setCursor(Qt::PointingHandCursor);
    // A label takes no focus by default, and without it the Space key would not reach the event
    // filter.
    FWebPage->setFocusPolicy(Qt::TabFocus);
    FWebPage->setToolTip(tr("Open the web page"));
    FWebPage->installEventFilter(this);

    FComments->setObjectName(QStringLiteral("Comments"));
    FComments->setWordWrap(true);

    auto* panel = new QFrame;
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    grid->addWidget(FProgramIcon, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(FProductName, 0, 1);
    grid->addWidget(FVersion, 1, 1);
    grid->addWidget(FCopyright, 2, 1);
    grid->addWidget(FWebPage, 3, 1);
    // Below the icon, which spans rows 0 to 3, and across both columns.
    grid->addWidget(FComments, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    FOKButton->setObjectName(QStringLiteral("OKButton"));
    FOKButton->setDefault(true);
    FOKButton->setAutoDefault(true);
    connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOKButton);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(buttons);
    // The box keeps the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // OK has the focus first, so that Enter and Space both close the box.
    setTabOrder(FOKButton, FWebPage);
    FOKButton->setFocus();
}

// fromUserInput also accepts an address without a scheme, such as a bare host name, and supplies
// one.
void TdlgAbout::lblWebPageClick() { QDesktopServices::openUrl(QUrl::fromUserInput(FWebPage->text())); }

// Returning true consumes the event; false lets the label handle it as usual. The click counts on
// release and only inside the label, so pressing, dragging off and letting go opens nothing.
bool TdlgAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FWebPage) return false;
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        FWebPage->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        lblWebPageClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is the default button's (OK); Space opens the page.
        if (key == Qt::Key_Space) {
            lblWebPageClick();
            return true;
        }
    }
    return false;
}
