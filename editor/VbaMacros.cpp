/*
 * Collects the source text of VBA projects by walking a storage tree depth first. FindProjects
 * recurses through the sub-storages with one shared path list and hands each matching storage to
 * ReadProject. That decompresses and decodes the "dir" stream, which names the module streams and
 * the code page needed to read them. ReadWhole turns exceptions on a single stream into error
 * texts, while those from listing or opening storages end the whole walk.
 */
#include "editor/VbaMacros.h"

#include "editor/CompoundDocument.h"
#include "editor/OleError.h"
#include "platform/automation/owned.h"
#include "platform/automation/safearray.h"
#include "platform/formats/vba_compression.h"
#include "platform/formats/vba_project.h"
#include "platform/propset/code_page.h"

namespace {

QString FromU16(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// The whole stream `name` of `storage`, or false with *error.
bool ReadWhole(ISSStorage* storage, const QString& name, std::string* bytes, QString* error) {
    try {
        ComPtr<ISSStream> stream = TCompoundDocument::OpenStream(storage, name);
        ComPtr<ISSElementInfo> info;
        OleCheck(stream->Stat(info.Out()));
        LONG size = 0;
        OleCheck(info->get_Size(&size));
        // The limit is checked before the read, so an oversized stream is never loaded. The sign
        // test comes first because the cast would turn a negative size into a huge one.
        if (size < 0 || static_cast<std::size_t>(size) > formats::kVbaDecompressLimit) {
            *error = QStringLiteral("the stream is too large to be VBA");
            return false;
        }
        LONG position = 0;
        // Reading starts at the stream's current position, which may not be the beginning.
        OleCheck(stream->Seek(0, eskpBeginning, &position));
        OwnedVariant array;
        OleCheck(stream->Read(size, array.Out()));
        bytes->clear();
        // Any other result, such as a null array, leaves *bytes empty and still counts as success.
        if (array.vt == (VT_ARRAY | VT_UI1) && array.parray != nullptr) {
            void* data = nullptr;
            OleCheck(SafeArrayAccessData(array.parray, &data));
            // The length is taken from the array itself, not from the size asked for.
            bytes->assign(static_cast<const char*>(data), array.parray->rgsabound[0].cElements);
            SafeArrayUnaccessData(array.parray);
        }
        return true;
    } catch (const EEditorError& failure) {
        *error = failure.Message();
        return false;
    }
}

void ReadProject(ISSStorage* vba, TVbaProjectText* project) {
    std::string compressed, dir, error;
    QString failure;
    if (!ReadWhole(vba, QStringLiteral("dir"), &compressed, &failure)) {
        project->Error = QStringLiteral("dir: ") + failure;
        return;
    }
    if (!formats::DecompressVba(compressed, formats::kVbaDecompressLimit, &dir, &error)) {
        project->Error = QStringLiteral("dir: ") + QString::fromStdString(error);
        return;
    }
    formats::VbaProject decoded;
    // No return here, unlike the two failures above: modules decoded before the error are still
    // read, beside the project's Error.
    if (!formats::DecodeVbaDir(dir, &decoded, &error)) project->Error = QStringLiteral("dir: ") + QString::fromStdString(error);
    project->Name = EscapeSourceText(FromU16(decoded.name));
    project->CodePage = decoded.code_page;
    for (const formats::VbaModule& module : decoded.modules) {
        TVbaModuleText& out = project->Modules.emplace_back();
        out.Name = EscapeSourceText(FromU16(module.name));
        // Kept unescaped, unlike Name, because ReadWhole opens the stream by it.
        out.StreamName = FromU16(module.stream_name);
        out.IsClass = module.is_class;
        std::string bytes, source;
        // The module stays in the list with its Error set and its Source empty.
        if (!ReadWhole(vba, out.StreamName, &bytes, &out.Error)) continue;
        if (!formats::VbaModuleSource(module, bytes, formats::kVbaDecompressLimit, &source, &error)) {
            out.Error = QString::fromStdString(error);
            continue;
        }
        std::u16string text;
        propset::DecodeText(decoded.code_page, source, &text);
        out.Source = EscapeSourceText(FromU16(text));
    }
}

void FindProjects(ISSStorage* storage, QStringList* path, const TStorageOpener& open,
                  std::vector<TVbaProjectText>* found) {
    bool has_dir = false;
    QStringList storages;
    for (const ComPtr<ISSElementInfo>& info : TCompoundDocument::Elements(storage)) {
        const QString name = TCompoundDocument::ElementName(info.get());
        const EnumSSElementType type = TCompoundDocument::ElementType(info.get());
        if (type == eetStorage) storages.push_back(name);
        if (type == eetStream && name.compare(QLatin1String("dir"), Qt::CaseInsensitive) == 0) has_dir = true;
    }
    // The path is empty at the root, so that test must precede back(); a "dir" stream directly in
    // the root starts no project.
    if (has_dir && !path->isEmpty() && path->back().compare(QLatin1String("VBA"), Qt::CaseInsensitive) == 0) {
        TVbaProjectText& project = found->emplace_back();
        project.Path = *path;
        // The project is filled before the recursion below, which may grow *found and invalidate
        // the reference.
        ReadProject(storage, &project);
    }
    for (const QString& name : storages) {
        path->push_back(name);
        // The child stays open while everything below it is walked, and is released before its
        // next sibling is opened.
        ComPtr<ISSStorage> child = open ? open(storage, *path) : TCompoundDocument::OpenStorage(storage, name);
        FindProjects(child.get(), path, open, found);
        path->pop_back();
    }
}

}  // namespace

std::vector<TVbaProjectText> ReadVbaProjects(ISSStorage* root, const TStorageOpener& open) {
    std::vector<TVbaProjectText> found;
    QStringList path;
    FindProjects(root, &path, open, &found);
    return found;
}

QString EscapeSourceText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // CR LF and a lone CR each give one line break; LF CR gives two, as only an LF after a CR
        // is skipped.
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == u'\n' || c == u'\t') {
            out += QChar(c);
        } else if (c == u'\\') {
            // Doubled so that a literal \x1B in the source stays distinct from an escaped control
            // character.
            out += QStringLiteral("\\\\");
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += QString::asprintf("\\x%02X", static_cast<unsigned>(c));
        } else {
            out += QChar(c);
        }
    }
    return out;
}
