#include "platform/storage/os/posix_file_system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace storage {
namespace {

// Ticks of 100 ns between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

// A write or truncate past the process's file-size limit raises SIGXFSZ,
// whose default action ends the process. For a call that reaches past the
// limit (`end`: the offset one past what it writes, or the new length),
// unless the program handles or ignores the signal itself, the signal is
// blocked around the call, which then fails with EFBIG instead (a full
// medium), and the signal the call left pending is taken. A call within the
// limit, or with no limit (the usual case), costs one query of the limit.
class FileSizeSignalHeld {
public:
    explicit FileSizeSignalHeld(std::uint64_t end) {
        struct rlimit limit {};
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
            (limit.rlim_cur == RLIM_INFINITY || end <= static_cast<std::uint64_t>(limit.rlim_cur)))
            return;
        struct sigaction current {};
        active_ = sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
                  current.sa_handler == SIG_DFL;
        if (!active_) return;
        sigemptyset(&set_);
        sigaddset(&set_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGXFSZ) == 1;
    }
    ~FileSizeSignalHeld() {
        if (!active_) return;
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGXFSZ) == 1) {
            const timespec now{};
            sigtimedwait(&set_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

private:
    sigset_t set_;
    sigset_t previous_;
    bool active_ = false;
    bool was_pending_ = false;
};

class PosixFile : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) override {
        auto* out = static_cast<char*>(buffer);
        std::size_t total = 0;
        while (total < n) {
            ssize_t got = ::pread(fd_, out + total, n - total, static_cast<off_t>(offset + total));
            if (got < 0) {
                if (errno == EINTR) continue;
                *done = total;
                return errno;
            }
            if (got == 0) break;
            total += static_cast<std::size_t>(got);
        }
        *done = total;
        return 0;
    }

    int ReadInto(std::uint64_t offset, std::span<const ReadTarget> targets, std::size_t* done) override {
        // Up to kMaxVector targets per call; a short read goes on from the
        // byte where it stopped.
        constexpr std::size_t kMaxVector = 1024;
        iovec vector[kMaxVector];
        std::size_t total = 0;
        std::size_t next = 0;     // first target not read whole
        std::size_t skipped = 0;  // bytes of targets[next] already read
        while (next < targets.size()) {
            int count = 0;
            for (std::size_t k = next; k < targets.size() && count < static_cast<int>(kMaxVector); ++k, ++count) {
                const std::size_t from = k == next ? skipped : 0;
                vector[count].iov_base = static_cast<char*>(targets[k].buffer) + from;
                vector[count].iov_len = targets[k].n - from;
            }
            ssize_t got = ::preadv(fd_, vector, count, static_cast<off_t>(offset + total));
            if (got < 0) {
                if (errno == EINTR) continue;
                *done = total;
                return errno;
            }
            if (got == 0) break;
            total += static_cast<std::size_t>(got);
            for (auto left = static_cast<std::size_t>(got); next < targets.size();) {
                const std::size_t rest = targets[next].n - skipped;
                if (left < rest) {
                    skipped += left;
                    break;
                }
                left -= rest;
                ++next;
                skipped = 0;
            }
        }
        *done = total;
        return 0;
    }

    int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
        const auto* in = static_cast<const char*>(buffer);
        std::size_t total = 0;
        const FileSizeSignalHeld held(offset + n);
        while (total < n) {
            ssize_t put = ::pwrite(fd_, in + total, n - total, static_cast<off_t>(offset + total));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (put == 0) return ENOSPC;
            total += static_cast<std::size_t>(put);
        }
        return 0;
    }

    int Sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }

    int Size(std::uint64_t* size) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return errno;
        *size = static_cast<std::uint64_t>(st.st_size);
        return 0;
    }

    int Truncate(std::uint64_t size) override {
        const FileSizeSignalHeld held(size);
        return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

timespec ToTimespec(const std::uint64_t* ticks) {
    timespec ts{};
    if (ticks == nullptr) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    if (*ticks <= kUnixEpochTicks) return ts;  // before 1970: the epoch itself
    std::uint64_t since = *ticks - kUnixEpochTicks;
    ts.tv_sec = static_cast<time_t>(since / 10000000);
    ts.tv_nsec = static_cast<long>((since % 10000000) * 100);
    return ts;
}

std::uint64_t ToTicks(const timespec& ts) {
    if (ts.tv_sec < 0) return 0;
    return kUnixEpochTicks + static_cast<std::uint64_t>(ts.tv_sec) * 10000000 +
           static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace

int PosixFileSystem::Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case OpenMode::kCreateTruncate: flags |= O_RDWR | O_CREAT; break;
    }
    // Non-blocking, so that a named pipe or a device never holds the open
    // up; anything but a regular file is refused before any read. A file
    // only read keeps its access time where the process may ask (it owns
    // the file, or may act as its owner); elsewhere the open goes on
    // without.
    flags |= O_NONBLOCK | O_NOCTTY;
    int fd = mode == OpenMode::kRead ? ::open(path.c_str(), flags | O_NOATIME) : -1;
    if (fd < 0 && (mode != OpenMode::kRead || errno == EPERM)) fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return errno == ENXIO ? ENODEV : errno;
    struct stat st;
    const int kind = ::fstat(fd, &st) != 0 ? errno
                     : S_ISREG(st.st_mode) ? 0
                     : S_ISDIR(st.st_mode) ? EISDIR
                                           : ENODEV;
    if (kind != 0) {
        ::close(fd);
        return kind;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct flock fl{};
    fl.l_type = lock == LockMode::kExclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (lock != LockMode::kNone && ::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        int err = (errno == EACCES || errno == EAGAIN) ? EWOULDBLOCK : errno;
        ::close(fd);
        return err;
    }
    if (mode == OpenMode::kCreateTruncate && ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return err;
    }
    *file = std::make_unique<PosixFile>(fd);
    return 0;
}

int PosixFileSystem::Exists(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

int PosixFileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int PosixFileSystem::SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) {
    timespec times[2] = {ToTimespec(atime), ToTimespec(mtime)};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}

int PosixFileSystem::GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    *atime = ToTicks(st.st_atim);
    *mtime = ToTicks(st.st_mtim);
    return 0;
}

std::string PosixFileSystem::FullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
    std::string full = buffer;
    if (full.empty() || full.back() != '/') full += '/';
    return full + path;
}

FileSystem& DefaultFileSystem() {
    static PosixFileSystem file_system;
    return file_system;
}

}  // namespace storage
