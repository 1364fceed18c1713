/*
 * Wraps the library's layout object and copies what it returns into plain structs. Of and
 * OfFileName create the object and open it before wrapping it, so the queries can rely on an
 * opened layout. List queries fetch one VARIANT holding a two-dimensional array, lock it through
 * TRows and turn its rows into structs by fixed column numbers; Entry does the same with a
 * one-dimensional array. Paths run both ways: FindEntry goes from names to an entry, while PathOf
 * and EntryPath climb the parent links back to names.
 */
#include "editor/FileLayout.h"

#include <unordered_map>

#include "editor/OleError.h"
#include "platform/automation/owned.h"
#include "platform/com/com.h"

namespace {

// The rows of a two-dimensional VT_ARRAY | VT_VARIANT, read cell by cell.
class TRows {
public:
    // Keeps a reference to `list`, which must outlive this object with its array unchanged.
    // Locking the data comes last: if an earlier check throws, the destructor does not run and
    // there is no lock to release.
    explicit TRows(VARIANT& list) : FList(list) {
        if (list.vt != (VT_ARRAY | VT_VARIANT) || SafeArrayGetDim(list.parray) != 2)
            throw EEditorError(QStringLiteral("The library gave a list of an unexpected shape."));
        LONG upper = -1;
        OleCheck(SafeArrayGetUBound(list.parray, 1, &upper));
        // Rows are taken to start at 0: an upper bound of 4 means 5 rows, and -1 an empty list.
        FCount = upper + 1;
        OleCheck(SafeArrayAccessData(list.parray, reinterpret_cast<void**>(&FCells)));
    }
    ~TRows() { SafeArrayUnaccessData(FList.parray); }
    TRows(const TRows&) = delete;
    TRows& operator=(const TRows&) = delete;

    int Count() const { return FCount; }
    // A SAFEARRAY varies its first dimension fastest, so the cells of a column lie together: with
    // 3 rows, row 1 of column 2 is cell 1 + 3 * 2 = 7.
    const VARIANT& At(int row, int column) const { return FCells[row + static_cast<qsizetype>(FCount) * column]; }

private:
    VARIANT& FList;
    int FCount = 0;
    VARIANT* FCells = nullptr;
};

// Widens the integer types listed here; any other type, an empty cell included, reads as 0.
qint64 Number(const VARIANT& v) {
    switch (v.vt) {
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    case VT_I8: return v.llVal;
    default: return 0;
    }
}
QString Text(const VARIANT& v) {
    if (v.vt != VT_BSTR || v.bstrVal == nullptr) return {};
    // The length comes from the BSTR itself, so a name with a null character inside is kept whole.
    return QString::fromUtf16(v.bstrVal, SysStringLen(v.bstrVal));
}
bool Flag(const VARIANT& v) { return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE; }

// Reads one entry whose neighbouring columns lie `stride` cells apart: the row count for a row of
// the two-dimensional list from Entries, 1 for the single row from Entry. The column numbers
// follow the library's order and must change with it.
TLayoutEntry EntryOf(const VARIANT* cells, qsizetype stride) {
    auto at = [&](int column) -> const VARIANT& { return cells[stride * column]; };
    TLayoutEntry e;
    e.Index = static_cast<int>(Number(at(0)));
    e.Name = Text(at(1));
    e.Type = static_cast<int>(Number(at(2)));
    e.Parent = static_cast<int>(Number(at(3)));
    e.Reached = Flag(at(4));
    e.Size = Number(at(5));
    e.Start = static_cast<quint32>(Number(at(6)));
    e.Mini = Flag(at(7));
    e.Sectors = Number(at(8));
    e.SlackOffset = Number(at(9));
    e.SlackBytes = Number(at(10));
    e.Clsid = Text(at(11));
    e.StateBits = static_cast<quint32>(Number(at(12)));
    return e;
}

// Fills *list by `get` (a library call taking a VARIANT out-parameter).
template <typename Get>
void Fill(OwnedVariant* list, Get get) {
    // Drops any error object an earlier call left on this thread, so that it cannot be taken for
    // this call's.
    SetErrorInfo(0, nullptr);
    OleCheck(get(list->Out()));
}

ComPtr<ISSFileLayout> NewLayout() {
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> unknown;
    OleCheck(CoCreateInstance(CLSID_SSFileLayout, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              unknown.OutVoid()));
    ComPtr<ISSFileLayout> layout;
    OleCheck(unknown.As(IID_ISSFileLayout, &layout));
    return layout;
}

}  // namespace

TFileLayout TFileLayout::Of(ISSFile* file) {
    ComPtr<ISSFileLayout> layout = NewLayout();
    OleCheck(layout->Open(file));
    return TFileLayout(std::move(layout));
}

TFileLayout TFileLayout::OfFileName(const QString& fileName) {
    ComPtr<ISSFileLayout> layout = NewLayout();
    OleCheck(layout->OpenFile(ToBstr(fileName).get()));
    return TFileLayout(std::move(layout));
}

bool TFileLayout::Readable() const {
    VARIANT_BOOL value = VARIANT_FALSE;
    OleCheck(FLayout->get_Readable(&value));
    return value == VARIANT_TRUE;
}

qint64 TFileLayout::FileSize() const {
    OwnedVariant size;
    Fill(&size, [&](VARIANT* out) { return FLayout->get_FileSize(out); });
    return Number(size);
}

int TFileLayout::SectorSize() const {
    LONG value = 0;
    OleCheck(FLayout->get_SectorSize(&value));
    return value;
}

int TFileLayout::DamageCount() const {
    LONG value = 0;
    OleCheck(FLayout->get_DamageCount(&value));
    return value;
}

int TFileLayout::DeviationCount() const {
    LONG value = 0;
    OleCheck(FLayout->get_DeviationCount(&value));
    return value;
}

std::vector<TLayoutFinding> TFileLayout::Findings() const {
    OwnedVariant list;
    Fill(&list, [&](VARIANT* out) { return FLayout->get_Findings(out); });
    // Declared after `list`, so it is destroyed first and unlocks the array before the variant
    // holding it goes away.
    TRows rows(list);
    std::vector<TLayoutFinding> findings;
    findings.reserve(rows.Count());
    for (int r = 0; r < rows.Count(); ++r) {
        TLayoutFinding f;
        f.Damage = Text(rows.At(r, 0)) == QStringLiteral("damage");
        f.Kind = Text(rows.At(r, 1));
        f.Offset = Number(rows.At(r, 2));
        f.Entry = static_cast<int>(Number(rows.At(r, 3)));
        f.EntryName = Text(rows.At(r, 4));
        // The message with the entry's whole name (the library's own line
        // shows only its printable ASCII).
        f.Text = Text(rows.At(r, 5));
        // Entry 0 is a real entry, so only a negative number means that the finding has none.
        if (f.Entry >= 0) {
            f.Text += QStringLiteral(" [entry %1").arg(f.Entry);
            if (!f.EntryName.isEmpty()) f.Text += QStringLiteral(" \"%1\"").arg(f.EntryName);
            f.Text += u']';
        }
        findings.push_back(std::move(f));
    }
    return findings;
}

std::vector<TLayoutRun> TFileLayout::SectorRuns() const {
    OwnedVariant list;
    Fill(&list, [&](VARIANT* out) { return FLayout->get_SectorRuns(out); });
    TRows rows(list);
    std::vector<TLayoutRun> runs;
    runs.reserve(rows.Count());
    for (int r = 0; r < rows.Count(); ++r) {
        TLayoutRun run;
        run.Owner = Text(rows.At(r, 0));
        run.Entry = static_cast<int>(Number(rows.At(r, 1)));
        run.First = Number(rows.At(r, 2));
        run.Count = Number(rows.At(r, 3));
        run.Offset = Number(rows.At(r, 4));
        run.Bytes = Number(rows.At(r, 5));
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<TLayoutEntry> TFileLayout::Entries() const {
    OwnedVariant list;
    Fill(&list, [&](VARIANT* out) { return FLayout->get_Entries(out); });
    TRows rows(list);
    std::vector<TLayoutEntry> entries;
    entries.reserve(rows.Count());
    for (int r = 0; r < rows.Count(); ++r) entries.push_back(EntryOf(&rows.At(r, 0), rows.Count()));
    return entries;
}

TLayoutEntry TFileLayout::Entry(int index) const {
    OwnedVariant row;
    Fill(&row, [&](VARIANT* out) { return FLayout->Entry(index, out); });
    if (row.vt != (VT_ARRAY | VT_VARIANT) || SafeArrayGetDim(row.parray) != 1)
        throw EEditorError(QStringLiteral("The library gave an entry of an unexpected shape."));
    VARIANT* cells = nullptr;
    OleCheck(SafeArrayAccessData(row.parray, reinterpret_cast<void**>(&cells)));
    // EntryOf copies the strings, so the entry stays valid once the array is unlocked and freed.
    const TLayoutEntry entry = EntryOf(cells, 1);
    SafeArrayUnaccessData(row.parray);
    return entry;
}

std::vector<TLayoutRun> TFileLayout::ElementRuns(int index) const {
    OwnedVariant list;
    Fill(&list, [&](VARIANT* out) { return FLayout->ElementRuns(index, out); });
    TRows rows(list);
    std::vector<TLayoutRun> runs;
    for (int r = 0; r < rows.Count(); ++r) {
        TLayoutRun run;
        // The columns differ from those in SectorRuns: the mini flag comes first and no owner or
        // entry is given, so those two are filled in here.
        run.Mini = Flag(rows.At(r, 0));
        run.Owner = QStringLiteral("stream");
        run.Entry = index;
        run.First = Number(rows.At(r, 1));
        run.Count = Number(rows.At(r, 2));
        run.Offset = Number(rows.At(r, 3));
        run.Bytes = Number(rows.At(r, 4));
        runs.push_back(std::move(run));
    }
    return runs;
}

int TFileLayout::FindEntry(const QStringList& names) const {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(names.size()));
    if (array == nullptr) throw EOleError(E_OUTOFMEMORY, OleErrorMessage(E_OUTOFMEMORY));
    OwnedVariant path;
    // `path` owns the array from here on, so an exception while it is filled does not leak it.
    VARIANT* slot = path.Out();
    slot->vt = VT_ARRAY | VT_VARIANT;
    slot->parray = array;
    for (LONG i = 0; i < names.size(); ++i) {
        OwnedBstr name = ToBstr(names[i]);
        VARIANT cell{};
        cell.vt = VT_BSTR;
        cell.bstrVal = name.get();
        // SafeArrayPutElement copies the string, so `name` still frees its own at the end of each
        // round.
        OleCheck(SafeArrayPutElement(array, &i, &cell));
    }
    LONG entry = -1;
    SetErrorInfo(0, nullptr);
    OleCheck(FLayout->FindEntry(path, &entry));
    return entry;
}

QStringList TFileLayout::PathOf(int index) const {
    QStringList names;
    // A tree is no deeper than the directory is long; the walk stops there.
    for (int at = index, steps = 0; at > 0 && steps < (1 << 22); ++steps) {
        const TLayoutEntry entry = Entry(at);
        // One unreached entry on the way up voids the whole path, names already gathered included.
        if (!entry.Reached) return {};
        names.prepend(entry.Name);
        at = entry.Parent;
    }
    return names;
}

QStringList EntryPath(const std::vector<TLayoutEntry>& entries, int index) {
    // Holds pointers into `entries`, which is not changed during the walk. With this index the
    // climb needs no library calls, where PathOf makes one per level.
    std::unordered_map<int, const TLayoutEntry*> by_index;
    for (const TLayoutEntry& e : entries) by_index[e.Index] = &e;
    QStringList names;
    // Entry 7 "Name" under 3 "Dir" under root 0 gives Dir, Name. The step limit ends the walk if
    // the parent links form a loop.
    for (int at = index, steps = 0; at > 0 && steps <= static_cast<int>(entries.size()); ++steps) {
        const auto found = by_index.find(at);
        if (found == by_index.end() || !found->second->Reached) return {};
        names.prepend(found->second->Name);
        at = found->second->Parent;
    }
    return names;
}
