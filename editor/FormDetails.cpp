/*
 * Shows the details of one element as a form of labelled, selectable texts above a table of its
 * sector runs. The constructor fills everything from `details` and keeps no reference to it.
 * AddField appends the rows and Field finds them again by their label text, so both have to add
 * the same colon.
 */
#include "editor/FormDetails.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A negative value gives just "-", as the conditional spans the whole concatenation. 512 gives
// "0x200"; only the digits are put in upper case, not the "x".
QString Hex(qint64 value) { return value < 0 ? QStringLiteral("-") : QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

}  // namespace

TdlgDetails::TdlgDetails(const TElementDetails& details, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("dlgDetails"));
    setWindowTitle(QStringLiteral("Details of %1").arg(details.Name));
    auto* layout = new QVBoxLayout(this);
    FForm = new QFormLayout();
    layout->addLayout(FForm);
    AddField(QStringLiteral("Name"), details.Name);
    if (!details.StoredName.isEmpty()) AddField(QStringLiteral("Stored name"), details.StoredName);
    AddField(QStringLiteral("Path"), details.Path);
    AddField(QStringLiteral("Type"), details.TypeText);
    AddField(QStringLiteral("Size"), details.SizeText);
    AddField(QStringLiteral("Class"), details.ClassText);
    AddField(QStringLiteral("State bits"), details.StateBitsText);
    AddField(QStringLiteral("Created"), details.CreatedText);
    AddField(QStringLiteral("Modified"), details.ModifiedText);
    // A layout error takes the place of the placement text under the same label; with neither,
    // there is no "Sectors" row at all.
    if (!details.LayoutError.isEmpty())
        AddField(QStringLiteral("Sectors"), QStringLiteral("not known: %1").arg(details.LayoutError));
    else if (!details.PlacementText.isEmpty())
        AddField(QStringLiteral("Sectors"), details.PlacementText);
    // Without a known layout the row is left out, as it is for anything but a stream.
    if (details.IsStream && details.LayoutError.isEmpty()) AddField(QStringLiteral("Slack"), details.SlackText);

    FRuns = new QTreeWidget(this);
    FRuns->setObjectName(QStringLiteral("treRuns"));
    FRuns->setRootIsDecorated(false);
    FRuns->setHeaderLabels({QStringLiteral("Sectors"), QStringLiteral("Offset"), QStringLiteral("Bytes")});
    for (const TLayoutRun& run : details.Runs) {
        const QString unit = run.Mini ? QStringLiteral("mini ") : QString();
        // The range includes its last sector, hence the - 1: First 5 with Count 3 gives "5-7", and
        // with Count 1 just "5". A mini run reads "mini 5-7".
        const QString range = run.Count == 1 ? QString::number(run.First)
                                             : QStringLiteral("%1-%2").arg(run.First).arg(run.First + run.Count - 1);
        auto* item = new QTreeWidgetItem(FRuns, {unit + range, Hex(run.Offset), QString::number(run.Bytes)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    FRuns->header()->resizeSections(QHeaderView::ResizeToContents);
    // An element without runs shows no empty table, and the dialog then opens lower, at 300
    // instead of 440.
    FRuns->setVisible(!details.Runs.empty());
    layout->addWidget(FRuns, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, details.Runs.empty() ? 300 : 440);
}

void TdlgDetails::AddField(const QString& label, const QString& value) {
    auto* text = new QLabel(value, this);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Names come from the file; without this, QLabel could take one that looks like markup for
    // rich text and hide part of it.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // remove() changes the string in place, so it works on a copy. "Stored name" gives the object
    // name "lblStoredname".
    text->setObjectName(QStringLiteral("lbl") + QString(label).remove(u' '));
    FForm->addRow(label + u':', text);
}

QString TdlgDetails::Field(const QString& label) const {
    for (int row = 0; row < FForm->rowCount(); ++row) {
        auto* name = qobject_cast<QLabel*>(FForm->itemAt(row, QFormLayout::LabelRole)->widget());
        auto* value = qobject_cast<QLabel*>(FForm->itemAt(row, QFormLayout::FieldRole)->widget());
        // Labels must match exactly, including case: "Size" finds the row "Size:". If no row
        // matches, the empty string below is returned.
        if (name != nullptr && value != nullptr && name->text() == label + u':') return value->text();
    }
    return {};
}
