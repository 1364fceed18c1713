/*
 * Turns an errno value into a storage HRESULT: errors with one clear meaning map the same way for
 * each operation, and the rest take a code from what was being attempted.
 */
#include "platform/storage/internal/io_error.h"

#include <cerrno>

namespace storage {

HRESULT HresultFromErrno(int error, IoOperation operation) {
    switch (error) {
    case 0: return S_OK;
    case ENOENT: return STG_E_FILENOTFOUND;
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EWOULDBLOCK: return STG_E_SHAREVIOLATION;
    case EACCES:
    case EPERM:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EROFS: return STG_E_DISKISWRITEPROTECTED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ENAMETOOLONG: return STG_E_PATHNOTFOUND;
    default: break;
    }
    // Reached only by errors the table above leaves out: EIO becomes STG_E_READFAULT in a read but
    // STG_E_WRITEFAULT in a write.
    switch (operation) {
    case IoOperation::kOpen: return STG_E_ACCESSDENIED;
    case IoOperation::kRead: return STG_E_READFAULT;
    case IoOperation::kWrite: return STG_E_WRITEFAULT;
    }
    return STG_E_UNKNOWN;
}

}  // namespace storage
