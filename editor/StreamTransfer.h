// Getting a stream's bytes out to a file and a file's bytes into a stream,
// apart from any window. Both go in pieces of kTransferPiece bytes through
// the library's ISSStream (Read and Write of byte arrays), calling a progress
// function after each piece; that function may cancel.
//
// Errors: a failed library call throws EOleError with the library's message;
// a failed read or write of the outside file throws EEditorError naming the
// file and the system's reason; a cancel throws ETransferCancelled. What each
// leaves behind is stated with it.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "editor/OleError.h"
#include "library/TARVIXLib_TLB.h"

class QIODevice;

inline constexpr qint64 kTransferPiece = 1024 * 1024;

// Called after every piece with the bytes done so far and the whole count;
// returns false to cancel.
using TTransferProgress = std::function<bool(qint64 done, qint64 total)>;

// The user cancelled a transfer ("Cancelled.").
class ETransferCancelled : public EEditorError {
public:
    ETransferCancelled();
};

// Writes the whole content of `stream` (from its start) to `out`, an open,
// writable device; `outName` names it in messages. The stream is left at
// position 0. On a failure or cancel `out` holds what was written so far.
void ExportStreamTo(ISSStream* stream, QIODevice* out, const QString& outName, const TTransferProgress& progress);

// Writes the whole content of `stream` to the file `fileName`, replacing
// any file of that name only when everything is written: the bytes go into
// a temporary file beside it, which a failure or cancel removes, leaving an
// older file of that name as it was.
void ExportStreamToFile(ISSStream* stream, const QString& fileName, const TTransferProgress& progress);

// Makes the bytes `in` reads (`size` of them, from its current position)
// the whole content of the stream `name` of `parent`, made first when
// `create` is true (refused, before anything changes, when an element of that
// name exists: EEditorError "An element named 'NAME' already exists"), else
// the existing stream. `inName` names the device in messages.
//
// Everything happens inside one library group of `file`: on a failure or
// cancel the group is abandoned, so the file, in memory and on disk, is as
// it was (a made stream is gone, a replaced one holds its old bytes). A file
// open read-only is refused before anything is read (EEditorError "Unable to
// import into 'NAME': the file is open read-only"). A device that gives fewer
// than `size` bytes is a failure ("'IN' ended after N of M bytes").
void ImportStreamFrom(ISSFile* file, ISSStorage* parent, const QString& name, bool create, QIODevice* in,
                      qint64 size, const QString& inName, const TTransferProgress& progress);

// ImportStreamFrom with the regular file `fileName` as its input (refused
// for a folder or a special file, and for one larger than the 2147483647
// bytes a stream of the library can hold, before anything changes).
void ImportStreamFromFile(ISSFile* file, ISSStorage* parent, const QString& name, bool create,
                          const QString& fileName, const TTransferProgress& progress);
