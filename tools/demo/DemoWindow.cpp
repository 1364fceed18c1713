/*
 * Builds a window that wires the components together: menus feed the menu bar, the recent-files
 * list fills the Reopen submenu, and a dock layout holds side panel, splitter, status line and
 * memo. The constructor does nearly all the work, and its order matters, since components are
 * given their settings before Loaded is called on them. Afterwards the handlers mostly report
 * through the status line or open one of the two dialogs.
 */
#include "tools/demo/DemoWindow.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/DockLayout.h"
#include "components/FormSave.h"
#include "components/MEditor.h"
#include "components/MenuBar.h"
#include "components/NumEdit.h"
#include "components/RecentFiles.h"
#include "components/WinSplit.h"
#include "editor/FormAbout.h"
#include "editor/FormError.h"
#include "editor/UnitGlobals.h"

namespace {

const QString kDemoKey = QStringLiteral("\\Software\\Tarvix\\Corvane\\ComponentsDemo");

// Limits and permissions are set before Loaded, and the value comes last, when they are all in
// place. The box has no parent yet; the form layout it is added to takes care of that.
TNumEdit* MakeNumber(double value, bool allowFloat, bool allowNegative, double minValue, double maxValue) {
    auto* edit = new TNumEdit;
    edit->SetAllowFloat(allowFloat);
    edit->SetAllowNegative(allowNegative);
    edit->SetMinValue(minValue);
    edit->SetMaxValue(maxValue);
    edit->Loaded();
    edit->SetValue(value);
    return edit;
}

}  // namespace

DemoWindow::DemoWindow(bool persistent)
    : FMainMenu(new QMenu(this)),
      FMenuBar(new TMenuBar(this)),
      FRecentFiles(new TRecentFiles(this)),
      FFormSave(new TFormSave(this)),
      FSplitter(new TWinSplit),
      FMemo(new TMEditor),
      FStatus(new QLabel) {
    setWindowTitle(QStringLiteral("Corvane components"));
    SetMainWindow(this);

    // The File and Reopen menus are also kept in members, because the screenshot code reaches them
    // through the accessors.
    QMenu* file = FFileMenu = FMainMenu->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."));
    QMenu* reopen = FReopenMenu = file->addMenu(tr("&Reopen"));
    file->addSeparator();
    QAction* exit = file->addAction(tr("E&xit"));
    QMenu* storage = FMainMenu->addMenu(tr("St&orage"));
    storage->addAction(tr("&New storage"));
    storage->addAction(tr("&Rename"));
    QMenu* stream = FMainMenu->addMenu(tr("St&ream"));
    stream->addAction(tr("Edit &Long..."));
    stream->addAction(tr("Edit &Double..."));
    QMenu* help = FMainMenu->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About..."));
    connect(open, &QAction::triggered, this, [this] {
        // A cancelled dialog returns an empty name, which must not enter the list.
        const QString name = QFileDialog::getOpenFileName(this, tr("Open"));
        if (!name.isEmpty()) FRecentFiles->AddFile(name);
    });
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(about, &QAction::triggered, this, &DemoWindow::ShowAbout);
    FMenuBar->SetMenu(FMainMenu);
    addToolBar(FMenuBar);

    FRecentFiles->SetNumFiles(5);
    FRecentFiles->SetMenuItem(reopen);
    FRecentFiles->SetOnFileClick([this](TRecentFiles*, const QString& name) { Report(tr("Reopen %1").arg(name)); });
    // The key has to be set before Loaded; a window that is not persistent never gets one here.
    if (persistent) FRecentFiles->SetRegKey(kDemoKey);
    FRecentFiles->Loaded();
    // Samples are added only to an empty list, so entries already present are not pushed down by
    // them.
    if (FRecentFiles->Count() == 0) {
        for (const char* sample : {"/home/ann/Reports/2026-q3.cfb", "/home/ann/Projects/Tarvix/sample.cfb",
                                   "/tmp/scratch & notes.cfb"})
            FRecentFiles->AddFile(QString::fromUtf8(sample));
    }

    auto* central = new QWidget;
    auto* dock = new TDockLayout(central);
    QWidget* side = MakeSidePanel();
    // The starting width is 40 times that of an "x", so it follows the font; the height is left
    // alone.
    side->resize(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40, side->height());
    dock->addWidget(side, TAlign::alLeft);
    dock->addWidget(FSplitter, TAlign::alNone);
    FStatus->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    FStatus->resize(FStatus->width(), FStatus->sizeHint().height() + 4);
    dock->addWidget(FStatus, TAlign::alBottom);
    FMemo->setPlainText(tr("TMEditor, the memo of the string and variant dialogs.\n\n"
                           "Drag the bar on the left of this memo to resize the side panel;\n"
                           "Alt or F10 opens the menus, Left and Right move between them."));
    // The memo is docked last, as the client, after the panel and the status line have been given
    // their edges.
    dock->addWidget(FMemo, TAlign::alClient);
    setCentralWidget(central);

    FSplitter->SetTargetControl(side);
    // The panel has a layout, so its hint is a real width; an invalid hint of -1 would become a
    // huge number in this cast.
    FSplitter->SetMinTargetSize(static_cast<uint>(side->minimumSizeHint().width()));
    FSplitter->SetMaxTargetSize(static_cast<uint>(fontMetrics().averageCharWidth() * 80));
    // The lambda keeps a plain pointer to the panel, so the panel must not be deleted while the
    // splitter can still call it.
    FSplitter->SetOnEndSplit([this, side](QObject*) { Report(tr("Side panel is %1 pixels wide").arg(side->width())); });
    Report(tr("Ready"));

    // Placement uses the same key as the recent files, with a section name of its own. Loaded
    // comes last, once the default size is set and the central widget is in place.
    FFormSave->SetRegKey(persistent ? kDemoKey : QString());
    FFormSave->SetRegSection(QStringLiteral("DemoForm"));
    FFormSave->SetDefaultWidth(fontMetrics().averageCharWidth() * 110);
    FFormSave->SetDefaultHeight(fontMetrics().height() * 24);
    FFormSave->Loaded();
}

// Returns a panel without a parent; the constructor docks it, which places it in the window.
QWidget* DemoWindow::MakeSidePanel() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);

    auto* numbers = new QGroupBox(tr("TNumEdit"));
    auto* form = new QFormLayout(numbers);
    // addRow makes the label the buddy of its box, so the letter after "&" in the text moves the
    // focus to the number.
    form->addRow(tr("&Long (-100 to 100):"), MakeNumber(42, false, true, -100, 100));
    form->addRow(tr("&Double:"), MakeNumber(2.5, true, true, 0, 0));
    form->addRow(tr("&Positive:"), MakeNumber(1E-5, true, false, 0, 0));
    layout->addWidget(numbers);

    auto* dialogs = new QGroupBox(tr("Dialogs"));
    auto* buttons = new QVBoxLayout(dialogs);
    auto* error = new QPushButton(tr("Show &error box"));
    auto* about = new QPushButton(tr("&About Corvane"));
    connect(error, &QPushButton::clicked, this, &DemoWindow::ShowError);
    connect(about, &QPushButton::clicked, this, &DemoWindow::ShowAbout);
    buttons->addWidget(error);
    buttons->addWidget(about);
    layout->addWidget(dialogs);
    // The stretch takes up spare height, so both groups stay at the top when the window grows.
    layout->addStretch();
    return panel;
}

void DemoWindow::ShowError() {
    // The box lives on the stack, so the call below has to block until it is closed.
    TdlgError box(this);
    box.ShowErrorDialog(tr("The file \"sample.cfb\" could not be opened.\nIt is in use by another program."), this);
}

void DemoWindow::ShowAbout() {
    TdlgAbout about(this);
    ShowModalCentered(&about, this);
}

// The leading space keeps the text off the label's frame.
void DemoWindow::Report(const QString& text) { FStatus->setText(QStringLiteral(" ") + text); }
