/*
 * Shows an error message in a small box whose widgets are placed by hand, without a layout. The
 * constructor sets the starting geometry; ShowErrorDialog then sets the text and icon before
 * FitToMessage, which measures both, resizes the box and moves the button.
 */
#include "editor/FormError.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "editor/UnitGlobals.h"

namespace {

// The box as laid out, in pixels.
constexpr QSize kClientSize(137, 103);
constexpr QRect kIconRect(16, 16, 32, 32);
constexpr QPoint kMessagePos(68, 16);
constexpr QRect kButtonRect(31, 64, 75, 25);

// An application without a window icon gets the style's critical-error icon, so the box is not
// left without a picture.
QIcon ApplicationIcon(const QStyle* style) {
    const QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? style->standardIcon(QStyle::SP_MessageBoxCritical) : icon;
}

}  // namespace

TErrorBoxFit FitErrorBox(const QRect& label, const QRect& icon, int buttonTop, int clientHeight) {
    // Uses left() + width() because QRect::right() is one pixel less. For an icon at (16, 16)
    // sized 32x32 and a label at (68, 16) sized 200x60, the width is 68 + 200 + 16 = 284 and the
    // bottom is max(76, 48) = 76. With buttonTop 64 and clientHeight 103, the height is 103 - 64 +
    // 76 + 16 = 131 and the button's top is 92, still 39 above the bottom edge.
    const int width = label.left() + label.width() + icon.left();
    const int bottom = std::max(label.top() + label.height(), icon.top() + icon.height());
    const int height = clientHeight - buttonTop + bottom + icon.top();
    return {QSize(width, height), bottom + icon.top()};
}

TdlgError::TdlgError(QWidget* owner)
    : QDialog(owner), FMessage(new QLabel(this)), FIcon(new QLabel(this)), FOK(new QPushButton(tr("&OK"), this)) {
    setWindowTitle(tr("Error"));
    FMessage->setObjectName(QStringLiteral("lblMessage"));
    FMessage->setTextFormat(Qt::PlainText);
    FMessage->setWordWrap(false);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FMessage->move(kMessagePos);
    FIcon->setObjectName(QStringLiteral("imgIcon"));
    FIcon->setGeometry(kIconRect);
    FOK->setObjectName(QStringLiteral("btnOK"));
    FOK->setGeometry(kButtonRect);
    FOK->setDefault(true);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(kClientSize);
}

void TdlgError::ShowErrorDialog(const QString& message, QWidget* mainWindow) {
    setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral(" Error"));
    FMessage->setText(message);
    FIcon->setPixmap(ApplicationIcon(style()).pixmap(kIconRect.size()));
    FitToMessage();
    ShowModalCentered(this, mainWindow);
}

void TdlgError::FitToMessage() {
    FMessage->adjustSize();
    // The device-independent size keeps a high-resolution pixmap from making the label too large.
    // Without a pixmap the icon keeps its place and size.
    FIcon->resize(FIcon->pixmap().isNull() ? FIcon->size() : FIcon->pixmap().deviceIndependentSize().toSize());
    // Has to be read before setFixedSize, together with the button's old y: the difference between
    // the two is the bottom margin to keep.
    const int clientHeight = height();
    const TErrorBoxFit fit = FitErrorBox(FMessage->geometry(), FIcon->geometry(), FOK->y(), clientHeight);
    setFixedSize(fit.ClientSize);
    // The button is anchored to the bottom edge only: it keeps its distance
    // to the bottom and stays horizontally centred.
    FOK->move((fit.ClientSize.width() - FOK->width()) / 2, fit.ButtonTop);
}
