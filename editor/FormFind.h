// TdlgFind: Edit > Find.... The user types what to find, chooses what to
// look for (text in Windows-1252 and UTF-16LE, bytes in hexadecimal, or
// element names) and where to look (the whole file or the current storage),
// and presses Find. The hits fill the list as they
// are found (element, offset, form, excerpt), the status line counts what
// was searched, and Stop ends the search at once. Go To (or a double-click,
// or Enter on a hit) closes the dialog with that hit chosen, for the window
// to show it.
//
// The search runs in slices (TFindModel::Step) from the event loop, so the
// dialog, its Stop button and the window keep answering throughout. Closing
// the dialog stops it.
//
// Errors: a query that cannot be searched (empty, hexadecimal digits that
// are not bytes) is shown with the error shower and nothing is searched.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "editor/FindModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TdlgFind : public QDialog {
    Q_OBJECT

public:
    // Makes the model for a query, below the whole file (`wholeFile`) or the
    // current storage; throws EEditorError for a query it refuses.
    using TModelMaker = std::function<std::unique_ptr<TFindModel>(const TFindQuery& query, bool wholeFile)>;
    using TErrorShower = std::function<void(const QString& message)>;

    // Milliseconds of searching between two rounds of events.
    static constexpr int kSliceMs = 40;
    // The "Look for" choices, in order.
    enum TLookFor { lfText, lfBytes, lfNames };
    // The "Look in" choices, in order.
    enum TLookIn { liWholeFile, liCurrentStorage };
    // The hit list's columns.
    enum THitColumn { colElement, colOffset, colForm, colExcerpt };

    // `storageName` names the current storage in "Look in" (empty: there is
    // none, and only the whole file is offered). The controls start from
    // `query`.
    TdlgFind(TModelMaker makeModel, TErrorShower showError, const TFindQuery& query, const QString& storageName,
             QWidget* owner = nullptr);
    ~TdlgFind() override;

    // Shows the dialog modally; true when it closed with a hit chosen.
    bool Execute();
    const TFindHit& Chosen() const { return FChosen; }
    // The query as the controls say.
    TFindQuery Query() const;

    // Starts a search with the controls' query (Find); false when the query
    // was refused (and shown).
    bool StartSearch();
    void StopSearch();
    bool Searching() const { return FSearching; }
    const TFindModel* Model() const { return FModel.get(); }
    // Chooses the selected hit and closes the dialog (Go To).
    void GoToSelected();

    QLineEdit* edtFindWhat() const { return FFindWhat; }
    QComboBox* cbLookFor() const { return FLookFor; }
    QComboBox* cbLookIn() const { return FLookIn; }
    QPushButton* btnFind() const { return FFind; }
    QPushButton* btnStop() const { return FStop; }
    QPushButton* btnGoTo() const { return FGoTo; }
    QTreeWidget* lstHits() const { return FHits; }
    QLabel* lblStatus() const { return FStatus; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void Slice();
    void ShowNewHits();
    void UpdateStatus();
    void UpdateButtons();

    TModelMaker FMakeModel;
    TErrorShower FShowError;
    std::unique_ptr<TFindModel> FModel;
    bool FSearching = false;
    std::size_t FShown = 0;  // hits in the list
    TFindHit FChosen;
    QLineEdit* FFindWhat;
    QComboBox* FLookFor;
    QComboBox* FLookIn;
    QPushButton* FFind;
    QPushButton* FStop;
    QPushButton* FGoTo;
    QPushButton* FClose;
    QTreeWidget* FHits;
    QLabel* FStatus;
};
