#include "tools/cfbtool/stream_copy.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

constexpr ULONG kChunk = 1 << 20;

// One buffer for the whole run: the tool copies one stream at a time.
char* ChunkBuffer() {
    static const std::unique_ptr<char[]> buffer(new char[kChunk]);
    return buffer.get();
}

int ErrorOr(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace

CopyOutcome CopyStreamToFile(IStream* stream, std::FILE* out) {
    CopyOutcome outcome;
    char* buffer = ChunkBuffer();
    for (;;) {
        ULONG read = 0;
        outcome.hr = stream->Read(buffer, kChunk, &read);
        if (FAILED(outcome.hr) || read == 0) return outcome;
        errno = 0;
        if (std::fwrite(buffer, 1, read, out) != read) {
            outcome.error = ErrorOr(EIO);
            return outcome;
        }
    }
}

CopyOutcome CopyFileToStream(int in, IStream* stream) {
    CopyOutcome outcome;
    char* buffer = ChunkBuffer();
    for (;;) {
        const ssize_t got = ::read(in, buffer, kChunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            outcome.error = ErrorOr(EIO);
            return outcome;
        }
        if (got == 0) return outcome;
        ULONG written = 0;
        outcome.hr = stream->Write(buffer, static_cast<ULONG>(got), &written);
        if (SUCCEEDED(outcome.hr) && written != static_cast<ULONG>(got)) outcome.hr = STG_E_MEDIUMFULL;
        if (FAILED(outcome.hr)) return outcome;
    }
}
