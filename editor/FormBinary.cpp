/*
 * Runs the hex dialog over a byte array or a stream. Execute and ExecuteStream each make FModel;
 * Run puts FEditing over it, hands that to the view and shows the dialog modally. From there the
 * view's signals drive the rest: a moved cursor refreshes the decode panel and the status line, a
 * change sets the Apply button. Edits gather in the model until Apply writes them to the stream,
 * and done asks about those still waiting before it lets the dialog close. The view refers to
 * FEditing and FEditing to FModel, so they must be released in that order.
 */
#include "editor/FormBinary.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/ByteModel.h"
#include "editor/DecodePanel.h"
#include "editor/DialogExec.h"
#include "editor/FormError.h"
#include "editor/HexEditing.h"
#include "editor/HexView.h"
#include "editor/OleError.h"
#include "editor/StreamBytes.h"
#include "editor/StreamValues.h"
#include "platform/automation/safearray.h"

namespace {

constexpr QSize kDialogSize(1080, 600);
// The choices of bytes a row, in the order of the box; 0 fits the width.
constexpr int kBytesPerRowChoices[] = {0, 8, 16, 32};

}  // namespace

// Edit and Apply start disabled because there is no model yet; Run sets both for what is shown.
TdlgBinary::TdlgBinary(QWidget* owner)
    : QDialog(owner),
      FView(new THexView),
      FDecode(new TDecodePanel),
      FBytesPerRow(new QComboBox),
      FGoTo(new QPushButton(tr("&Go to Offset..."))),
      FEdit(new QCheckBox(tr("&Edit"))),
      FStatus(new QLabel),
      FApply(new QPushButton(tr("&Apply"))),
      FOK(new QPushButton(tr("&OK"))),
      FCancel(new QPushButton(tr("&Cancel"))) {
    setWindowTitle(tr("Edit Binary"));
    FView->setObjectName(QStringLiteral("List"));
    FDecode->setObjectName(QStringLiteral("Decode"));
    FBytesPerRow->setObjectName(QStringLiteral("cbBytesPerRow"));
    FEdit->setObjectName(QStringLiteral("chkEdit"));
    FStatus->setObjectName(QStringLiteral("lblStatus"));
    FApply->setObjectName(QStringLiteral("ApplyBtn"));
    FOK->setObjectName(QStringLiteral("OKBtn"));
    FCancel->setObjectName(QStringLiteral("CancelBtn"));

    QFont font(QStringLiteral("Courier New"));
    // Where the named font is missing, the hint asks for another typewriter face, so that the
    // columns still line up.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    FView->setFont(font);
    FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The items must stay in the order of kBytesPerRowChoices, which is indexed by position. They
    // are added before the signal is connected, so the first item becoming current does not call
    // the view.
    FBytesPerRow->addItem(tr("Fit width"));
    FBytesPerRow->addItem(tr("8 bytes"));
    FBytesPerRow->addItem(tr("16 bytes"));
    FBytesPerRow->addItem(tr("32 bytes"));
    connect(FBytesPerRow, &QComboBox::currentIndexChanged, this,
            [this](int index) {
                // Index 2 gives 16 bytes; -1, a box with no choice, is taken as 0, fit width. The
                // upper limit is the last index of the choices and must change with them.
                FView->SetBytesPerRow(kBytesPerRowChoices[std::clamp(index, 0, 3)]);
                FView->setFocus();
            });
    auto* rowLabel = new QLabel(tr("&Bytes a row:"));
    rowLabel->setBuddy(FBytesPerRow);
    // Buttons in a dialog are auto-default; turning that off keeps Enter from pressing this one
    // instead of OK.
    FGoTo->setAutoDefault(false);
    connect(FGoTo, &QPushButton::clicked, FView, &THexView::GoToOffset);
    FEdit->setEnabled(false);
    connect(FEdit, &QCheckBox::toggled, this, &TdlgBinary::EditToggled);

    connect(FView, &THexView::CursorMoved, this, &TdlgBinary::CursorMoved);
    connect(FView, &THexView::Changed, this, &TdlgBinary::UpdateButtons);
    connect(FView, &THexView::Failed, this, &TdlgBinary::Failed);

    FApply->setAutoDefault(false);
    FApply->setEnabled(false);
    connect(FApply, &QPushButton::clicked, this, &TdlgBinary::Apply);
    FOK->setDefault(true);
    FCancel->setEnabled(false);
    FCancel->setVisible(false);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* tools = new QHBoxLayout;
    tools->addWidget(rowLabel);
    tools->addWidget(FBytesPerRow);
    tools->addWidget(FGoTo);
    tools->addWidget(FEdit);
    tools->addStretch();
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(FView);
    split->addWidget(FDecode);
    // When the dialog is widened the hex view takes the extra width and the decode panel keeps its
    // own.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setChildrenCollapsible(false);
    // Of 1080 pixels this gives 658 to the view and 421 to the panel; the splitter fits them to
    // its real width in that proportion.
    split->setSizes({kDialogSize.width() * 61 / 100, kDialogSize.width() * 39 / 100});
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(FApply);
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(kDialogSize);
}

// FEditing and FModel are destroyed before the base class deletes the child widgets, so the view
// outlives both and has to let go of them here.
TdlgBinary::~TdlgBinary() {
    // The view refers to the editing, which refers to the model.
    FView->SetEditing(nullptr);
}

// Run gets `writable` false, so Edit cannot be ticked for an array.
bool TdlgBinary::Execute(const VARIANT& bytes) {
    FModel = std::make_unique<TByteModel>(std::make_unique<TMemoryBytes>(ArrayBytes(bytes)));
    // A view of 1-byte elements refers to the caller's array: keep it from
    // being resized or destroyed while it is shown.
    SAFEARRAY* array = (bytes.vt & VT_BYREF) != 0 ? *bytes.pparray : bytes.parray;
    SafeArrayLock(array);
    Run(0, false);
    // Released from the view down to the model, and the array unlocked last, since the model may
    // read the caller's memory until it is gone.
    FView->SetEditing(nullptr);
    FEditing.reset();
    FModel.reset();
    SafeArrayUnlock(array);
    return false;
}

bool TdlgBinary::ExecuteStream(ISSFile* file, ISSStream* stream, qint64 offset, bool writable) {
    FFile = ComPtr<ISSFile>::Share(file);
    FStream = ComPtr<ISSStream>::Share(stream);
    FModel = std::make_unique<TByteModel>(std::make_unique<TStreamBytes>(stream));
    // Cleared for each run, so the result tells only of changes applied while this stream was
    // shown.
    FApplied = false;
    Run(offset, writable);
    return FApplied;
}

// The editing has to be in the view before the offset is shown and before the box is unticked,
// because both act on FEditing.
void TdlgBinary::Run(qint64 offset, bool writable) {
    FEditing = std::make_unique<THexEditing>(FModel.get());
    FView->SetEditing(FEditing.get());
    FView->ShowOffset(offset);
    // Clears a tick left by an earlier run; EditToggled then runs on the new editing.
    FEdit->setChecked(false);
    FEdit->setEnabled(writable);
    UpdateButtons();
    FView->setFocus();
    ExecCenteredOnScreen(this);
}

void TdlgBinary::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    setWindowTitle(tr("View Binary"));
    // The cursor's row in sight once the view has its size.
    if (FEditing != nullptr) FView->ShowOffset(FEditing->Cursor());
}

// Does nothing to changes already made: Apply goes on following FModel->Modified() after the box
// is unticked.
void TdlgBinary::EditToggled(bool edit) {
    if (FEditing == nullptr) return;
    FEditing->SetReadOnly(!edit);
    FView->ReadOnlyChanged();
    // The keys go on to the bytes.
    FView->setFocus();
    UpdateButtons();
    // The cursor has not moved, but the status line names the mode and must be written again.
    CursorMoved();
}

void TdlgBinary::UpdateButtons() {
    // An array has no stream to write to, hence the test of FStream.
    FApply->setEnabled(FStream && FModel != nullptr && FModel->Modified());
}

// Shows the bytes at the cursor in the decode panel and rebuilds the status line from the editing
// and the model.
void TdlgBinary::CursorMoved() {
    if (FEditing == nullptr) return;
    const qint64 cursor = FEditing->Cursor();
    try {
        FDecode->SetBytes(cursor, FModel->Read(cursor, kDecodeBytes));
    } catch (const std::exception& error) {
        // An empty array replaces the values of the previous position, and the return below keeps
        // the error from being overwritten by the usual text.
        FDecode->SetBytes(cursor, QByteArray());
        Failed(QString::fromUtf8(error.what()));
        return;
    }
    // The end of a selection is exclusive and its start is in hexadecimal: 16 to 20 reads "4 bytes
    // selected from 10". Without a selection, offset 255 reads "Offset FF (255)".
    QString text = FEditing->HasSelection()
                       ? tr("%1 bytes selected from %2").arg(FEditing->SelectionEnd() - FEditing->SelectionStart())
                             .arg(QStringLiteral("%1").arg(FEditing->SelectionStart(), 0, 16).toUpper())
                       : tr("Offset %1 (%2)").arg(QStringLiteral("%1").arg(cursor, 0, 16).toUpper()).arg(cursor);
    text += tr(" of %1 bytes").arg(FModel->Size());
    if (FEditing->ReadOnly()) {
        text += tr(" \u2013 read-only");
    } else {
        text += FEditing->Overwrite() ? tr(" \u2013 overwrite") : tr(" \u2013 insert");
    }
    if (FModel->Modified()) text += tr(" \u2013 changed, not applied");
    // Takes away the red that Failed may have left.
    FStatus->setStyleSheet(QString());
    FStatus->setText(text);
}

// The message stays until CursorMoved next writes the status line.
void TdlgBinary::Failed(const QString& message) {
    FStatus->setStyleSheet(QStringLiteral("color: #B00000"));
    FStatus->setText(message);
    QApplication::beep();
}

// True means that nothing is left to write, also when there was nothing to begin with; done relies
// on this to go on closing. After a failed write the edits stay in the model, so the user can try
// again.
bool TdlgBinary::Apply() {
    if (!FStream || FModel == nullptr || !FModel->Modified()) return true;
    TdlgError box(this);
    try {
        ApplyByteEdits(FFile.get(), FStream.get(), *FModel, QDir::tempPath());
    } catch (const EOleError& error) {
        box.ShowErrorDialog(tr("Unable to apply the changes: %1").arg(error.Message()), parentWidget());
        return false;
    } catch (const std::exception& error) {
        box.ShowErrorDialog(QString::fromUtf8(error.what()), parentWidget());
        return false;
    }
    // Set before the stream is read again, so the caller learns of the change even if that reading
    // fails.
    FApplied = true;
    // Remembered so that the view can return to the same place after the model is reset.
    const qint64 cursor = FEditing->Cursor();
    try {
        // The stream's content has changed, so the model starts over from a new reader of it.
        FModel->Reset(std::make_unique<TStreamBytes>(FStream.get()));
    } catch (const std::exception& error) {
        // The edits are in the stream: never offer them again.
        FModel->Reset(std::make_unique<TMemoryBytes>(QByteArray()));
        box.ShowErrorDialog(tr("The changes were applied, but the stream cannot be read again: %1")
                                .arg(QString::fromUtf8(error.what())),
                            parentWidget());
    }
    FView->SetEditing(FEditing.get());
    FView->ShowOffset(cursor);
    UpdateButtons();
    // Also reached when the reading back failed, since the edits themselves were written.
    return true;
}

// OK, Esc and the window's close button all end up here, so one question covers every way of
// closing.
void TdlgBinary::done(int result) {
    if (FStream && FModel != nullptr && FModel->Modified()) {
        QMessageBox box(QMessageBox::Question, tr("View Binary"), tr("Apply the changes to the stream?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.button(QMessageBox::Yes)->setText(tr("&Apply"));
        box.button(QMessageBox::No)->setText(tr("&Discard"));
        box.button(QMessageBox::Cancel)->setText(tr("&Cancel"));
        box.setDefaultButton(QMessageBox::Yes);
        const int answer = box.exec();
        // Returning without calling the base class keeps the dialog open: on Cancel, and when
        // applying failed, so that the edits are not lost. Discard falls through and closes
        // without writing.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !Apply())) return;
    }
    QDialog::done(result);
}
