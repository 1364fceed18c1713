/*
 * Checks the path, turns `replace` into a storage mode and leaves the creation itself to the
 * storage library on the default file system.
 */
#include "tools/cfbtool/file_version.h"

#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/file_system.h"
#include "platform/text/utf.h"

HRESULT CreateCompoundFileOfVersion(const std::string& file, bool replace, int version, ComPtr<IStorage>* root,
                                    std::string* why) {
    std::u16string checked;
    // The converted text is thrown away: the conversion only tests the path, and the UTF-8
    // original is passed on.
    if (file.empty() || !Utf8ToUtf16(file, InvalidUtf::kReject, &checked)) return STG_E_INVALIDNAME;
    const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | (replace ? STGM_CREATE : 0);
    return storage::CreateCompoundFile(storage::DefaultFileSystem(), file, mode, version, root->Out(), why);
}
