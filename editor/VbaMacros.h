// The Macros view's model, apart from any window: every VBA project of a
// file (a storage named VBA holding a "dir" stream, at any depth: Word's
// /Macros/VBA, Excel's /_VBA_PROJECT_CUR/VBA, embedded objects' below
// /ObjectPool) read through the library, each module's source decompressed
// and decoded from the project's code page by the format decoders
// (platform/formats/vba_project.h), read-only.
//
// Texts are for display: control characters other than line breaks and
// tabs are escaped ("\x1B", a backslash "\\"), line breaks are "\n".
//
// Errors: a stream that cannot be read or decoded is reported in its
// project's or module's Error, and the others are still read; a failed
// enumeration throws EOleError.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

struct TVbaModuleText {
    QString Name;
    QString StreamName;
    bool IsClass = false;  // a document or class module, else procedural
    QString Source;        // escaped
    QString Error;         // why the source could not be read; "" when it was
};

struct TVbaProjectText {
    QStringList Path;      // the names down to the VBA storage
    QString Name;          // the project's name
    int CodePage = 1252;
    QString Error;         // why the dir stream could not be read or decoded whole
    std::vector<TVbaModuleText> Modules;
};

// Opens the storage at `path` (names below the root), a child of `parent`:
// a view that holds some storages open hands out the ones it holds, since a
// storage opens only once at a time.
using TStorageOpener = std::function<ComPtr<ISSStorage>(ISSStorage* parent, const QStringList& path)>;

// Every project below `root`, in the file's order; sub-storages are opened
// by `open` (TCompoundDocument::OpenStorage when empty).
std::vector<TVbaProjectText> ReadVbaProjects(ISSStorage* root, const TStorageOpener& open = {});

// `text` with CR LF and CR as "\n", every other control character but tab
// escaped as "\xNN" and a backslash as "\\" (as EscapeControls writes them).
QString EscapeSourceText(const QString& text);
