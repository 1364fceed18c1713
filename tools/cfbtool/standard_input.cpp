#include "tools/cfbtool/standard_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Copies everything standard input delivers into fd.
bool CopyStandardInput(int fd, std::string* error) {
    constexpr std::size_t kChunk = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.get(), kChunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(fd, buffer.get() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                *error = std::string("a temporary copy: ") + std::strerror(errno);
                return false;
            }
            done += put;
        }
    }
}

// An open temporary file without a name, in TMPDIR or /tmp; -1 on failure.
int UnnamedTemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    // A file system without O_TMPFILE: a named file, unlinked at once.
    std::string name = std::string(folder) + "/cfbtool.XXXXXX";
    const int named = ::mkstemp(name.data());
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

}  // namespace

bool StandardInputPath(std::string* path, std::string* error) {
    static std::string known;
    if (!known.empty()) {
        *path = known;
        return true;
    }
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        known = "/proc/self/fd/" + std::to_string(STDIN_FILENO);
    } else {
        // Kept open for the rest of the run: the path names it.
        const int fd = UnnamedTemporaryFile();
        if (fd < 0) {
            *error = std::string("a temporary copy: ") + std::strerror(errno);
            return false;
        }
        if (!CopyStandardInput(fd, error)) {
            ::close(fd);
            return false;
        }
        known = "/proc/self/fd/" + std::to_string(fd);
    }
    *path = known;
    return true;
}
