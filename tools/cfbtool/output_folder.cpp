/*
 * Wraps one directory descriptor and makes or opens entries by name relative to it. A caller opens
 * the top folder, then goes down by filling a child object from its parent; each object has its
 * own descriptor, so a parent may be closed before its child. Opening a folder replaces what the
 * target object held only once it has succeeded.
 */
#include "tools/cfbtool/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

OutputFolder::OutputFolder(OutputFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) ::close(fd_);
}

int OutputFolder::OpenTop(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    *this = OutputFolder();
    fd_ = fd;
    return 0;
}

int OutputFolder::MakeFolder(const std::string& name, OutputFolder* child) const {
    if (::mkdirat(fd_, name.c_str(), 0777) != 0) return errno;
    // mkdirat returns no descriptor, so the folder is opened in a second step. If that step fails,
    // the new folder stays behind.
    return EnterFolder(name, child);
}

int OutputFolder::EnterFolder(const std::string& name, OutputFolder* child) const {
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    *child = OutputFolder();
    child->fd_ = fd;
    return 0;
}

int OutputFolder::CreateFile(const std::string& name, int* fd) const {
    *fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return *fd < 0 ? errno : 0;
}
