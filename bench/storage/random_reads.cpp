// Reads COUNT random 16-byte slices of one stream and prints a checksum of
// the bytes read, either through the compound-file engine or, with --plain,
// with pread on an ordinary file holding the same bytes. Both modes draw the
// same offsets, so their checksums must agree.
//
//   cfb_random_reads FILE STREAM COUNT SEED
//   cfb_random_reads --plain FILE COUNT SEED
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>

#include "platform/storage/storage.h"

namespace {

constexpr unsigned kSliceBytes = 16;

// Each byte becomes one UTF-16 unit. The cast to unsigned char prevents sign extension: byte 0xE9
// becomes 0x00E9, not 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

// Folds each byte in by XOR and a multiplication that wraps at 64 bits. The running sum feeds the
// next step, so the result depends on the order of the slices as well as on their bytes.
std::uint64_t Mix(std::uint64_t sum, const unsigned char* bytes, unsigned count) {
    for (unsigned i = 0; i < count; ++i) sum = (sum ^ bytes[i]) * 1099511628211ull;
    return sum;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: cfb_random_reads FILE STREAM COUNT SEED\n"
                 "       cfb_random_reads --plain FILE COUNT SEED\n");
    return 2;
}

int RunPlain(const char* path, unsigned long count, unsigned long seed) {
    const int fd = open(path, O_RDONLY);
    struct stat st {};
    // A file shorter than one slice is refused here, because the unsigned subtraction below would
    // wrap to a huge upper bound.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kSliceBytes)) {
        std::fprintf(stderr, "cfb_random_reads: %s: cannot read\n", path);
        return 1;
    }
    std::mt19937_64 rng(seed);
    // Both bounds are inclusive: a file of 100 bytes gives offsets 0 to 84, and the last slice
    // covers bytes 84 to 99. Generator, distribution and bounds must match those in RunEngine, or
    // the same seed would draw other offsets.
    std::uniform_int_distribution<std::uint64_t> offsets(0, static_cast<std::uint64_t>(st.st_size) - kSliceBytes);
    // RunEngine must start from the same value for the checksums to agree.
    std::uint64_t sum = 1469598103934665603ull;
    unsigned char slice[kSliceBytes];
    for (unsigned long i = 0; i < count; ++i) {
        // pread takes its offset as an argument, so no seek is needed. A short read counts as a
        // failure and no checksum is printed.
        if (pread(fd, slice, kSliceBytes, static_cast<off_t>(offsets(rng))) != kSliceBytes) return 1;
        sum = Mix(sum, slice, kSliceBytes);
    }
    close(fd);
    std::printf("%016llx\n", static_cast<unsigned long long>(sum));
    return 0;
}

int RunEngine(const char* path, const char* stream_name, unsigned long count, unsigned long seed) {
    const std::u16string file = Widen(path);
    const std::u16string name = Widen(stream_name);
    IStorage* root = nullptr;
    IStream* stream = nullptr;
    HRESULT hr = StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root);
    // Each step runs only if the one before succeeded, so hr keeps the first failure and the
    // pointers not reached stay null for the cleanup below.
    if (SUCCEEDED(hr)) hr = root->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr) || stat.cbSize.QuadPart < kSliceBytes) {
        std::fprintf(stderr, "cfb_random_reads: %s: cannot read stream %s (0x%08X)\n", path, stream_name,
                     static_cast<unsigned>(hr));
        if (stream != nullptr) stream->Release();
        if (root != nullptr) root->Release();
        return 1;
    }
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint64_t> offsets(0, stat.cbSize.QuadPart - kSliceBytes);
    std::uint64_t sum = 1469598103934665603ull;
    unsigned char slice[kSliceBytes];
    int status = 0;
    for (unsigned long i = 0; i < count; ++i) {
        LARGE_INTEGER move{};
        move.QuadPart = static_cast<LONGLONG>(offsets(rng));
        ULONG read = 0;
        // Read can succeed with fewer bytes than asked for, so the count is checked apart from the
        // result code.
        if (FAILED(stream->Seek(move, STREAM_SEEK_SET, nullptr)) || FAILED(stream->Read(slice, kSliceBytes, &read)) ||
            read != kSliceBytes) {
            // Leaves the loop instead of returning, so that the stream and the root are still
            // released.
            status = 1;
            break;
        }
        sum = Mix(sum, slice, kSliceBytes);
    }
    stream->Release();
    root->Release();
    if (status == 0) std::printf("%016llx\n", static_cast<unsigned long long>(sum));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Both forms have four arguments, so only the first one tells them apart. An engine FILE whose
    // name starts with a dash gets the usage text; writing it as ./-name avoids that.
    if (argc == 5 && std::strcmp(argv[1], "--plain") == 0)
        return RunPlain(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
    if (argc == 5 && argv[1][0] != '-')
        return RunEngine(argv[1], argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
    return Usage();
}
