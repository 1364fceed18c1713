// TFindModel: Edit > Find... apart from any window. It searches the names,
// or the content as bytes or as text, of every element below one storage
// of the open file, and lists the hits: the element's path from the root,
// the offset in its content, the form matched and an excerpt around it
// with its control characters escaped.
//
// Content is matched byte for byte (formats::ByteSearch, the scanner cfbtool
// grep uses too): bytes as typed in hexadecimal, text as its Windows-1252
// and its UTF-16LE bytes (at any offset), so text matches with its case.
// Matches may overlap. Names match anywhere in the name, without regard to
// case.
//
// Why in slices on the window's thread: the library's objects belong to
// the thread that made them and take no locks, so a worker thread would need
// an SSFile of its own on the same file, and a second open is refused while
// the window holds the file open for writing (exclusively); the window also
// holds elements open that the walk must borrow (THeldElements). So the
// search runs on the window's thread, Step by Step, each Step searching
// until its time is up (one element's listing or one chunk of content at a
// time, so a Step overruns by one read at most); the window handles its
// events between Steps, and Stop simply ends the walk. Content is read a
// chunk at a time, never whole, and a match that spans two chunks is found.
//
// Errors: the query is checked when the model is made (EEditorError, see
// the constructor). An element that cannot be listed, opened or read does
// not end the search: it is skipped and listed in Failures() with the
// library's message.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "editor/LibraryTree.h"
#include "platform/formats/byte_search.h"

enum class TFindKind { Names, Bytes, Text };

struct TFindQuery {
    TFindKind Kind = TFindKind::Text;
    QString Text;  // the text, or for Bytes the hexadecimal digits
};

struct TFindHit {
    QStringList Path;     // names from the root to the element
    bool Storage = false; // the element is a storage (only names find them)
    qint64 Offset = -1;   // where the match begins in the content; -1 for a name
    QString Form;         // "Name", "Bytes", "Windows-1252" or "UTF-16LE"
    QString Excerpt;      // the name, or the content around the match, escaped
};

struct TFindFailure {
    QStringList Path;
    QString Message;
};

class TFindModel {
public:
    // Bytes read from a stream at a time.
    static constexpr ULONG kChunk = 256 * 1024;
    // Hits kept at most; the search ends when it has found them.
    static constexpr int kMaxHits = 10000;
    // Bytes of content shown before and after a match in its excerpt.
    static constexpr int kContext = 8;

    // Searches below `scope` (at `scopePath` from the root), borrowing from
    // `held` what the window holds open. Throws EEditorError for a query
    // that cannot be searched: "Type what to find." for an empty text,
    // "Unable to find bytes: ..." with the reason for hexadecimal digits that
    // are not bytes. A text the Windows-1252 code page cannot write is
    // searched in UTF-16LE alone (AnsiSearched() false).
    TFindModel(ComPtr<ISSStorage> scope, QStringList scopePath, std::shared_ptr<const THeldElements> held,
               const TFindQuery& query);
    ~TFindModel();

    // Searches on for about `budgetMs` milliseconds; true while more is
    // left to search (false once done, stopped or full).
    bool Step(int budgetMs);
    // Ends the search where it is; what was found stays.
    void Stop();

    bool Done() const { return FLevels.empty() && !FStream; }
    bool Stopped() const { return FStopped; }
    bool Full() const { return static_cast<int>(FHits.size()) >= kMaxHits; }
    bool AnsiSearched() const { return FAnsiSearched; }
    const TFindQuery& Query() const { return FQuery; }
    const std::vector<TFindHit>& Hits() const { return FHits; }
    const std::vector<TFindFailure>& Failures() const { return FFailures; }
    qint64 ElementsSearched() const { return FElements; }
    qint64 BytesSearched() const { return FBytes; }

private:
    struct Level;
    void StepOnce();
    void VisitChild(Level& level, const formats::ElementRecord& child);
    void ReadChunk();
    void FinishStream();
    bool AddHit(const formats::ByteMatch& match);
    void CompletePending(bool all);
    void Fail(const QStringList& path, HRESULT hr);

    TFindQuery FQuery;
    std::shared_ptr<const THeldElements> FHeld;
    // The content search (Bytes, Text) and what each of its patterns is:
    // its form's name and whether it is UTF-16LE.
    std::unique_ptr<formats::ByteSearch> FSearch;
    std::vector<QString> FForms;
    std::vector<bool> FUtf16;
    std::size_t FLongest = 0;  // bytes of the longest pattern
    bool FAnsiSearched = false;
    std::vector<Level> FLevels;
    std::unique_ptr<formats::TreeStream> FStream;  // the stream being read
    QStringList FStreamPath;
    std::string FWindow;       // the last bytes read, for excerpts
    ULONGLONG FWindowAt = 0;   // content offset of FWindow[0]
    ULONGLONG FRead = 0;       // bytes of the stream read so far
    struct Pending {
        std::size_t Hit;
        ULONGLONG Offset;
        std::size_t Length;
        bool Utf16;
    };
    std::vector<Pending> FPending;  // hits waiting for the bytes after them
    std::unique_ptr<char[]> FBuffer;
    std::vector<TFindHit> FHits;
    std::vector<TFindFailure> FFailures;
    qint64 FElements = 0;
    qint64 FBytes = 0;
    bool FStopped = false;
};
