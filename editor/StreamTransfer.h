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
#include <memory>

#include "editor/OleError.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"

class QFile;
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
// the whole content of `stream`, an open stream of `file`; `inName` names
// the device in messages.
//
// Everything happens inside one library group of `file` (InOneGroup,
// editor/ChangeGroups.h, which Undo follows): on a failure or
// cancel the group is abandoned, so the file, in memory and on disk, is as
// it was. A file open read-only is refused before anything is read
// (EEditorError "Unable to import: the file is open read-only"), as is a
// size above the 2147483647 bytes a stream can hold. A device that gives
// fewer than `size` bytes is a failure ("'IN' ended after N of M bytes").
void ImportIntoStream(ISSFile* file, ISSStream* stream, QIODevice* in, qint64 size, const QString& inName,
                      const TTransferProgress& progress);

// As ImportIntoStream, into a new stream `name` of `parent` made inside the
// same group (a failure or cancel leaves no such stream). Refused, before
// anything changes, when `parent` has an element of that name (EEditorError
// "An element named 'NAME' already exists"). Returns the new stream.
ComPtr<ISSStream> ImportNewStream(ISSFile* file, ISSStorage* parent, const QString& name, QIODevice* in,
                                  qint64 size, const QString& inName, const TTransferProgress& progress);

// The name a file imported as a new stream of `storage` gets: its file
// name (without folders) cut to the 31 characters an element name holds,
// or, when `storage` has an element of that name, its start and " #N" with
// the lowest free N.
QString ImportName(ISSStorage* storage, const QString& fileName);

// The regular file `fileName` opened for an import and its size; refused
// (EEditorError) for a folder, a special file or one that cannot be read.
// The caller owns the returned file.
std::unique_ptr<QFile> OpenImportSource(const QString& fileName);
