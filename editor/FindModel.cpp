/*
 * Searches a tree of storages depth first without recursion, so that the walk can pause between
 * any two steps. Its position is the stack FLevels plus the open stream FStream; the search is
 * done when both are empty. A step reads a chunk of the open stream, lists the top level, visits
 * one of its children or pops it. A match in content becomes a hit at once, but its excerpt waits
 * in FPending until the bytes after it are read, and is then cut from FWindow, the tail of the
 * stream kept between chunks.
 */
#include "editor/FindModel.h"

#include <algorithm>

#include "editor/OleError.h"
#include "editor/PropertySets.h"
#include "platform/text/ansi.h"

// One storage on the path from the scope to where the walk stands. Next is the index of the child
// to visit next and means nothing until Listed is set.
struct TFindModel::Level {
    std::unique_ptr<TLibraryStorage> Storage;
    std::vector<formats::ElementRecord> Children;
    std::size_t Next = 0;
    bool Listed = false;
};

namespace {

// The size counts UTF-16 code units, so a character outside the basic plane gives two.
std::u16string Units(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace

// The patterns, FForms and FUtf16 must grow together, since a match's pattern number indexes all
// three. A search of names adds none and leaves FSearch null, which is why VisitChild must not
// open a stream for it.
TFindModel::TFindModel(ComPtr<ISSStorage> scope, QStringList scopePath, std::shared_ptr<const THeldElements> held,
                       const TFindQuery& query)
    : FQuery(query), FHeld(std::move(held)), FBuffer(new char[kChunk]) {
    if (query.Text.isEmpty()) throw EEditorError(QStringLiteral("Type what to find."));
    std::vector<std::string> patterns;
    if (query.Kind == TFindKind::Bytes) {
        std::string bytes;
        std::string error;
        if (!formats::ParseHexPattern(query.Text.toStdString(), &bytes, &error))
            throw EEditorError(QStringLiteral("Unable to find bytes: %1.").arg(QString::fromStdString(error)));
        patterns.push_back(bytes);
        FForms.push_back(QStringLiteral("Bytes"));
        FUtf16.push_back(false);
    } else if (query.Kind == TFindKind::Text) {
        const std::u16string text = Units(query.Text);
        std::string bytes;
        // When this encoding fails its pattern is left out and UTF-16LE becomes pattern 0 instead
        // of 1; the lists filled alongside still give each pattern its own form.
        FAnsiSearched = formats::EncodeSearchText(text, formats::TextEncoding::kWindows1252, &bytes);
        if (FAnsiSearched) {
            patterns.push_back(bytes);
            FForms.push_back(QStringLiteral("Windows-1252"));
            FUtf16.push_back(false);
        }
        formats::EncodeSearchText(text, formats::TextEncoding::kUtf16Le, &bytes);
        patterns.push_back(bytes);
        FForms.push_back(QStringLiteral("UTF-16LE"));
        FUtf16.push_back(true);
    }
    // Taken before the next line moves the patterns away.
    for (const std::string& pattern : patterns) FLongest = std::max(FLongest, pattern.size());
    if (!patterns.empty()) FSearch = std::make_unique<formats::ByteSearch>(std::move(patterns));
    Level root;
    root.Storage = std::make_unique<TLibraryStorage>(std::move(scope), std::move(scopePath), FHeld, false);
    FLevels.push_back(std::move(root));
}

// Defined here because destroying FLevels needs Level complete, and the header only declares it.
TFindModel::~TFindModel() = default;

// The time is checked after a step, so even a budget of 0 moves the search on. Reaching kMaxHits
// drops the walk's whole position, which makes Done() true.
bool TFindModel::Step(int budgetMs) {
    QElapsedTimer timer;
    timer.start();
    while (!Done() && !FStopped) {
        StepOnce();
        if (Full()) {
            CompletePending(true);
            FStream.reset();
            FLevels.clear();
        }
        if (timer.elapsed() >= budgetMs) break;
    }
    return !Done();
}

// Hits still waiting get their excerpts from the bytes read so far, so the context after such a
// match may be short.
void TFindModel::Stop() {
    CompletePending(true);
    FStream.reset();
    FLevels.clear();
    FStopped = true;
}

// Needs Done() to be false: with no stream open, FLevels then has a top. An open stream comes
// first, so it is read to its end before the next sibling is visited.
void TFindModel::StepOnce() {
    if (FStream) {
        ReadChunk();
        return;
    }
    Level& level = FLevels.back();
    if (!level.Listed) {
        level.Listed = true;
        const HRESULT hr = level.Storage->Children(&level.Children);
        if (FAILED(hr)) {
            // The path is taken from the level before pop_back destroys it.
            Fail(level.Storage->Path(), hr);
            FLevels.pop_back();
        }
        return;
    }
    if (level.Next == level.Children.size()) {
        FLevels.pop_back();
        return;
    }
    // Next moves on before the visit, so a child that fails to open is not tried again.
    const formats::ElementRecord child = level.Children[level.Next++];
    VisitChild(level, child);
}

// Counts every child, also one that then fails to open. A storage whose name matches is still
// descended into, so its hit comes before those of its contents.
void TFindModel::VisitChild(Level& level, const formats::ElementRecord& child) {
    ++FElements;
    const QStringList path = QStringList(level.Storage->Path()) << NameText(child.name);
    const bool storage = child.type == formats::kStorageType;
    if (FQuery.Kind == TFindKind::Names && NameText(child.name).contains(FQuery.Text, Qt::CaseInsensitive))
        FHits.push_back({path, storage, -1, QStringLiteral("Name"), EscapeControls(NameText(child.name))});
    if (storage) {
        std::unique_ptr<formats::TreeStorage> opened;
        const HRESULT hr = level.Storage->OpenStorage(child, &opened);
        if (FAILED(hr)) return Fail(path, hr);
        Level inner;
        inner.Storage.reset(static_cast<TLibraryStorage*>(opened.release()));
        FLevels.push_back(std::move(inner));  // `level` is not used after this
        return;
    }
    // Past this line the query is for bytes or text, so FSearch is set.
    if (FQuery.Kind == TFindKind::Names || child.type != formats::kStreamType || child.size == 0) return;
    const HRESULT hr = level.Storage->OpenStream(child, &FStream);
    if (FAILED(hr)) return Fail(path, hr);
    FStreamPath = path;
    // Offsets and excerpts belong to one stream, so the scanner and the window start again from 0.
    FSearch->Reset();
    FWindow.clear();
    FWindowAt = 0;
    FRead = 0;
}

// A failed read ends this stream alone: its hits so far stay, with the context already read, and
// the next step goes on with the walk.
void TFindModel::ReadChunk() {
    ULONG got = 0;
    const HRESULT hr = FStream->Read(FBuffer.get(), kChunk, &got);
    if (FAILED(hr)) {
        Fail(FStreamPath, hr);
        CompletePending(true);
        FStream.reset();
        return;
    }
    if (got == 0) {
        FinishStream();
        return;
    }
    FWindow.append(FBuffer.get(), got);
    FSearch->Feed(std::string_view(FBuffer.get(), got), [this](const formats::ByteMatch& match) { return AddHit(match); });
    FRead += got;
    FBytes += got;
    // Must come before the window is trimmed, while the bytes these excerpts need are still there.
    CompletePending(false);
    // Keep what a later excerpt can still need: the context before a match
    // the search reports after this chunk.
    const std::size_t keep = std::min<std::size_t>(FWindow.size(), FLongest + 2 * kContext);
    // With a longest pattern of 4 bytes, 4 + 2 * 8 = 20 bytes stay. A hit still waiting ends less
    // than 8 bytes before the window's end, so its start and the 8 bytes before it lie within
    // those 20.
    FWindow.erase(0, FWindow.size() - keep);
    FWindowAt = FRead - keep;
}

// Finish may still report matches, so it runs before the excerpts are completed; no more bytes
// will come, so none may go on waiting.
void TFindModel::FinishStream() {
    FSearch->Finish([this](const formats::ByteMatch& match) { return AddHit(match); });
    CompletePending(true);
    FStream.reset();
}

bool TFindModel::AddHit(const formats::ByteMatch& match) {
    if (Full()) return false;
    // The index is that of the hit pushed next. An index stays good when FHits grows and moves its
    // elements, as a pointer would not.
    FPending.push_back({FHits.size(), match.offset, FSearch->patterns()[match.pattern].size(), FUtf16[match.pattern]});
    FHits.push_back({FStreamPath, false, static_cast<qint64>(match.offset), FForms[match.pattern], QString()});
    return true;
}

// Fills in the excerpts whose following context has been read, or with `all` every one, cut at the
// window's end. A match of 4 bytes at offset 100 wants the bytes up to 112, so with the window
// ending at 110 it waits. Those that wait are moved to the front in their order and the rest
// erased.
void TFindModel::CompletePending(bool all) {
    const ULONGLONG windowEnd = FWindowAt + FWindow.size();
    auto kept = FPending.begin();
    for (const Pending& pending : FPending) {
        const ULONGLONG wanted = pending.Offset + pending.Length + kContext;
        if (!all && wanted > windowEnd) {
            *kept++ = pending;
            continue;
        }
        // The comparison keeps the unsigned subtraction from wrapping: a match at offset 5 starts
        // its excerpt at 0.
        ULONGLONG start = std::max<ULONGLONG>(FWindowAt, pending.Offset > kContext ? pending.Offset - kContext : 0);
        const ULONGLONG end = std::min(windowEnd, wanted);
        QString text;
        if (pending.Utf16) {
            // Code units must line up with the match, which may begin at an odd offset: for a
            // match at 3 the start moves from 0 to 1, giving pairs at 1, 3 and so on.
            if ((pending.Offset - start) % 2 != 0) ++start;
            for (ULONGLONG at = start; at + 1 < end; at += 2) {
                const auto low = static_cast<unsigned char>(FWindow[at - FWindowAt]);
                const auto high = static_cast<unsigned char>(FWindow[at + 1 - FWindowAt]);
                text += QChar(static_cast<char16_t>(low | high << 8));
            }
        } else {
            // Hits of a search for bytes come here too and are shown as characters of the ANSI
            // code page.
            for (ULONGLONG at = start; at < end; ++at)
                text += QChar(AnsiCharToWide(static_cast<unsigned char>(FWindow[at - FWindowAt])));
        }
        FHits[pending.Hit].Excerpt = EscapeControls(text);
    }
    FPending.erase(kept, FPending.end());
}

void TFindModel::Fail(const QStringList& path, HRESULT hr) {
    FFailures.push_back({path, OleErrorMessage(hr)});
}
