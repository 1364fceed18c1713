/*
 * Both ways of opening keep one order: check the file, let the views release what they hold, then
 * have the document open it. A read-write open that fails because the file is shared falls through
 * to the read-only one.
 */
#include "editor/DocumentOpen.h"

#include "editor/OleError.h"

TOpenOutcome OpenDocumentReadOnly(TCompoundDocument* document, const QString& fileName, const QString& reason,
                                  const TOpenHooks& hooks) {
    // Comes before Release, so a refused file leaves the views as they are.
    TCompoundDocument::CheckStorageFile(fileName);
    hooks.Release();
    document->InitializeReadOnly(fileName);
    return {true, reason};
}

TOpenOutcome OpenDocument(TCompoundDocument* document, const QString& fileName, const TOpenHooks& hooks) {
    TCompoundDocument::CheckStorageFile(fileName);
    const QString reason = TCompoundDocument::ReadOnlyReason(fileName);
    if (!reason.isEmpty()) return OpenDocumentReadOnly(document, fileName, reason, hooks);
    try {
        hooks.Release();
        document->Initialize(fileName, false);
        return {true, QString()};
    } catch (const EOleError& error) {
        // Only a sharing failure goes on below; by then the former file is already closed.
        if (!TCompoundDocument::IsSharingFailure(error.Code())) throw;
    }
    if (TCompoundDocument::HeldByWriter(fileName))
        throw EEditorError(QStringLiteral("File '") + fileName +
                           QStringLiteral("' is open in another program that may change it; it can be opened "
                                          "once that program has closed it"));
    if (!hooks.Confirm(QStringLiteral("File '") + fileName +
                       QStringLiteral("' is open in another program that reads it. Open it read-only?")))
        return {};
    // Release runs a second time on this path, so the hook must cope with views that hold nothing.
    return OpenDocumentReadOnly(document, fileName, QStringLiteral("another program has it open"), hooks);
}
