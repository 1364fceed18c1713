#include "platform/registry/hive_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/hresult.h"
#include "platform/registry/hive_text.h"

namespace {

constexpr const char* kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

std::string ErrnoText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

LONG CodeForErrno(int error) { return error == ENOSPC || error == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED; }

FILETIME FileTimeOf(const struct timespec& time) {
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(time.tv_sec) + 11644473600ull) * 10000000ull + static_cast<ULONGLONG>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

long long Nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000ll + time.tv_nsec;
}

// Creates `folder` and its missing parents.
bool MakeFolders(const std::string& folder, int* error) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Holds an exclusive advisory lock on a file for its lifetime.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    bool Acquire(const std::string& path, int* error) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            *error = errno;
            return false;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                *error = errno;
                return false;
            }
        }
        return true;
    }

private:
    int fd_ = -1;
};

}  // namespace

HiveStore::OwnedFd& HiveStore::OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HiveStore::OwnedFd::~OwnedFd() {
    if (fd_ >= 0) close(fd_);
}

bool HiveStore::SelectFolder(std::string* error_text) {
    std::string folder;
    const char* explicit_folder = std::getenv("TARVIX_REGISTRY_DIR");
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (explicit_folder != nullptr && *explicit_folder != '\0') {
        folder = explicit_folder;
    } else if (config_home != nullptr && config_home[0] == '/') {
        folder = std::string(config_home) + "/tarvix/registry";
    } else {
        const char* home = std::getenv("HOME");
        std::string home_folder = home != nullptr ? home : "";
        if (home_folder.empty()) {
            struct passwd entry;
            struct passwd* found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr)
                home_folder = found->pw_dir;
        }
        if (home_folder.empty()) {
            *error_text = "no folder for the registry: neither TARVIX_REGISTRY_DIR, XDG_CONFIG_HOME nor HOME is set";
            return false;
        }
        folder = home_folder + "/.config/tarvix/registry";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != folder_) {
        DropCache();
        folder_ = std::move(folder);
    }
    return true;
}

void HiveStore::DropCache() {
    for (auto& hive : cache_) hive = CachedHive{};
    ++generation_;
}

LONG HiveStore::Load(const std::string& path, CachedHive* loaded, std::string* error_text) {
    *loaded = CachedHive{};
    loaded->tree = std::make_unique<HiveKey>(std::u16string());
    OwnedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return ERROR_SUCCESS;
        *error_text = ErrnoText("cannot open", path, errno);
        return ERROR_ACCESS_DENIED;
    }
    struct stat info;
    if (fstat(file.get(), &info) != 0) {
        *error_text = ErrnoText("cannot read", path, errno);
        return ERROR_ACCESS_DENIED;
    }
    if (!S_ISREG(info.st_mode)) {
        *error_text = path + ": not a regular file";
        return ERROR_BADKEY;
    }
    if (info.st_size > kMaxHiveFileSize) {
        *error_text = path + ": file too large for a registry hive (" + std::to_string(info.st_size) + " bytes)";
        return ERROR_BADKEY;
    }
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = pread(file.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error_text = ErrnoText("cannot read", path, errno);
            return ERROR_ACCESS_DENIED;
        }
        if (got == 0) break;  // shortened meanwhile: parse what is there
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    HiveParseError parse_error;
    if (!ParseHive(text, loaded->tree.get(), &parse_error)) {
        *error_text = path + " line " + std::to_string(parse_error.line) + ": " + parse_error.message;
        loaded->tree.reset();
        return ERROR_BADKEY;
    }
    loaded->present = true;
    loaded->identity = FileIdentity{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                                    Nanoseconds(info.st_ctim)};
    loaded->modified = FileTimeOf(info.st_mtim);
    loaded->file = std::move(file);
    return ERROR_SUCCESS;
}

void HiveStore::Replace(unsigned hive, CachedHive loaded) {
    cache_[hive] = std::move(loaded);
    ++generation_;
}

LONG HiveStore::Read(unsigned hive, const HiveKey** tree, FILETIME* modified, std::string* error_text) {
    if (!SelectFolder(error_text)) return ERROR_ACCESS_DENIED;
    const std::string path = folder_ + "/" + kHiveNames[hive] + ".reg";
    CachedHive& cached = cache_[hive];
    struct stat info;
    bool current = false;
    if (cached.tree != nullptr) {
        if (stat(path.c_str(), &info) == 0) {
            current = cached.present && cached.identity == FileIdentity{info.st_dev, info.st_ino, info.st_size,
                                                                        Nanoseconds(info.st_mtim),
                                                                        Nanoseconds(info.st_ctim)};
        } else {
            current = errno == ENOENT && !cached.present;
        }
    }
    if (!current) {
        CachedHive loaded;
        const LONG rc = Load(path, &loaded, error_text);
        if (rc != ERROR_SUCCESS) return rc;
        Replace(hive, std::move(loaded));
    }
    *tree = cache_[hive].tree.get();
    if (modified != nullptr) *modified = cache_[hive].modified;
    return ERROR_SUCCESS;
}

LONG HiveStore::Update(unsigned hive, const std::function<LONG(HiveKey&, bool*)>& change, std::string* error_text) {
    if (!SelectFolder(error_text)) return ERROR_ACCESS_DENIED;
    int error = 0;
    if (!MakeFolders(folder_, &error)) {
        *error_text = ErrnoText("cannot create the registry folder", folder_, error);
        return CodeForErrno(error);
    }
    FolderLock lock;
    const std::string lock_path = folder_ + "/registry.lock";
    if (!lock.Acquire(lock_path, &error)) {
        *error_text = ErrnoText("cannot lock", lock_path, error);
        return CodeForErrno(error);
    }
    const std::string path = folder_ + "/" + kHiveNames[hive] + ".reg";
    CachedHive fresh;
    LONG rc = Load(path, &fresh, error_text);
    if (rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    rc = change(*fresh.tree, &changed);
    if (rc != ERROR_SUCCESS) return rc;  // the cached tree was not touched
    if (!changed) {
        Replace(hive, std::move(fresh));
        return ERROR_SUCCESS;
    }

    const std::string text = WriteHive(*fresh.tree, kHiveNames[hive]);
    if (static_cast<off_t>(text.size()) > kMaxHiveFileSize) {  // it could not be read back
        *error_text = path + ": the change would make the hive file larger than " +
                      std::to_string(kMaxHiveFileSize >> 20) + " MiB";
        return ERROR_DISK_FULL;
    }
    const std::string temp_path = path + ".tmp";
    OwnedFd temp(open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (temp.get() < 0) {
        error = errno;
        *error_text = ErrnoText("cannot create", temp_path, error);
        return CodeForErrno(error);
    }
    const auto fail = [&](const char* what, const std::string& file) {
        error = errno;
        unlink(temp_path.c_str());
        *error_text = ErrnoText(what, file, error);
        return CodeForErrno(error);
    };
    if (!WriteAll(temp.get(), text) || fsync(temp.get()) != 0) return fail("cannot write", temp_path);
    if (rename(temp_path.c_str(), path.c_str()) != 0) return fail("cannot replace", path);
    const int folder_fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }

    struct stat info;
    if (fstat(temp.get(), &info) == 0) {
        fresh.present = true;
        fresh.identity = FileIdentity{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                                      Nanoseconds(info.st_ctim)};
        fresh.modified = FileTimeOf(info.st_mtim);
        fresh.file = std::move(temp);
        Replace(hive, std::move(fresh));
    } else {
        cache_[hive] = CachedHive{};
    }
    return ERROR_SUCCESS;
}
