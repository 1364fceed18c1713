#include "editor/FormBinary.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/BinaryList.h"
#include "editor/BinaryRows.h"
#include "editor/DialogExec.h"
#include "editor/StreamValues.h"
#include "platform/automation/safearray.h"

namespace {

constexpr QSize kDialogSize(460, 340);
constexpr int kAddressWidth = 72;
constexpr int kHexDataWidth = 210;
constexpr int kCharDataWidth = 90;

}  // namespace

TdlgBinary::TdlgBinary(QWidget* owner)
    : QDialog(owner),
      FList(new TBinaryList),
      FRows(new TBinaryRows(this)),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Edit Binary"));
    FList->setObjectName(QStringLiteral("List"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));

    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    FList->setFont(font);
    FList->SetRows(FRows);
    FList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QHeaderView* columns = FList->horizontalHeader();
    columns->resizeSection(TBinaryRows::colAddress, kAddressWidth);
    columns->resizeSection(TBinaryRows::colHexData, kHexDataWidth);
    columns->resizeSection(TBinaryRows::colCharData, kCharDataWidth);

    FOK->setDefault(true);
    FCancel->setEnabled(false);
    FCancel->setVisible(false);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList, 1);
    layout->addLayout(buttons);
    setFixedSize(kDialogSize);
}

bool TdlgBinary::Execute(const VARIANT& bytes) {
    FRows->SetBytes(ArrayBytes(bytes));
    // A view of 1-byte elements refers to the caller's array: keep it from
    // being resized or destroyed while it is shown.
    SAFEARRAY* array = (bytes.vt & VT_BYREF) != 0 ? *bytes.pparray : bytes.parray;
    SafeArrayLock(array);
    ExecCenteredOnScreen(this);
    FRows->SetBytes(QByteArray());
    SafeArrayUnlock(array);
    return false;
}

void TdlgBinary::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TdlgBinary::FormShow() {
    setWindowTitle(tr("View Binary"));
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FList);
    const int hexWidth = FList->contentsRect().width() - kAddressWidth - kCharDataWidth - scrollBar;
    FList->horizontalHeader()->resizeSection(TBinaryRows::colHexData, std::max(hexWidth, 0));
}
