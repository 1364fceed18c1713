// The real file system: POSIX calls, with open file description locks
// (F_OFD_SETLK) so that another opener in this or any other process is
// refused while a file stays open.
#pragma once

#include "platform/storage/os/file_system.h"

namespace storage {

class PosixFileSystem : public FileSystem {
public:
    int Open(const std::string& path, OpenMode mode, LockMode lock, std::unique_ptr<File>* file) override;
    int Exists(const std::string& path) override;
    int Remove(const std::string& path) override;
    int SetTimes(const std::string& path, const std::uint64_t* atime, const std::uint64_t* mtime) override;
    int GetTimes(const std::string& path, std::uint64_t* atime, std::uint64_t* mtime) override;
    std::string FullPath(const std::string& path) override;
};

}  // namespace storage
