// TdlgCompare: File > Compare With.... It lists, as the comparison finds
// them (TCompareModel, in slices from the event loop), the elements only in
// the open file, only in the other file, and those that differ, with what
// differs. Selecting a pair of streams shows both below in hexadecimal,
// side by side, with the differing bytes marked, from the first difference
// on; Next Difference moves to the next one. Stop ends the comparison at
// once; closing the dialog stops it too.
//
// Errors: a file that cannot be read where the comparison got to ends it
// and says so in the status line; a pair that cannot be shown is shown with
// the error shower.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "editor/CompareModel.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class TCompareHexView;

class TdlgCompare : public QDialog {
    Q_OBJECT

public:
    using TErrorShower = std::function<void(const QString& message)>;
    static constexpr int kSliceMs = 40;
    enum TColumn { colDifference, colElement, colWhat };

    // Shows what `model` finds; `fileName` and `otherName` name the open
    // file and the other one in the captions.
    TdlgCompare(std::unique_ptr<TCompareModel> model, const QString& fileName, const QString& otherName,
                TErrorShower showError, QWidget* owner = nullptr);
    ~TdlgCompare() override;

    // Starts comparing and shows the dialog modally until it is closed.
    void Execute();
    // Starts comparing (Execute does).
    void Start();
    void StopComparing();
    bool Comparing() const { return FComparing; }
    // Shows the selected row's streams below (nothing for another row).
    void ShowSelected();

    QTreeWidget* lstDifferences() const { return FList; }
    QLabel* lblStatus() const { return FStatus; }
    QPushButton* btnStop() const { return FStop; }
    TCompareHexView* HexView() const { return FHex; }

protected:
    void done(int result) override;

private:
    void Slice();
    void ShowNewRows();
    void UpdateStatus();

    std::unique_ptr<TCompareModel> FModel;
    QString FFileName, FOtherName;
    TErrorShower FShowError;
    std::unique_ptr<TCompareBytes> FBytes;
    bool FComparing = false;
    std::size_t FShown = 0;
    QTreeWidget* FList;
    QLabel* FStatus;
    QPushButton* FStop;
    QPushButton* FNext;
    QPushButton* FClose;
    TCompareHexView* FHex;
};
