// The engine's one door to the operating system: every file access of the
// compound-file engine (open, read, write, sync, size, truncate, lock,
// remove, times) goes through a FileSystem and the Files it opens.
//
// Errors are errno values (0 = success). The engine maps them to storage
// codes in one place (io_error.h). Implementations: PosixFileSystem (the
// real one), MemoryFileSystem (files as byte vectors, for tests) and
// FaultyFileSystem (wraps another and fails chosen calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace storage {

// One destination of a vectored read: n bytes into buffer.
struct ReadTarget {
    void* buffer;
    std::size_t n;
};

// An open file. Not copyable; closing (and releasing its lock) happens on
// destruction.
class File {
public:
    virtual ~File() = default;

    // Reads up to n bytes at offset into buffer; *done receives the count
    // read, which is less than n only at the end of the file.
    virtual int ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* done) = 0;
    // Reads the consecutive bytes at offset into the targets, one after
    // another, with as few calls as the system allows (one preadv for up to
    // its limit of targets); *done receives the count read, which is less
    // than the targets' total only at the end of the file. On failure
    // *done says how much arrived. This default reads each target with
    // ReadAt.
    virtual int ReadInto(std::uint64_t offset, std::span<const ReadTarget> targets, std::size_t* done) {
        *done = 0;
        for (const ReadTarget& target : targets) {
            std::size_t got = 0;
            const int err = ReadAt(offset + *done, target.buffer, target.n, &got);
            *done += got;
            if (err != 0 || got < target.n) return err;
        }
        return 0;
    }
    // Writes all n bytes at offset, growing the file as needed. On failure
    // some prefix of the bytes may have been written.
    virtual int WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) = 0;
    // Makes every completed write durable.
    virtual int Sync() = 0;
    virtual int Size(std::uint64_t* size) = 0;
    virtual int Truncate(std::uint64_t size) = 0;
};

enum class OpenMode {
    kRead,            // existing file, read only
    kReadWrite,       // existing file
    kCreateNew,       // new file; EEXIST when the name exists
    kCreateTruncate,  // new or existing file, emptied once the lock is held
};

// How the opener locks the file for as long as it stays open: kShared lets
// other shared openers in, kExclusive lets nobody in, kNone takes no lock
// and ignores others' (for a quick look at a file). A conflict fails the
// open with EWOULDBLOCK and changes nothing (a kCreateTruncate file is not
// emptied).
enum class LockMode { kNone, kShared, kExclusive };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // On success *file owns the open, locked file. Only regular files open:
    // EISDIR for a folder, ENODEV for anything else (a device, a FIFO, a
    // socket). A kRead open asks for no write access of any kind (a shared
    // lock is a read lock), so it works on a file the process may only
    // read and on a read-only file system; where the process may, it also
    // leaves the file's access time alone.
    virtual int Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) = 0;
    // 0 when the path names a file; ENOENT, ENOTDIR ... otherwise.
    virtual int Exists(const std::string& path) = 0;
    virtual int Remove(const std::string& path) = 0;
    // Sets access and modification times in 100 ns ticks since 1601; a
    // null pointer leaves that time alone.
    virtual int SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) = 0;
    // The modification and access times of the file (100 ns ticks since 1601).
    virtual int GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) = 0;
    // The absolute form of path, made from the current directory.
    virtual std::string FullPath(const std::string& path) = 0;
};

// The process's real file system.
FileSystem& DefaultFileSystem();

}  // namespace storage
