// The content of one stream as the editor reads and writes it, apart from
// any window: the typed values (Boolean, Long, Double, String, Variant) read
// from the stream's start and written back as its whole content, the bytes
// of the list's preview and of the binary view, and the bytes of an array
// the library hands back. Every call goes through the library's ISSStream;
// a failed call throws EOleError (editor/OleError.h) with the library's
// message, others as stated.
#pragma once

#include <QByteArray>
#include <functional>
#include <stdexcept>
#include <string>

#include "editor/OleError.h"
#include "editor/StreamRows.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/automation/owned.h"
#include "platform/base/com_ptr.h"

// The value handed to ArrayBytes is not an array ("Variant is not an array").
class EVariantNotArray : public std::runtime_error {
public:
    EVariantNotArray();
};

// The bytes of a one-dimensional array held by `value` (directly or by
// reference), one per element from the lower to the upper bound: the low 8
// bits of each element read as an integer. An array of 1-byte elements is
// not copied: the result refers to its data, which the caller keeps locked
// (SafeArrayLock) and alive while the result is in use. An empty array (upper
// bound below lower bound) gives no bytes. Throws EVariantNotArray for a
// value that is not an array, EVariantError (editor/VariantText.h) for an
// array of more than one dimension (DISP_E_BADINDEX) or an element that is
// not read as an integer.
QByteArray ArrayBytes(const VARIANT& value);

// Makes what `write` writes (with the library's typed writes, straight into
// the stream it is given) the whole content of `stream`, as one group of
// changes of `file`, the file `stream` belongs to (InOneGroup,
// editor/ChangeGroups.h, so that Undo follows it):
// Seek to 0, SetSize(0), then the write. When any of them fails the group is
// abandoned, so that the stream holds its old value, and the first failure
// is thrown as EOleError; the group's end makes the new value durable in one
// flush, or fails and leaves the old value. Nothing of the old content is
// copied, whatever its size; a kill leaves the old value or the new one.
void ReplaceContent(ISSFile* file, ISSStream* stream, const std::function<void(ISSStream* target)>& write);

// The typed edits of `stream`, a stream of `file`. Each seeks it to its start, reads its value as the
// library's typed read of that kind does (a stream too short for it gives
// the kind's default: false, 0, 0.0, "", VT_EMPTY), hands it to `edit`, and
// when `edit` returns true writes the edited value as the stream's whole
// content (ReplaceContent). True when it was written. A String is the
// system's ANSI text of the stored wide string.
//
// String and Variant are refused, before anything is read, for a stream of
// more than kMaxTextEditBytes (EEditorError "Unable to edit stream as a
// string: it holds N bytes, more than the 4194304 the text editor takes; View
// Binary shows it"): a text editor over hundreds of megabytes freezes the
// window and needs several times the stream in memory.
inline constexpr quint32 kMaxTextEditBytes = 4 * 1024 * 1024;
bool EditBooleanValue(ISSFile* file, ISSStream* stream, const std::function<bool(bool& value)>& edit);
bool EditLongValue(ISSFile* file, ISSStream* stream, const std::function<bool(int& value)>& edit);
bool EditDoubleValue(ISSFile* file, ISSStream* stream, const std::function<bool(double& value)>& edit);
bool EditStringValue(ISSFile* file, ISSStream* stream, const std::function<bool(std::string& value)>& edit);
bool EditVariantValue(ISSFile* file, ISSStream* stream, const std::function<bool(VARIANT& value)>& edit);

// The count of bytes `stream` holds (its element record's size, read as
// unsigned: see StreamLength in editor/StreamRows.h).
quint32 StreamSize(ISSStream* stream);

// The first `count` bytes of `stream`, read from its start (a count beyond
// its size is the library's failure); the stream is left at position 0. Throws EOleError when the
// library hands back something that is not an array of bytes.
QByteArray ReadLeadingBytes(ISSStream* stream, int count);

// The whole content of `stream` into `bytes` as the library's byte array
// (one read from the start). Throws EEditorError ("Unable to view
// stream: it holds N bytes, more than the 2147483647 the view can show.")
// for a longer stream (kMaxViewBytes), before reading anything.
void ReadAllBytes(ISSStream* stream, OwnedVariant* bytes);

// Writes the `count` bytes at `data` at the stream's position, as one byte
// array (the library's Write); the position moves behind them. Throws
// EOleError when the array cannot be made or the write fails.
void WriteStreamBytes(ISSStream* stream, const char* data, qint64 count);
