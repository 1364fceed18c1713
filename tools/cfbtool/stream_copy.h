// Moving bytes between compound-file streams and C streams in large chunks.
#pragma once

#include <cstdio>

#include "platform/storage/storage.h"

// What stopped a copy: a failed stream call (hr) or a failed C stream
// (error holds errno, or EIO when the C library gave none).
struct CopyOutcome {
    HRESULT hr = S_OK;
    int error = 0;
    bool ok() const { return SUCCEEDED(hr) && error == 0; }
};

// Copies the stream from its current position to its end into `out`.
CopyOutcome CopyStreamToFile(IStream* stream, std::FILE* out);

// Copies everything `in` delivers into the stream at its current position.
// A stream that takes fewer bytes than given fails with STG_E_MEDIUMFULL.
CopyOutcome CopyFileToStream(std::FILE* in, IStream* stream);
