#include "library/ss_file_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "library/narrow_name.h"
#include "library/new_bstr.h"
#include "library/owned_safe_array.h"
#include "platform/automation/owned.h"
#include "platform/com/com.h"
#include "platform/text/date_time.h"
#include "platform/text/utf.h"

namespace {

using storage::Analysis;
using storage::EntryReport;

const char kNotOpen[] = "The file layout is not open: call Open with an SSFile or OpenFile with a file name first.";

constexpr std::uint8_t kUnusedEntry = 0;
constexpr std::uint8_t kStorageEntry = 1;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

// A two-dimensional array of VARIANT being filled: `rows` by `columns`,
// the row index varying fastest, as automation clients index it (row, column).
class Table {
public:
    Table(std::size_t rows, ULONG columns) : rows_(static_cast<ULONG>(rows)) {
        if (rows > 0x7FFFFFFF) throw std::bad_alloc();
        SAFEARRAYBOUND bounds[2] = {{rows_, 0}, {columns, 0}};
        array_.reset(SafeArrayCreate(VT_VARIANT, 2, bounds));
        if (!array_) throw std::bad_alloc();
        ThrowIfFailed(SafeArrayAccessData(array_.get(), reinterpret_cast<void**>(&cells_)));
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
        if (cells_ != nullptr) SafeArrayUnaccessData(array_.get());
    }

    VARIANT& At(std::size_t row, ULONG column) { return cells_[row + std::size_t{rows_} * column]; }
    void Long(std::size_t row, ULONG column, LONG value) {
        VARIANT& v = At(row, column);
        v.vt = VT_I4;
        v.lVal = value;
    }
    void Unsigned(std::size_t row, ULONG column, ULONG value) {
        VARIANT& v = At(row, column);
        v.vt = VT_UI4;
        v.ulVal = value;
    }
    void Wide(std::size_t row, ULONG column, std::uint64_t value) { Signed(row, column, static_cast<LONGLONG>(value)); }
    void Signed(std::size_t row, ULONG column, LONGLONG value) {
        VARIANT& v = At(row, column);
        v.vt = VT_I8;
        v.llVal = value;
    }
    void Bool(std::size_t row, ULONG column, bool value) {
        VARIANT& v = At(row, column);
        v.vt = VT_BOOL;
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void String(std::size_t row, ULONG column, std::u16string_view text) {
        VARIANT& v = At(row, column);
        v.bstrVal = NewBstr(text);
        v.vt = VT_BSTR;
    }
    // UTF-8 text (the analysis layer's messages and names of kinds).
    void String(std::size_t row, ULONG column, std::string_view text) {
        String(row, column, std::u16string_view(Utf8ToUtf16(text)));
    }
    // A time as the library's element records give it; VT_EMPTY when unset.
    void Time(std::size_t row, ULONG column, std::uint64_t ticks, long utc_offset) {
        if (ticks == 0) return;
        const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        VARIANT& v = At(row, column);
        v.vt = VT_DATE;
        v.date = FileTimeToDate(ft, utc_offset);
    }

    // Hands the array to *out as VT_ARRAY | VT_VARIANT.
    void Release(VARIANT* out) {
        SafeArrayUnaccessData(array_.get());
        cells_ = nullptr;
        out->parray = array_.release();
        out->vt = VT_ARRAY | VT_VARIANT;
    }

private:
    ULONG rows_;
    OwnedSafeArray array_;
    VARIANT* cells_ = nullptr;  // while the data is accessed
};

constexpr ULONG kEntryColumns = 15;

// An entry number as the lists give it: -1 for none.
LONG EntryNumber(std::uint32_t entry) { return entry == storage::kNoEntry ? -1 : static_cast<LONG>(entry); }
LONGLONG OffsetNumber(std::uint64_t offset) { return offset == storage::kNoOffset ? -1 : static_cast<LONGLONG>(offset); }
LONG Clamped(std::uint64_t count) { return static_cast<LONG>(std::min<std::uint64_t>(count, 0x7FFFFFFF)); }

// Row `row` of `table`: the columns of Entries for `e`.
void FillEntryRow(const EntryReport& e, long utc_offset, Table* table, std::size_t row) {
    table->Long(row, 0, static_cast<LONG>(e.index));
    table->String(row, 1, std::u16string_view(e.name));
    table->Long(row, 2, e.type);
    table->Long(row, 3, EntryNumber(e.parent));
    table->Bool(row, 4, e.reached);
    table->Wide(row, 5, e.size);
    table->Unsigned(row, 6, e.start);
    table->Bool(row, 7, e.in_mini_stream);
    table->Wide(row, 8, e.sectors);
    table->Signed(row, 9, OffsetNumber(e.slack_offset));
    table->Wide(row, 10, e.slack_bytes);
    table->String(row, 11, std::u16string_view(GuidText(e.clsid)));
    table->Unsigned(row, 12, e.state_bits);
    table->Time(row, 13, e.created, utc_offset);
    table->Time(row, 14, e.modified, utc_offset);
}

// The names of a path argument: a text with "/" between names, or an array
// of names (BSTRs, or VARIANTs holding them).
std::vector<std::u16string> PathNames(const VARIANT& given) {
    OwnedVariant path;
    if (FAILED(VariantCopyInd(path.Out(), &given)))
        throw CExceptionMessage("The path is not a text or an array of names.", E_INVALIDARG);
    std::vector<std::u16string> names;
    if (path.vt == VT_BSTR) {
        const std::u16string_view text(path.bstrVal == nullptr ? u"" : path.bstrVal, SysStringLen(path.bstrVal));
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t slash = std::min(text.find(u'/', at), text.size());
            if (slash > at) names.emplace_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        return names;
    }
    if (path.vt != (VT_ARRAY | VT_BSTR) && path.vt != (VT_ARRAY | VT_VARIANT))
        throw CExceptionMessage("The path is not a text or an array of names.", DISP_E_TYPEMISMATCH);
    if (SafeArrayGetDim(path.parray) != 1)
        throw CExceptionMessage("The path array has more than one dimension.", E_INVALIDARG);
    LONG lower = 0;
    LONG upper = -1;
    ThrowIfFailed(SafeArrayGetLBound(path.parray, 1, &lower));
    ThrowIfFailed(SafeArrayGetUBound(path.parray, 1, &upper));
    for (LONG i = lower; i <= upper; ++i) {
        OwnedVariant name;
        if (path.vt == (VT_ARRAY | VT_BSTR)) {
            BSTR text = nullptr;
            ThrowIfFailed(SafeArrayGetElement(path.parray, &i, &text));
            VARIANT* slot = name.Out();
            slot->vt = VT_BSTR;
            slot->bstrVal = text;
        } else {
            ThrowIfFailed(SafeArrayGetElement(path.parray, &i, name.Out()));
        }
        if (name.vt != VT_BSTR || SysStringLen(name.bstrVal) == 0)
            throw CExceptionMessage("Every name of the path array must be a non-empty text.", DISP_E_TYPEMISMATCH);
        names.emplace_back(name.bstrVal, SysStringLen(name.bstrVal));
    }
    return names;
}

}  // namespace

void CSSFileLayout::Read(const std::string& path, std::u16string shown) {
    storage::FileSystem& fs = storage::DefaultFileSystem();
    switch (const int error = fs.Exists(path)) {
    case 0: break;
    case ENOENT:
    case ENOTDIR: throw CExceptionMessage(Utf16ToUtf8(shown) + ": no such file.", STG_E_FILENOTFOUND);
    case EISDIR: throw CExceptionMessage(Utf16ToUtf8(shown) + ": it is a folder, not a file.", STG_E_FILENOTFOUND);
    case EACCES:
    case EPERM:
        throw CExceptionMessage(Utf16ToUtf8(shown) + ": " + std::strerror(error) + ".", STG_E_ACCESSDENIED);
    default: throw CExceptionMessage(Utf16ToUtf8(shown) + ": " + std::strerror(error) + ".", STG_E_READFAULT);
    }
    storage::AnalysisOptions options;
    options.entries = true;
    options.runs = true;
    Analysis analysis = storage::AnalyzeCompoundFile(fs, path, options);
    analysis_ = std::move(analysis);
    file_name_ = std::move(shown);
    open_ = true;
}

void CSSFileLayout::RequireOpen() const {
    if (!open_) throw CExceptionMessage(kNotOpen, E_FAIL);
}

const EntryReport& CSSFileLayout::EntryInUse(LONG entry) const {
    if (entry < 0 || static_cast<std::size_t>(entry) >= analysis_.entries.size() ||
        analysis_.entries[entry].type == kUnusedEntry)
        throw CExceptionMessage("Entry " + std::to_string(entry) + " is no directory entry in use.", E_INVALIDARG);
    return analysis_.entries[entry];
}

HRESULT CSSFileLayout::Open(IUnknown* ipFile) {
    if (ipFile == nullptr) return E_POINTER;
    ComPtr<ISSFile> file;
    if (FAILED(ipFile->QueryInterface(IID_ISSFile, file.OutVoid()))) return E_NOINTERFACE;
    return Guarded([&] {
        OwnedBstr name;
        CallLibraryObject(file.get(), IID_ISSFile, [&] { return file->get_FileName(name.Out()); });
        Read(NarrowName(name.get()), std::u16string(name.View()));
        return S_OK;
    });
}

HRESULT CSSFileLayout::OpenFile(BSTR bstrFileName) {
    if (EmptyName(bstrFileName)) return E_INVALIDARG;
    return Guarded([&] {
        Read(NarrowName(bstrFileName), std::u16string(bstrFileName, SysStringLen(bstrFileName)));
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_FileName(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = NewBstr(std::u16string_view(file_name_));
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_Readable(VARIANT_BOOL* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = analysis_.header_decoded ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_FileSize(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        pVal->vt = VT_I8;
        pVal->llVal = static_cast<LONGLONG>(analysis_.file_size);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_MajorVersion(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = analysis_.major_version;
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_SectorSize(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = static_cast<LONG>(analysis_.sector_size);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_DamageCount(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = Clamped(analysis_.damage);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_DeviationCount(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = Clamped(analysis_.deviations);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_Findings(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        Table table(analysis_.findings.size(), 7);
        for (std::size_t i = 0; i < analysis_.findings.size(); ++i) {
            const storage::Finding& f = analysis_.findings[i];
            table.String(i, 0, std::string_view(storage::SeverityName(f.severity)));
            table.String(i, 1, std::string_view(storage::FindingKindName(f.kind)));
            table.Signed(i, 2, OffsetNumber(f.offset));
            table.Long(i, 3, EntryNumber(f.entry));
            table.String(i, 4, std::u16string_view(f.entry_name));
            table.String(i, 5, std::string_view(f.message));
            table.String(i, 6, std::string_view(storage::FindingText(f)));
        }
        table.Release(pVal);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_OwnerTotals(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        Table table(storage::kSectorOwnerCount, 3);
        for (int i = 0; i < storage::kSectorOwnerCount; ++i) {
            table.String(i, 0, std::string_view(storage::SectorOwnerName(static_cast<storage::SectorOwner>(i))));
            table.Wide(i, 1, analysis_.sectors_by_owner[i]);
            table.Wide(i, 2, analysis_.bytes_by_owner[i]);
        }
        table.Release(pVal);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_SectorRuns(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        const std::vector<storage::SectorRun>& runs = analysis_.sector_runs;
        Table table(runs.size(), 6);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            table.String(i, 0, std::string_view(storage::SectorOwnerName(runs[i].owner)));
            table.Long(i, 1, EntryNumber(runs[i].entry));
            table.Signed(i, 2, runs[i].first == storage::kHeaderRun ? -1 : static_cast<LONGLONG>(runs[i].first));
            table.Wide(i, 3, runs[i].count);
            table.Wide(i, 4, runs[i].offset);
            table.Wide(i, 5, runs[i].bytes);
        }
        table.Release(pVal);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_MiniRuns(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        const std::vector<storage::MiniRun>& runs = analysis_.mini_runs;
        Table table(runs.size(), 6);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            table.String(i, 0, std::string_view(storage::MiniOwnerName(runs[i].owner)));
            table.Long(i, 1, EntryNumber(runs[i].entry));
            table.Wide(i, 2, runs[i].first);
            table.Wide(i, 3, runs[i].count);
            table.Signed(i, 4, OffsetNumber(runs[i].offset));
            table.Wide(i, 5, runs[i].count * 64);
        }
        table.Release(pVal);
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_Entries(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        std::vector<const EntryReport*> used;
        for (const EntryReport& e : analysis_.entries)
            if (e.type != kUnusedEntry) used.push_back(&e);
        const long utc_offset = LocalUtcOffsetSeconds();
        Table table(used.size(), kEntryColumns);
        for (std::size_t i = 0; i < used.size(); ++i) FillEntryRow(*used[i], utc_offset, &table, i);
        table.Release(pVal);
        return S_OK;
    });
}

HRESULT CSSFileLayout::Entry(LONG lEntry, VARIANT* pvarRow) {
    if (pvarRow == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        const EntryReport& e = EntryInUse(lEntry);
        Table table(1, kEntryColumns);
        FillEntryRow(e, LocalUtcOffsetSeconds(), &table, 0);
        // The one row as a vector: its cells move over whole.
        OwnedSafeArray row = NewVector(VT_VARIANT, kEntryColumns);
        {
            SafeArrayData data(row.get());
            VARIANT* cells = static_cast<VARIANT*>(data.get());
            for (ULONG c = 0; c < kEntryColumns; ++c) {
                cells[c] = table.At(0, c);
                table.At(0, c).vt = VT_EMPTY;
            }
        }
        pvarRow->parray = row.release();
        pvarRow->vt = VT_ARRAY | VT_VARIANT;
        return S_OK;
    });
}

HRESULT CSSFileLayout::get_UnusedEntries(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        std::vector<const EntryReport*> unused;
        for (const EntryReport& e : analysis_.entries)
            if (e.type == kUnusedEntry) unused.push_back(&e);
        Table table(unused.size(), 5);
        for (std::size_t i = 0; i < unused.size(); ++i) {
            table.Long(i, 0, static_cast<LONG>(unused[i]->index));
            table.String(i, 1, std::u16string_view(unused[i]->name));
            table.Unsigned(i, 2, unused[i]->start);
            table.Wide(i, 3, unused[i]->size);
            table.Bool(i, 4, unused[i]->remains);
        }
        table.Release(pVal);
        return S_OK;
    });
}

HRESULT CSSFileLayout::ElementRuns(LONG lEntry, VARIANT* pvarRuns) {
    if (pvarRuns == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        const EntryReport& e = EntryInUse(lEntry);
        struct Held {
            bool mini;
            std::uint64_t first, count, offset, bytes;
        };
        std::vector<Held> held;
        if (e.type == kStreamEntry && e.in_mini_stream) {
            for (const storage::MiniRun& r : analysis_.mini_runs)
                if (r.owner == storage::MiniOwner::kStream && r.entry == e.index)
                    held.push_back({true, r.first, r.count, r.offset, r.count * 64});
        } else if (e.type == kStreamEntry || e.type == kRootEntry) {
            const storage::SectorOwner owner =
                e.type == kRootEntry ? storage::SectorOwner::kMiniStream : storage::SectorOwner::kStream;
            for (const storage::SectorRun& r : analysis_.sector_runs)
                if (r.owner == owner && (e.type == kRootEntry || r.entry == e.index))
                    held.push_back({false, r.first, r.count, r.offset, r.bytes});
        }
        Table table(held.size(), 5);
        for (std::size_t i = 0; i < held.size(); ++i) {
            table.Bool(i, 0, held[i].mini);
            table.Wide(i, 1, held[i].first);
            table.Wide(i, 2, held[i].count);
            table.Signed(i, 3, OffsetNumber(held[i].offset));
            table.Wide(i, 4, held[i].bytes);
        }
        table.Release(pvarRuns);
        return S_OK;
    });
}

HRESULT CSSFileLayout::FindEntry(VARIANT varPath, LONG* plEntry) {
    if (plEntry == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        const std::vector<std::u16string> names = PathNames(varPath);
        LONG at = analysis_.entries.empty() || analysis_.entries[0].type != kRootEntry ? -1 : 0;
        for (const std::u16string& name : names) {
            if (at < 0) break;
            LONG found = -1;
            for (const EntryReport& e : analysis_.entries) {
                if (e.reached && e.parent == static_cast<std::uint32_t>(at) && e.name == name &&
                    (e.type == kStorageEntry || e.type == kStreamEntry)) {
                    found = static_cast<LONG>(e.index);
                    break;
                }
            }
            at = found;
        }
        *plEntry = at;
        return S_OK;
    });
}
