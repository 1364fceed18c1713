// Moving bytes between compound-file streams and files in large chunks.
#pragma once

#include <cstdio>

#include "platform/storage/storage.h"

// What stopped a copy: a failed stream call (hr) or a failed C stream or
// file read (error holds errno, or EIO when the C library gave none).
struct CopyOutcome {
    HRESULT hr = S_OK;
    int error = 0;
    bool ok() const { return SUCCEEDED(hr) && error == 0; }
};

// Copies the stream from its current position to its end into `out`. Large
// pieces are written straight to out's file descriptor, after flushing what
// `out` holds, so the bytes keep their order whatever else went to `out`.
CopyOutcome CopyStreamToFile(IStream* stream, std::FILE* out);

// Copies everything the file descriptor `in` delivers, until its end, into
// the stream at its current position (read straight from the descriptor,
// without a C stream's buffering). A stream that takes fewer bytes than
// given fails with STG_E_MEDIUMFULL.
CopyOutcome CopyFileToStream(int in, IStream* stream);
