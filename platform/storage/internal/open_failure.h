// What a person reads when a compound file cannot be opened or created: a
// few words saying what happened ("not a compound file", "is a folder",
// "permission denied (it can be opened read-only)" ...). The HRESULT stays
// what callers rely on; these words go beside it, into the description of
// the error object the Stg functions post ("NAME: REASON") and into
// cfbtool's one-line messages.
#pragma once

#include <string>

#include "platform/base/hresult.h"
#include "platform/storage/open_compound_file.h"

namespace storage {

// OpenRefusal, why FileSystem::Open refused a file, is declared in
// open_compound_file.h for the engine's clients.

// Why a file that opened was not accepted as a compound file (`hr` from
// CompoundFile::Open, `defect` the description it gave). Empty for a cause
// it does not know.
std::string ContentRefusal(HRESULT hr, const std::string& defect);

// Posts, for the calling thread, an error object (GUID_NULL, no source)
// whose description is "NAME: REASON", `name` being the file name as the
// caller gave it; an empty reason clears the thread's error object
// instead, so that no earlier record is taken for this failure's.
void PostOpenFailure(const std::string& name, const std::string& reason) noexcept;

}  // namespace storage
