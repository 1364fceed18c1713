/*
 * Turns cursor moves, typing, deleting and pasting into Replace calls on a byte model, and keeps
 * cursor, anchor and pending digit in step with it. An editing method first refuses when
 * read-only, then deals with the selection, changes the model and lastly calls MoveTo, which
 * limits the cursor to the model's new size and drops selection and pending digit. The first digit
 * of a byte is the exception: the cursor stays and FLowDigit marks the byte as half typed.
 */
#include "editor/HexEditing.h"

#include <algorithm>

#include "editor/ByteModel.h"
#include "editor/OleError.h"

void THexEditing::MoveTo(qint64 offset, bool extend) {
    // Behind the last byte only where a byte can be added there, or as the
    // end of a selection.
    const qint64 last = FReadOnly && !extend ? std::max<qint64>(0, FModel->Size() - 1) : FModel->Size();
    // With 16 bytes and read-only, MoveTo(16) stops at 15, while extending reaches 16 so that the
    // last byte can be selected.
    FCursor = std::clamp<qint64>(offset, 0, last);
    if (!extend) FAnchor = FCursor;
    FLowDigit = false;
}

void THexEditing::Select(qint64 offset, qint64 count) {
    FAnchor = std::clamp<qint64>(offset, 0, FModel->Size());
    // With 10 bytes, Select(8, 5) gives anchor 8 and cursor 10; a negative count selects nothing.
    FCursor = std::clamp<qint64>(FAnchor + std::max<qint64>(count, 0), 0, FModel->Size());
    FLowDigit = false;
}

// Does not look at FReadOnly, so callers must have checked it.
void THexEditing::RemoveSelection() {
    if (!HasSelection()) return;
    const qint64 start = SelectionStart();
    FModel->Replace(start, SelectionEnd() - start, nullptr, 0);
    MoveTo(start);
}

bool THexEditing::TypeDigit(int digit) {
    if (FReadOnly || digit < 0 || digit > 15) return false;
    if (FOverwrite) {
        // Overwrite mode only drops the selection and types from its start, so the selected bytes
        // are not removed.
        if (HasSelection()) MoveTo(SelectionStart());
    } else {
        RemoveSelection();
    }
    char old = 0;
    if (FCursor < FModel->Size()) FModel->Read(FCursor, &old, 1);
    if (!FLowDigit) {
        const bool over = FOverwrite && FCursor < FModel->Size();
        // Typing A then 5 over 0x4B gives 0xAB, then 0xA5. A newly added byte starts with low
        // digit 0: 0xA0, then 0xA5.
        const char byte = static_cast<char>((digit << 4) | (over ? old & 0x0F : 0));
        FModel->Replace(FCursor, FOverwrite ? 1 : 0, &byte, 1);
        FLowDigit = true;
        return true;
    }
    const char byte = static_cast<char>((old & 0xF0) | digit);
    // Replaces one byte in insert mode too, because the first digit has already inserted it.
    FModel->Replace(FCursor, 1, &byte, 1);
    MoveTo(FCursor + 1);
    return true;
}

bool THexEditing::TypeByte(char byte) {
    if (FReadOnly) return false;
    if (FOverwrite) {
        if (HasSelection()) MoveTo(SelectionStart());
    } else {
        RemoveSelection();
    }
    FModel->Replace(FCursor, FOverwrite ? 1 : 0, &byte, 1);
    MoveTo(FCursor + 1);
    return true;
}

bool THexEditing::DeleteForward() {
    if (FReadOnly) return false;
    if (HasSelection()) {
        RemoveSelection();
        return true;
    }
    if (FCursor >= FModel->Size()) return false;
    FModel->Replace(FCursor, 1, nullptr, 0);
    // The cursor's offset stays the same; the call is there to clear a pending digit.
    MoveTo(FCursor);
    return true;
}

bool THexEditing::DeleteBackward() {
    if (FReadOnly) return false;
    if (HasSelection()) {
        RemoveSelection();
        return true;
    }
    if (FCursor == 0) return false;
    FModel->Replace(FCursor - 1, 1, nullptr, 0);
    MoveTo(FCursor - 1);
    return true;
}

bool THexEditing::Paste(const QByteArray& bytes) {
    if (FReadOnly || bytes.isEmpty()) return false;
    qint64 at = FCursor;
    // Can exceed what is left: with 10 bytes and the cursor at 8, pasting 5 asks to remove 5 where
    // 2 remain, so this relies on Replace limiting the count.
    qint64 removed = FOverwrite ? bytes.size() : 0;
    if (HasSelection()) {
        at = SelectionStart();
        removed = SelectionEnd() - at;
    }
    FModel->Replace(at, removed, bytes.constData(), bytes.size());
    MoveTo(at + bytes.size());
    return true;
}

QByteArray THexEditing::SelectedBytes(qint64 limit) const {
    const qint64 count = SelectionEnd() - SelectionStart();
    // Checked before reading, so a huge selection is refused without first being copied into
    // memory.
    if (count > limit) {
        throw EEditorError(QStringLiteral("Unable to copy: the selection holds %1 bytes, more than the %2 that can be "
                                          "copied")
                               .arg(count)
                               .arg(limit));
    }
    return FModel->Read(SelectionStart(), count);
}

void THexEditing::ModelReset() {
    FCursor = std::min(FCursor, FModel->Size());
    FAnchor = std::min(FAnchor, FModel->Size());
    FLowDigit = false;
}
