#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/standard_input.h"

int OpenTree(const std::string& file, Access access, std::unique_ptr<StorageTree>* tree) {
    if (file == kStandardInputName && access != Access::kRead)
        return ReportFailure(file, "standard input can only be read");
    storage::FileSystem* fs = nullptr;
    std::string path;
    std::string error;
    if (!InputFile(file, &fs, &path, &error)) return ReportFailure(InputName(file), error);
    ComPtr<IStorage> root;
    const HRESULT hr = OpenCompoundFile(*fs, path, access, &root);
    if (FAILED(hr)) return ReportFailure(file, hr);
    *tree = std::make_unique<StorageTree>(std::move(root), access);
    return kExitSuccess;
}

int FinishChange(const std::string& file, StorageTree& tree) {
    const HRESULT hr = tree.Finish();
    return FAILED(hr) ? ReportFailure(file, hr) : kExitSuccess;
}

int ParsePathArgument(const CommandSyntax& syntax, const std::string& text, ElementPath* path) {
    std::string error;
    if (!ParsePath(text, path, &error)) return ReportUsage(syntax, text + ": " + error);
    return kExitSuccess;
}

int ParseElementArgument(const CommandSyntax& syntax, const std::string& text, ElementPath* path) {
    const int status = ParsePathArgument(syntax, text, path);
    if (status == kExitSuccess && path->empty()) return ReportUsage(syntax, text + ": the root storage is not allowed here");
    return status;
}

std::string Subject(const std::string& file, const ElementPath& path) { return file + ": " + FormatPath(path); }
