/*
 * Creates a randomly named, exclusively locked file in TMPDIR or /tmp, drawing another name while
 * the last one is taken.
 */
#include "platform/storage/internal/temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/storage/internal/io_error.h"

namespace storage {

HRESULT CreateTemporaryFile(FileSystem& fs, std::unique_ptr<File>* file, std::string* path) {
    const char* folder = std::getenv("TMPDIR");
    std::string base = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
    if (base.back() != '/') base += '/';
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char kDigits[] = "0123456789abcdef";
    // Starting as EEXIST lets the loop run; any other error ends it, and 100 collisions return
    // EEXIST.
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        std::string name = base + "~stg";
        std::uint64_t bits = random();
        // Uses the low 48 of the 64 bits, four per digit.
        for (int i = 0; i < 12; ++i, bits >>= 4) name += kDigits[bits & 0xF];
        name += ".tmp";
        err = fs.Open(name, OpenMode::kCreateNew, LockMode::kExclusive, file);
        if (err == 0) *path = name;
    }
    return HresultFromErrno(err, IoOperation::kOpen);
}

}  // namespace storage
