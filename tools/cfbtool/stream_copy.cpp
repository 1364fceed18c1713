#include "tools/cfbtool/stream_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr ULONG kChunk = 1 << 20;

// One buffer for the whole run: the tool copies one stream at a time. It
// starts on a page boundary: the kernel copies between page-aligned user
// memory and the page cache about twice as fast as from an address inside
// a page, which an ordinary allocation (16 bytes into its block) gives.
char* ChunkBuffer() {
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    static const std::unique_ptr<char, Free> buffer([] {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* memory = std::aligned_alloc(page > 0 ? static_cast<std::size_t>(page) : 4096, kChunk);
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<char*>(memory);
    }());
    return buffer.get();
}

// Pieces from this size on skip the C stream's buffer, which would copy them
// into itself first; smaller ones are gathered there into large writes.
constexpr ULONG kDirectWrite = 64 * 1024;

int ErrorOr(int fallback) { return errno != 0 ? errno : fallback; }

// Writes all `size` bytes to `fd`; 0, or errno.
int WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return ErrorOr(EIO);
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return 0;
}

}  // namespace

CopyOutcome CopyStreamToFile(IStream* stream, std::FILE* out) {
    CopyOutcome outcome;
    char* buffer = ChunkBuffer();
    for (;;) {
        ULONG read = 0;
        outcome.hr = stream->Read(buffer, kChunk, &read);
        if (FAILED(outcome.hr) || read == 0) return outcome;
        errno = 0;
        if (read >= kDirectWrite) {
            // What the C stream holds goes first, so the bytes stay in order.
            if (std::fflush(out) != 0) {
                outcome.error = ErrorOr(EIO);
                return outcome;
            }
            outcome.error = WriteAll(fileno(out), buffer, read);
            if (outcome.error != 0) return outcome;
        } else if (std::fwrite(buffer, 1, read, out) != read) {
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
