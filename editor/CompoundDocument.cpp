#include "editor/CompoundDocument.h"

#include <QFile>
#include <QFileInfo>

#include "editor/OleError.h"
#include "platform/automation/error_info.h"
#include "platform/automation/safearray.h"
#include "platform/com/com.h"

ComPtr<ISSFile> TCompoundDocument::NewFileObject() {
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
    OleCheck(file->Initialize(ToBstr(fileName).get(), forceNew ? VARIANT_TRUE : VARIANT_FALSE));
    FFile = std::move(file);
}

void TCompoundDocument::CheckStorageFile(const QString& fileName) {
    ComPtr<ISSFile> check = NewFileObject();
    VARIANT_BOOL isStorage = VARIANT_FALSE;
    OleCheck(check->IsStorageFile(ToBstr(fileName).get(), &isStorage));
    if (isStorage == VARIANT_FALSE)
        throw EEditorError(QStringLiteral("File '") + fileName + QStringLiteral("' is not a storage file"));
}

void TCompoundDocument::Open(const QString& fileName) {
    CheckStorageFile(fileName);
    Initialize(fileName, false);
}

void TCompoundDocument::SaveAs(const QString& fileName) {
    if (!FFile) throw EEditorError(QStringLiteral("Internal Error: SaveFileAs called when no file is open"));
    const QFileInfo target(fileName);
    const QFileInfo open(FileName());
    if (target.exists() && open.exists() && target.canonicalFilePath() == open.canonicalFilePath())
        throw EEditorError(QStringLiteral("Cannot save '") + fileName +
                           QStringLiteral("' over itself: it is the file that is open. Choose another name"));
    if (target.isDir())
        throw EEditorError(QStringLiteral("Cannot save as '") + fileName + QStringLiteral("': it is a folder"));
    // An existing target is moved aside, not deleted: it is removed only once
    // the file continues under its name, and put back if that fails.
    QString aside;
    if (target.exists() || target.isSymLink()) {
        const QString base = target.absoluteFilePath() + QStringLiteral(".corvane-old");
        aside = base;
        for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = base + QString::number(n);
        if (!QFile::rename(target.absoluteFilePath(), aside))
            throw EEditorError(QStringLiteral("Unable to replace '") + fileName + QStringLiteral("'"));
    }
    try {
        OleCheck(FFile->SwitchToFile(ToBstr(fileName).get()));
    } catch (...) {
        if (!aside.isEmpty()) {
            QFile::remove(target.absoluteFilePath());
            QFile::rename(aside, target.absoluteFilePath());
        }
        throw;
    }
    if (!aside.isEmpty()) QFile::remove(aside);
}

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
    for (LONG i = lower; i <= upper; ++i) {
        OwnedVariant item;
        OleCheck(SafeArrayGetElement(array, &i, item.Out()));
        if (item.vt != VT_DISPATCH || item.pdispVal == nullptr) OleCheck(DISP_E_TYPEMISMATCH);
        ComPtr<ISSElementInfo> info;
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

QString TCompoundDocument::FreeName(ISSStorage* storage, const QString& prefix) {
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        VARIANT_BOOL exists = VARIANT_FALSE;
        OleCheck(storage->IsElement(ToBstr(name).get(), &exists));
        if (exists == VARIANT_FALSE) return name;
    }
}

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
