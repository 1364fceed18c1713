// The layout of a compound file as the editor's views use it: the library's
// SSFileLayout (created by CLSID, as any client creates it) read into plain
// values. Lists are read when asked for, each with one call, so a view pays
// only for what it shows (the details of one element never read the whole
// directory's rows).
//
// Names and texts are as the library gives them (names as stored; the
// views escape and decode them for display). Numbers that may pass 32 bits
// are qint64; -1 stands for "none" (an entry, an offset).
//
// Errors: a failed library call throws EOleError (editor/OleError.h) with
// the library's message.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

struct TLayoutFinding {
    bool Damage = false;  // damage, else a deviation
    QString Kind;         // "chain-loops" ...
    qint64 Offset = -1;
    int Entry = -1;
    QString EntryName;    // as stored
    QString Text;         // the message, then the entry: "... [entry 5 \"Name\"]"
};

// A run of sectors (or mini sectors) with one owner.
struct TLayoutRun {
    QString Owner;        // "header", "FAT", "stream", "free", "past end" ...
    int Entry = -1;       // a stream's entry, else -1
    qint64 First = -1;    // the first sector (-1 for the header)
    qint64 Count = 0;
    qint64 Offset = 0;    // in the file; -1 when not reached
    qint64 Bytes = 0;
    bool Mini = false;    // mini sectors of the mini stream
};

// One directory entry in use.
struct TLayoutEntry {
    int Index = -1;
    QString Name;         // as stored
    int Type = 0;         // 1 storage, 2 stream, 5 root, else as stored
    int Parent = -1;
    bool Reached = false;
    qint64 Size = 0;
    quint32 Start = 0;
    bool Mini = false;
    qint64 Sectors = 0;
    qint64 SlackOffset = -1;
    qint64 SlackBytes = 0;
    QString Clsid;        // braced
    quint32 StateBits = 0;
};

class TFileLayout {
public:
    // Reads the file `file` has open (as on disk), or the file `fileName`
    // without opening it as a compound file (no lock, nothing written).
    static TFileLayout Of(ISSFile* file);
    static TFileLayout OfFileName(const QString& fileName);

    bool Readable() const;
    qint64 FileSize() const;
    int SectorSize() const;
    int DamageCount() const;
    int DeviationCount() const;
    std::vector<TLayoutFinding> Findings() const;
    std::vector<TLayoutRun> SectorRuns() const;
    std::vector<TLayoutEntry> Entries() const;
    // One entry in use (EOleError for another number).
    TLayoutEntry Entry(int index) const;
    // The runs holding an entry's data (a stream's chain, the root's mini
    // stream container; none for a storage).
    std::vector<TLayoutRun> ElementRuns(int index) const;
    // The entry of the element at `names` below the root (empty: the root);
    // -1 when no tree reaches it.
    int FindEntry(const QStringList& names) const;
    // The names from below the root down to entry `index`, one Entry call
    // per level; empty for the root or an entry no tree reaches.
    QStringList PathOf(int index) const;

private:
    explicit TFileLayout(ComPtr<ISSFileLayout> layout) : FLayout(std::move(layout)) {}
    ComPtr<ISSFileLayout> FLayout;
};

// The names from below the root down to `index` in `entries` (by index, as
// Entries lists them, or any superset); empty for the root or an entry no
// tree reaches.
QStringList EntryPath(const std::vector<TLayoutEntry>& entries, int index);
