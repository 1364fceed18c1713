/*
 * Compares two open files and turns what the walk finds into rows of text, then serves the bytes
 * of a differing pair. The TCompareModel constructor sets up a tree comparison over both roots;
 * repeated Step calls advance it and append a row for each difference through CompareRowOf, until
 * the walk ends, fails or is stopped and the comparison is released. TCompareBytes works on its
 * own: it finds one path in both files, opens the two streams and reads them through a small page
 * cache per side, so a byte lookup may read from the file and may throw.
 */
#include "editor/CompareModel.h"

#include <QElapsedTimer>

#include "editor/OleError.h"
#include "editor/PropertySets.h"
#include "platform/com/com.h"
#include "platform/text/date_time.h"

namespace {

using formats::DifferenceKind;

ComPtr<ISSStorage> RootOf(ISSFile* file) {
    ComPtr<ISSStorage> root;
    OleCheck(file->get_Root(root.Out()));
    return root;
}

QString FileNameOf(ISSFile* file) {
    OwnedBstr name;
    OleCheck(file->get_FileName(name.Out()));
    return FromBstr(name);
}

// The names Dir and leaf give "/Dir/leaf" for a stream and "/Dir/leaf/" for a storage; an empty
// path, the root, gives "/" whatever the type.
QString PathText(const std::vector<std::u16string>& path, DWORD type) {
    QString text;
    for (const std::u16string& name : path) text += QLatin1Char('/') + EscapeControls(NameText(name));
    if (text.isEmpty() || type == formats::kStorageType) text += QLatin1Char('/');
    return text;
}

QString TypeText(DWORD type) {
    if (type == formats::kStorageType) return QStringLiteral("storage");
    if (type == formats::kStreamType) return QStringLiteral("stream");
    return QStringLiteral("type %1").arg(type);
}

// Element times as the library gives them: local time, whole seconds.
QString TimeText(const FILETIME& time) {
    // A time of zero, or one that cannot be converted, shows as "-".
    SYSTEMTIME fields{};
    if (FileTimeToTicks(time) == 0 || !FileTimeToSystemTime(&time, &fields)) return QStringLiteral("-");
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u", fields.wYear, fields.wMonth, fields.wDay, fields.wHour,
                             fields.wMinute, fields.wSecond);
}

QString ClassText(const GUID& clsid) {
    const std::u16string text = GuidText(clsid);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Opens the element at `path` below `root`: the storages on the way, then
// the last one's child of that name. Throws EOleError.
std::unique_ptr<TLibraryStream> OpenStreamAt(ISSFile* file, const std::shared_ptr<const THeldElements>& held,
                                             const std::vector<std::u16string>& path) {
    std::unique_ptr<formats::TreeStorage> storage =
        std::make_unique<TLibraryStorage>(RootOf(file), QStringList(), held);
    for (std::size_t i = 0; i < path.size(); ++i) {
        std::vector<formats::ElementRecord> children;
        OleCheck(storage->Children(&children));
        const formats::ElementRecord* found = nullptr;
        for (const formats::ElementRecord& child : children)
            if (child.name == path[i]) found = &child;
        // Names before the last must be storages and the last must not be one: for /Dir/leaf, Dir
        // is refused as a stream and leaf as a storage.
        if (found == nullptr || (i + 1 < path.size()) != (found->type == formats::kStorageType))
            throw EEditorError(QStringLiteral("Unable to show '%1': it is no longer in '%2'.")
                                   .arg(PathText(path, formats::kStreamType), FileNameOf(file)));
        if (i + 1 == path.size()) {
            std::unique_ptr<formats::TreeStream> stream;
            OleCheck(storage->OpenStream(*found, &stream));
            // Ownership passes to the narrower pointer; the cast holds only as long as the library
            // storage hands out TLibraryStream objects.
            return std::unique_ptr<TLibraryStream>(static_cast<TLibraryStream*>(stream.release()));
        }
        std::unique_ptr<formats::TreeStorage> inner;
        OleCheck(storage->OpenStorage(*found, &inner));
        storage = std::move(inner);
    }
    // Reached only with an empty path, for which the loop never runs.
    throw EEditorError(QStringLiteral("Unable to show the root as a stream."));
}

}  // namespace

bool TCompareRow::Streams() const {
    return Difference.kind == DifferenceKind::kDiffers && Difference.a.type == formats::kStreamType &&
           Difference.b.type == formats::kStreamType;
}

TCompareRow CompareRowOf(const formats::Difference& difference) {
    TCompareRow row{difference, QString(), QString(), QString()};
    if (difference.kind == DifferenceKind::kOnlyInA) {
        row.Kind = QStringLiteral("Only in this file");
        row.Path = PathText(difference.path, difference.a.type);
        return row;
    }
    if (difference.kind == DifferenceKind::kOnlyInB) {
        row.Kind = QStringLiteral("Only in the other file");
        row.Path = PathText(difference.path, difference.b.type);
        return row;
    }
    row.Kind = QStringLiteral("Differs");
    const formats::ElementRecord& a = difference.a;
    const formats::ElementRecord& b = difference.b;
    const unsigned fields = difference.fields;
    QStringList what;
    if (fields & formats::kTypeField) {
        // The stream type here just leaves off the final "/", as the element is not a storage in
        // both files. The type change is the whole text: sizes or classes of unlike elements are
        // not listed.
        row.Path = PathText(difference.path, formats::kStreamType);
        row.What = QStringLiteral("type %1 -> %2").arg(TypeText(a.type), TypeText(b.type));
        return row;
    }
    row.Path = PathText(difference.path, a.type);
    if (fields & formats::kNameField)
        what << QStringLiteral("name %1 -> %2").arg(EscapeControls(NameText(a.name)), EscapeControls(NameText(b.name)));
    if (fields & formats::kSizeField) what << QStringLiteral("size %1 -> %2").arg(a.size).arg(b.size);
    if (fields & formats::kClassField) what << QStringLiteral("class %1 -> %2").arg(ClassText(a.clsid), ClassText(b.clsid));
    if (fields & formats::kStateBitsField)
        what << QString::asprintf("state bits 0x%08X -> 0x%08X", a.state_bits, b.state_bits);
    if (fields & formats::kModifiedField)
        what << QStringLiteral("modified %1 -> %2").arg(TimeText(a.modified), TimeText(b.modified));
    if (fields & formats::kCreatedField)
        what << QStringLiteral("created %1 -> %2").arg(TimeText(a.created), TimeText(b.created));
    if (fields & formats::kContentField) what << QStringLiteral("content");
    row.What = what.join(QStringLiteral(", "));
    return row;
}

TCompareModel::TCompareModel(ISSFile* file, std::shared_ptr<const THeldElements> held, ISSFile* other)
    : FFile(ComPtr<ISSFile>::Share(file)), FOther(ComPtr<ISSFile>::Share(other)), FHeld(std::move(held)) {
    ComPtr<ISSStorage> rootA = RootOf(file);
    ComPtr<ISSStorage> rootB = RootOf(other);
    formats::ElementRecord recordA;
    formats::ElementRecord recordB;
    // Both records are read while rootA and rootB still hold the roots; the moves below empty
    // them.
    OleCheck(StorageRecordOf(rootA.get(), &recordA));
    OleCheck(StorageRecordOf(rootB.get(), &recordB));
    FComparison = std::make_unique<formats::TreeComparison>(
        recordA, std::make_unique<TLibraryStorage>(std::move(rootA), QStringList(), FHeld), recordB,
        std::make_unique<TLibraryStorage>(std::move(rootB), QStringList(), nullptr), false);
}

TCompareModel::~TCompareModel() = default;

bool TCompareModel::Step(int budgetMs) {
    QElapsedTimer timer;
    timer.start();
    std::vector<formats::Difference> found;
    while (!Done()) {
        FState = FComparison->Step(&found);
        for (const formats::Difference& difference : found) FRows.push_back(CompareRowOf(difference));
        found.clear();
        if (FState == formats::TreeComparison::State::kFailed) {
            const formats::CompareFailure& failure = FComparison->failure();
            FFailure = QStringLiteral("Unable to compare '%1' at '%2': %3")
                           .arg(FileNameOf(failure.file == 0 ? FFile.get() : FOther.get()),
                                PathText(failure.path, formats::kStreamType), OleErrorMessage(failure.hr));
        }
        // Tested after a step, so even a budget of 0 gets one step done; a single long step can
        // overrun the budget.
        if (timer.elapsed() >= budgetMs) break;
    }
    if (Done()) FComparison.reset();  // lets go of the elements it held
    return !Done();
}

// FStopped makes Done() true, which keeps a later Step from touching the released comparison. Rows
// found so far stay.
void TCompareModel::Stop() {
    FStopped = true;
    FComparison.reset();
}

TCompareBytes::TCompareBytes(ISSFile* file, const std::shared_ptr<const THeldElements>& held, ISSFile* other,
                             const std::vector<std::u16string>& path) {
    ISSFile* files[2] = {file, other};
    for (int side = 0; side < 2; ++side) {
        FSide[side].Stream = OpenStreamAt(files[side], side == 0 ? held : nullptr, path);
        LONG end = 0;
        OleCheck(FSide[side].Stream->Stream()->Seek(0, eskpEnd, &end));
        // The end comes back as a signed LONG; quint32 keeps ends past 2 GiB positive, so -1 reads
        // as 4294967295.
        FSide[side].Size = static_cast<quint32>(end);
    }
}

TCompareBytes::~TCompareBytes() = default;

// The reference lasts until a later call for the same side drops that page, so it must be used at
// once, as Byte does. With 8 pages held, the one with the lowest number goes, the map being sorted
// by it.
const QByteArray& TCompareBytes::Page(int side, qint64 page) {
    Side& s = FSide[side];
    auto it = s.Pages.find(page);
    if (it != s.Pages.end()) return it->second;
    // A few pages are kept: those near where the view is.
    if (s.Pages.size() >= 8) s.Pages.erase(s.Pages.begin());
    const qint64 offset = page * kPage;
    // The last page may be short: a stream of 70000 bytes has 70000 - 65536 = 4464 in page 1. The
    // page must start before the end, which Byte's range test ensures.
    QByteArray bytes(static_cast<int>(std::min(kPage, s.Size - offset)), Qt::Uninitialized);
    OleCheck(s.Stream->Seek(static_cast<ULONGLONG>(offset)));
    ULONG got = 0;
    OleCheck(s.Stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got));
    // A short read shortens the page; Byte answers -1 for what is lacking.
    bytes.truncate(static_cast<int>(got));
    return s.Pages.emplace(page, std::move(bytes)).first->second;
}

int TCompareBytes::Byte(int side, qint64 offset) {
    if (offset < 0 || offset >= FSide[side].Size) return -1;
    const QByteArray& page = Page(side, offset / kPage);
    const qint64 at = offset % kPage;
    // Offset 65540 is byte 4 of page 1. The unsigned cast keeps 0xFF at 255, apart from the -1
    // that means no byte.
    return at < page.size() ? static_cast<unsigned char>(page[static_cast<int>(at)]) : -1;
}

qint64 TCompareBytes::NextDifference(qint64 from, qint64 limit) {
    // Runs to the longer stream's end, where the shorter answers -1: sizes 5 and 3 with equal
    // starts differ at offset 3.
    const qint64 end = std::max(FSide[0].Size, FSide[1].Size);
    for (qint64 at = std::max<qint64>(from, 0); at < end && at - from < limit; ++at)
        if (Byte(0, at) != Byte(1, at)) return at;
    return -1;
}
