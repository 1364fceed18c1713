// TdlgBinary: the hex view and editor of a stream or of a byte array: the
// hex view (editor/HexView.h) beside the decode panel (editor/DecodePanel.h),
// a choice of bytes a row, Go to Offset, an "&Edit" box that allows changing
// the bytes, "&Apply" that writes the changes to the stream, and "&OK" that
// closes the view. It opens read-only: nothing changes until the user ticks
// Edit, and nothing reaches the stream until the user applies.
#pragma once

#include <QDialog>
#include <memory>

#include "library/TARVIXLib_TLB.h"
#include "platform/automation/automation_types.h"
#include "platform/base/com_ptr.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TByteModel;
class TDecodePanel;
class THexEditing;
class THexView;

class TdlgBinary : public QDialog {
    Q_OBJECT

public:
    // As created: caption "Edit Binary", no bytes, OK only (Cancel disabled
    // and hidden), Edit and Apply disabled.
    explicit TdlgBinary(QWidget* owner = nullptr);
    ~TdlgBinary() override;

    // Shows the array `bytes` (see ArrayBytes in editor/StreamValues.h,
    // whose errors propagate before anything is shown) read-only, modally,
    // centred on the screen, and returns false however it is closed: the
    // view never asks its caller to write anything back.
    bool Execute(const VARIANT& bytes);

    // Shows `stream`, a stream of `file`, with the cursor on the byte at
    // `offset` (limited to the bytes there are), modally, centred on the
    // screen; the entry point for every command that opens a stream's bytes
    // (View Binary at offset 0, a found place at its offset). The bytes are
    // read a page at a time as they are shown. Edit may be ticked only when
    // `writable` (the file is not open read-only). Returns true when changes
    // were applied to the stream (each Apply one library group,
    // ApplyByteEdits in editor/StreamBytes.h); closing with changes not
    // applied asks whether to apply them. Throws, before anything is shown,
    // what reading the stream's size throws (EOleError, or EEditorError for
    // a stream too large to show).
    bool ExecuteStream(ISSFile* file, ISSStream* stream, qint64 offset, bool writable);

    THexView* List() const { return FView; }
    TDecodePanel* Decode() const { return FDecode; }
    QComboBox* cbBytesPerRow() const { return FBytesPerRow; }
    QCheckBox* chkEdit() const { return FEdit; }
    QLabel* lblStatus() const { return FStatus; }
    QPushButton* ApplyBtn() const { return FApply; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the model's bytes from `offset`, modally.
    void Run(qint64 offset, bool writable);
    // Writes the changes to the stream; false (the error shown) when that
    // failed.
    bool Apply();
    void EditToggled(bool edit);
    void CursorMoved();
    void Failed(const QString& message);
    void UpdateButtons();

    THexView* FView;
    TDecodePanel* FDecode;
    QComboBox* FBytesPerRow;
    QPushButton* FGoTo;
    QCheckBox* FEdit;
    QLabel* FStatus;
    QPushButton* FApply;
    QPushButton* FOK;
    QPushButton* FCancel;

    std::unique_ptr<TByteModel> FModel;
    std::unique_ptr<THexEditing> FEditing;
    ComPtr<ISSFile> FFile;
    ComPtr<ISSStream> FStream;
    bool FApplied = false;
};
