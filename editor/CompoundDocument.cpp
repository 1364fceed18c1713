/*
 * Opens, creates and saves compound files through the library's COM objects and wraps the calls on
 * their elements, turning failed results into exceptions. Open checks the path first and then
 * initializes a fresh file object; the object becomes FFile, which the members for the open file
 * share, only once the library has accepted it. SaveAs moves an existing target aside, lets the
 * library switch to the new name and then removes or restores the old file. The element functions
 * take the storage to work on from the caller and do not touch FFile.
 */
#include "editor/CompoundDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/OleError.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "platform/com/com.h"

ComPtr<ISSFile> TCompoundDocument::NewFileObject() {
    // Clears the thread's COM error object, so the text of a later failure cannot come from a call
    // made before this one.
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> unknown;
    OleCheck(CoCreateInstance(CLSID_SSFile, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              unknown.OutVoid()));
    ComPtr<ISSFile> file;
    OleCheck(unknown.As(IID_ISSFile, &file));
    return file;
}

void TCompoundDocument::Initialize(const QString& fileName, bool forceNew) {
    Close();
    ComPtr<ISSFile> file = NewFileObject();
    const HRESULT hr = file->Initialize(ToBstr(fileName).get(), forceNew ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) {
        // The library's cause, with the file it concerns.
        throw EOleError(hr, QStringLiteral("File '") + fileName +
                                (forceNew ? QStringLiteral("' cannot be created: ") : QStringLiteral("' cannot be opened: ")) +
                                OleErrorMessage(hr));
    }
    // Set last: when the library refuses the file, the exception leaves before this and the new
    // object is released with the local pointer.
    FFile = std::move(file);
}

namespace {

// "File 'NAME' cannot be opened: " + `what`.
EEditorError CannotOpen(const QString& fileName, const QString& what) {
    return EEditorError(QStringLiteral("File '") + fileName + QStringLiteral("' cannot be opened: ") + what);
}

// The system's text for `error`, starting in lower case ("permission denied").
QString SystemText(int error) {
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

}  // namespace

namespace {

ComPtr<ISSFile2> FileObject2(ISSFile* file) {
    ComPtr<ISSFile2> file2;
    OleCheck(file->QueryInterface(IID_ISSFile2, file2.OutVoid()));
    return file2;
}

}  // namespace

void TCompoundDocument::InitializeReadOnly(const QString& fileName) {
    Close();
    ComPtr<ISSFile> file = NewFileObject();
    ComPtr<ISSFile2> file2 = FileObject2(file.get());
    const HRESULT hr = file2->OpenReadOnly(ToBstr(fileName).get());
    if (FAILED(hr))
        throw EOleError(hr, QStringLiteral("File '") + fileName + QStringLiteral("' cannot be opened: ") +
                                OleErrorMessage(hr));
    FFile = std::move(file);
}

bool TCompoundDocument::IsReadOnly() const {
    if (!FFile) return false;
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    OleCheck(FileObject2(FFile.get())->get_ReadOnly(&readOnly));
    return readOnly != VARIANT_FALSE;
}

// An empty text means either that writing is granted or that access failed for another reason,
// such as a missing file (ENOENT); it does not prove the file writable.
QString TCompoundDocument::ReadOnlyReason(const QString& fileName) {
    if (::access(QFile::encodeName(fileName).constData(), W_OK) == 0) return QString();
    switch (errno) {
        case EROFS: return QStringLiteral("its file system is read-only");
        case EACCES:
        case EPERM: return QStringLiteral("you may not write to it");
        default: return QString();
    }
}

bool TCompoundDocument::IsSharingFailure(HRESULT hr) { return hr == STG_E_SHAREVIOLATION || hr == STG_E_LOCKVIOLATION; }

bool TCompoundDocument::HeldByWriter(const QString& fileName) {
    // A separate object tries the open, so FFile is not involved; a failure other than a sharing
    // one counts as not held.
    ComPtr<ISSFile> probe = NewFileObject();
    const HRESULT hr = FileObject2(probe.get())->OpenReadOnly(ToBstr(fileName).get());
    Succeeded(hr);
    return IsSharingFailure(hr);
}

void TCompoundDocument::CheckStorageFile(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw CannotOpen(fileName, QStringLiteral("no such file"));
        throw CannotOpen(fileName, SystemText(errno));
    }
    if (S_ISDIR(status.st_mode)) throw CannotOpen(fileName, QStringLiteral("it is a folder"));
    if (!S_ISREG(status.st_mode)) throw CannotOpen(fileName, QStringLiteral("it is not a regular file"));
    // Opened just to get the system's reason when reading is denied. O_NONBLOCK keeps the call
    // from waiting for a writer should the path have become a FIFO since the stat.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        throw EEditorError(QStringLiteral("File '") + fileName + QStringLiteral("' cannot be read: ") +
                           SystemText(errno));
    }
    ::close(descriptor);
    ComPtr<ISSFile> check = NewFileObject();
    VARIANT_BOOL isStorage = VARIANT_FALSE;
    OleCheck(check->IsStorageFile(ToBstr(fileName).get(), &isStorage));
    if (isStorage == VARIANT_FALSE)
        throw EEditorError(QStringLiteral("File '") + fileName + QStringLiteral("' is not a storage file"));
}

void TCompoundDocument::Open(const QString& fileName) {
    // Checked before Initialize, which calls Close first: a path that fails here leaves the open
    // document in place.
    CheckStorageFile(fileName);
    Initialize(fileName, false);
}

void TCompoundDocument::SaveAs(const QString& fileName) {
    if (!FFile) throw EEditorError(QStringLiteral("Internal Error: SaveFileAs called when no file is open"));
    const QFileInfo target(fileName);
    if (IsOpenFile(fileName))
        throw EEditorError(QStringLiteral("Cannot save '") + fileName +
                           QStringLiteral("' over itself: it is the file that is open. Choose another name"));
    if (target.isDir())
        throw EEditorError(QStringLiteral("Cannot save as '") + fileName + QStringLiteral("': it is a folder"));
    // An existing target is moved aside, not deleted: it is removed only once
    // the file continues under its name, and put back if that fails.
    QString aside;
    // exists() follows a link and is false for a dangling one, so isSymLink is needed to have such
    // a link moved aside too.
    if (target.exists() || target.isSymLink()) {
        const QString base = target.absoluteFilePath() + QStringLiteral(".corvane-old");
        aside = base;
        // Tries the plain name, then the same with 1, 2 and so on, until no file or link has it;
        // rename would silently replace a file that did.
        for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = base + QString::number(n);
        // The aside name is in the same folder, so this is a plain change of name without copying,
        // and a link is moved itself, not what it points to.
        if (::rename(QFile::encodeName(target.absoluteFilePath()).constData(), QFile::encodeName(aside).constData()) != 0)
            throw EEditorError(QStringLiteral("Unable to replace '") + fileName +
                               QStringLiteral("': it cannot be moved aside until the save is done (") +
                               QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")"));
    }
    try {
        OleCheck(FFile->SwitchToFile(ToBstr(fileName).get()));
    } catch (const EEditorError& error) {
        if (aside.isEmpty()) throw;
        // Whatever the failed switch left must go first: QFile::rename does not overwrite an
        // existing file and would return false.
        QFile::remove(target.absoluteFilePath());
        if (!QFile::rename(aside, target.absoluteFilePath()))
            throw EEditorError(error.Message() + QStringLiteral("; the file that was there is kept as '") + aside +
                               u'\'');
        throw;
    }
    // What is left of the old file when it cannot be removed stays beside the
    // new one under its aside name: nothing is lost.
    if (!aside.isEmpty()) QFile::remove(aside);
}

bool TCompoundDocument::IsOpenFile(const QString& fileName) const {
    if (!FFile) return false;
    const QFileInfo target(fileName);
    const QFileInfo open(FileName());
    // Canonical paths have links and ".." resolved, so another spelling of the open file is
    // recognised. A missing file has an empty canonical path, hence the exists() tests: two
    // missing files would otherwise compare equal.
    return target.exists() && open.exists() && target.canonicalFilePath() == open.canonicalFilePath();
}

// Needs an open file: FFile is used without a test, as in Root.
QString TCompoundDocument::FileName() const {
    OwnedBstr name;
    OleCheck(FFile->get_FileName(name.Out()));
    return FromBstr(name);
}

ComPtr<ISSStorage> TCompoundDocument::Root() const {
    ComPtr<ISSStorage> root;
    OleCheck(FFile->get_Root(root.Out()));
    return root;
}

std::vector<ComPtr<ISSElementInfo>> TCompoundDocument::Elements(ISSStorage* storage) {
    OwnedVariant list;
    OleCheck(storage->EnumElements(list.Out()));
    std::vector<ComPtr<ISSElementInfo>> elements;
    if ((list.vt & VT_ARRAY) == 0 || list.parray == nullptr) OleCheck(DISP_E_TYPEMISMATCH);
    SAFEARRAY* array = list.parray;
    LONG lower = 0;
    LONG upper = -1;
    OleCheck(SafeArrayGetLBound(array, 1, &lower));
    OleCheck(SafeArrayGetUBound(array, 1, &upper));
    // Both bounds are inclusive: 0 and 2 give three elements, while the 0 and -1 of an empty array
    // give none.
    for (LONG i = lower; i <= upper; ++i) {
        OwnedVariant item;
        OleCheck(SafeArrayGetElement(array, &i, item.Out()));
        if (item.vt != VT_DISPATCH || item.pdispVal == nullptr) OleCheck(DISP_E_TYPEMISMATCH);
        ComPtr<ISSElementInfo> info;
        // The query takes a reference of its own, so info outlives item, which is released at the
        // end of each round.
        OleCheck(item.pdispVal->QueryInterface(IID_ISSElementInfo, info.OutVoid()));
        elements.push_back(std::move(info));
    }
    return elements;
}

QString TCompoundDocument::ElementName(ISSElementInfo* info) {
    OwnedBstr name;
    OleCheck(info->get_Name(name.Out()));
    return FromBstr(name);
}

EnumSSElementType TCompoundDocument::ElementType(ISSElementInfo* info) {
    EnumSSElementType type = eetUnknown;
    OleCheck(info->get_Type(&type));
    return type;
}

// Takes the lowest free number: with Item1 and Item3 present, the prefix Item gives Item2. The
// name is not reserved, so the caller has to create the element before asking again.
QString TCompoundDocument::FreeName(ISSStorage* storage, const QString& prefix) {
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        VARIANT_BOOL exists = VARIANT_FALSE;
        OleCheck(storage->IsElement(ToBstr(name).get(), &exists));
        if (exists == VARIANT_FALSE) return name;
    }
}

// The string ToBstr makes is a temporary that lasts until the statement ends, so its pointer is
// good for this call alone; the wrappers below rely on the same.
ComPtr<ISSStorage> TCompoundDocument::OpenStorage(ISSStorage* parent, const QString& name) {
    ComPtr<ISSStorage> storage;
    OleCheck(parent->OpenStorage(ToBstr(name).get(), storage.Out()));
    return storage;
}

ComPtr<ISSStream> TCompoundDocument::OpenStream(ISSStorage* parent, const QString& name) {
    ComPtr<ISSStream> stream;
    OleCheck(parent->OpenStream(ToBstr(name).get(), stream.Out()));
    return stream;
}

ComPtr<ISSStorage> TCompoundDocument::CreateStorage(ISSStorage* parent, const QString& name) {
    ComPtr<ISSStorage> storage;
    OleCheck(parent->CreateStorage(ToBstr(name).get(), storage.Out()));
    return storage;
}

ComPtr<ISSStream> TCompoundDocument::CreateStream(ISSStorage* parent, const QString& name) {
    ComPtr<ISSStream> stream;
    OleCheck(parent->CreateStream(ToBstr(name).get(), stream.Out()));
    return stream;
}

void TCompoundDocument::RenameElement(ISSStorage* parent, const QString& oldName, const QString& newName) {
    OleCheck(parent->RenameElement(ToBstr(oldName).get(), ToBstr(newName).get()));
}

void TCompoundDocument::DestroyElement(ISSStorage* parent, const QString& name) {
    OleCheck(parent->DestroyElement(ToBstr(name).get()));
}
