// Maps errno values from the file system to storage codes.
#pragma once

#include "platform/base/hresult.h"

namespace storage {

enum class IoOperation { kOpen, kRead, kWrite };

// ENOENT -> STG_E_FILENOTFOUND (or STG_E_PATHNOTFOUND for a missing folder),
// EWOULDBLOCK -> STG_E_SHAREVIOLATION, EACCES/EPERM -> STG_E_ACCESSDENIED,
// EROFS -> STG_E_DISKISWRITEPROTECTED, ENOSPC/EDQUOT/EFBIG -> STG_E_MEDIUMFULL,
// EMFILE/ENFILE -> STG_E_TOOMANYOPENFILES, EEXIST -> STG_E_FILEALREADYEXISTS,
// ENOMEM -> STG_E_INSUFFICIENTMEMORY; anything else is STG_E_READFAULT or
// STG_E_WRITEFAULT by operation (STG_E_ACCESSDENIED when opening).
HRESULT HresultFromErrno(int error, IoOperation operation);

}  // namespace storage
