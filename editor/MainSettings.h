// TMainSettings: the main window's settings as they are kept below
// HKEY_CURRENT_USER\Software\Tarvix\Corvane, each group a subkey and each
// setting a decimal string value: "MainForm" (TreeWidth), "Columns"
// (NumColumns, ColWidth<i>) and "Settings" (AutoOpen, ConfirmDeletes,
// DefaultEditor). The window's placement (TFormSave) and the recent-files
// list (TRecentFiles) keep their own values; MainRegKey() is where.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

// "\Software\Tarvix\Corvane".
QString MainRegKey();
// "\Software\Tarvix\Corvane\RecentFiles", the recent-files list's RegKey:
// its entries are the values File0, File1, ... of its subkey "RecentFiles".
QString RecentFilesRegKey();

// Moves a recent-files list kept where earlier versions kept it (the values
// File0, File1, ... of RecentFilesRegKey() itself) into its subkey, at most
// `numFiles` entries, once: nothing when there is no such list or when the
// subkey holds a list already. Failures leave the old list where it is and
// are not reported (the list is then read as empty).
void MoveOldRecentFiles(int numFiles);

struct TMainSettings {
    static constexpr int kColumnCount = 4;
    static constexpr int kDefaultTreeWidth = 145;
    static constexpr int kDefaultColumnWidth = 100;
    static constexpr int kMinTreeWidth = 45;
    // Widths beyond this are taken as this: wider than any screen, small
    // enough for every geometry computation.
    static constexpr int kMaxStoredWidth = 32767;

    int TreeWidth = kDefaultTreeWidth;
    std::array<int, kColumnCount> ColumnWidths{kDefaultColumnWidth, kDefaultColumnWidth, kDefaultColumnWidth,
                                               kDefaultColumnWidth};
    bool AutoOpen = true;
    bool ConfirmDeletes = true;
    // 0 Boolean, 1 Long, 2 Double, 3 String, 4 Variant, 5 (and any other) Binary.
    quint8 DefaultEditor = 5;

    // Reads every setting into this object. A value that is missing, or whose text is not a
    // decimal integer, gives its default; so does a value of another
    // registry type, which is also named in `problems` (when given) as
    // "Section\Name". The tree width is kept within kMinTreeWidth and
    // kMaxStoredWidth, each column width within `minColumnWidth` and
    // kMaxStoredWidth; only the list's own columns are read, whatever count
    // is stored, and a column beyond the stored count keeps the width it
    // has here; DefaultEditor keeps the number's low byte. Creates the
    // settings key when it is missing. Never throws.
    void Load(int minColumnWidth, QStringList* problems = nullptr);

    // Writes every setting, NumColumns as kColumnCount. Throws EEditorError
    // ("Failed to create key SECTION", "Failed to set data for 'NAME'") when
    // a key or a value cannot be written; the values before it are written.
    void Save() const;
};
