/*
 * Puts the reason an open failed into a few words and publishes it as COM error info. OpenRefusal
 * explains an errno from the file system, ContentRefusal an HRESULT from reading the contents.
 * Both return an empty string for a cause they do not know, and PostOpenFailure then posts no
 * record.
 */
#include "platform/storage/internal/open_failure.h"

#include <cerrno>
#include <memory>

#include "platform/automation/error_info.h"
#include "platform/base/com_ptr.h"
#include "platform/text/utf.h"

namespace storage {

std::string OpenRefusal(FileSystem& fs, const std::string& path, HRESULT hr, int err, bool writing) {
    switch (err) {
    // The errno is the same for both cases; only hr, worked out earlier by the caller, tells them
    // apart.
    case ENOENT: return hr == STG_E_PATHNOTFOUND ? "no such folder" : "no such file";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the name is too long";
    case EISDIR: return "is a folder";
    case ENODEV: return "is not a regular file";
    case EWOULDBLOCK: return "is open in another program";
    case ELOOP: return "too many levels of symbolic links";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EACCES:
    case EPERM:
    case EROFS: {
        const char* what = err == EROFS ? "is on a read-only file system" : "permission denied";
        if (!writing) return what;
        std::unique_ptr<File> probe;
        // Taking no lock keeps the probe from conflicting with other openers. The file it opens is
        // closed again when probe goes out of scope.
        if (fs.Open(path, OpenMode::kRead, LockMode::kNone, &probe) != 0) return what;
        return std::string(what) + " (it can be opened read-only)";
    }
    default: return {};
    }
}

std::string ContentRefusal(HRESULT hr, const std::string& defect) {
    switch (hr) {
    case STG_E_FILEALREADYEXISTS: return "not a compound file";
    case STG_E_INVALIDHEADER:
    case STG_E_DOCFILECORRUPT: return defect.empty() ? "a damaged compound file" : "a damaged compound file: " + defect;
    case STG_E_READFAULT: return "could not be read (input/output error)";
    case STG_E_INSUFFICIENTMEMORY: return "not enough memory to open it";
    default: return {};
    }
}

void PostOpenFailure(const std::string& name, const std::string& reason) noexcept {
    // Clearing comes first, so that an earlier call's record is not taken for this failure when
    // the reason is empty or building the new one fails.
    SetErrorInfo(0, nullptr);
    if (reason.empty()) return;
    try {
        std::u16string description;
        // Name "a.doc" with reason "is a folder" reads "a.doc: is a folder". Invalid UTF-8 in a
        // name is replaced, so it does not cost the caller the message.
        Utf8ToUtf16(name + ": " + reason, InvalidUtf::kReplace, &description);
        ComPtr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(create.Out()))) return;
        create->SetGUID(GUID_NULL);
        create->SetDescription(description.data());
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(IID_IErrorInfo, &info))) SetErrorInfo(0, info.get());
    } catch (...) {
        // No memory for the record: the HRESULT alone tells the caller.
    }
}

}  // namespace storage
