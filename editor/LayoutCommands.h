// The main window's commands on a file's layout and contents, apart from
// the window's class: View > Details, Map, Diagnosis and Macros, and the
// diagnosis offered when a damaged file cannot be opened. Each reads
// through the library (SSFileLayout, the element records, the streams) and
// shows its dialog modally, centred on the screen; none changes the file.
//
// Errors: a failed library call throws EOleError, which the window's guard
// shows.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "library/TARVIXLib_TLB.h"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// What the commands work on.
struct TLayoutTarget {
    QWidget* Owner = nullptr;
    ISSFile* File = nullptr;
    QString FileName;
    QTreeWidget* Tree = nullptr;          // the storage tree (its nodes hold their storages)
    QTreeWidgetItem* Node = nullptr;      // the selected storage's node
    ISSStream* Stream = nullptr;          // the selected stream, or null for the storage
    QString StreamName;                   // its name as stored
};

// Whether the open file shows installer names decoded (UsesInstallerNames
// of its name and its root's class).
bool FileUsesInstallerNames(ISSFile* file, const QString& fileName);
// The names from below the root down to `node` (its labels, which are the
// names as stored); empty for the root.
QStringList NodeNames(QTreeWidgetItem* node);
// The node of the storage at `names` below the root, loading nodes on the
// way; null when there is none.
QTreeWidgetItem* NodeAtPath(QTreeWidget* tree, const QStringList& names);

// Details of the selected stream, else of the selected storage.
void ShowDetails(const TLayoutTarget& target);
// The map; a click on a stream's cell calls `select` with its names below
// the root.
void ShowMap(const TLayoutTarget& target, const std::function<void(const QStringList& names)>& select);
// The diagnosis of the open file.
void ShowDiagnosis(const TLayoutTarget& target);
// The VBA projects of the file, their storages taken from the tree's nodes
// where it holds them.
void ShowMacros(const TLayoutTarget& target);
// After `fileName` failed to open with `reason`: when the file is damaged
// (or is no compound file the layout can read), shows its diagnosis and
// returns true; false (nothing shown) when the layout finds no damage.
bool OfferDiagnosis(QWidget* owner, const QString& fileName, const QString& reason);
