/*
 * Maps an input name to a descriptor number, leaves regular files to the real file system and puts
 * what other descriptors deliver into a memory file system. InputFile asks DescriptorOf first and
 * calls ReadWhole only for a descriptor that has no copy yet. The memory file system and the table
 * of copies are static, so copies last for the whole run.
 */
#include "tools/cfbtool/standard_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "platform/storage/os/memory_file_system.h"

namespace {

// The descriptor `file` names: 0 for "-", N for /dev/fd/N or /proc/self/fd/N,
// -1 for anything else.
int DescriptorOf(const std::string& file) {
    if (file == kStandardInputName) return STDIN_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        // At most nine digits pass, so fd stays at or below 999999999 and cannot overflow an int.
        if (file.compare(0, length, prefix) != 0 || file.size() == length || file.size() > length + 9) continue;
        int fd = 0;
        for (std::size_t i = length; i < file.size(); ++i) {
            if (file[i] < '0' || file[i] > '9') return -1;
            fd = fd * 10 + (file[i] - '0');
        }
        return fd;
    }
    return -1;
}

// Reads everything fd delivers, up to kMaxInputBytes.
bool ReadWhole(int fd, std::vector<std::uint8_t>* bytes, std::string* error) {
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        const std::size_t at = bytes->size();
        bytes->resize(at + kChunk);
        const ssize_t got = ::read(fd, bytes->data() + at, kChunk);
        // Drops the unused part of the chunk: 300 bytes read leave at + 300, an error or the end
        // leaves at.
        bytes->resize(at + static_cast<std::size_t>(got > 0 ? got : 0));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        // Tested after each piece, so exactly 256 MiB is accepted and one byte more fails.
        if (bytes->size() > kMaxInputBytes) {
            *error = std::string("holds more than ") + kMaxInputText + ", the most cfbtool reads from a pipe";
            return false;
        }
    }
}

}  // namespace

bool InputFile(const std::string& file, storage::FileSystem** fs, std::string* path, std::string* error) {
    static storage::MemoryFileSystem memory;
    static std::map<int, std::string> copies;  // descriptor -> path in memory
    *fs = &storage::DefaultFileSystem();
    *path = file;
    const int fd = DescriptorOf(file);
    if (fd < 0) return true;
    // The key is the descriptor, so "-" and /dev/fd/0 share one copy; a pipe cannot be read a
    // second time.
    if (auto known = copies.find(fd); known != copies.end()) {
        *fs = &memory;
        *path = known->second;
        return true;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        // "-" is no path that can be opened, so the descriptor's own path takes its place.
        if (fd == STDIN_FILENO) *path = "/proc/self/fd/0";
        return true;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWhole(fd, &bytes, error)) return false;
    const std::string copy = "/input-" + std::to_string(fd);
    memory.SetBytes(copy, std::move(bytes));
    copies[fd] = copy;
    *fs = &memory;
    *path = copy;
    return true;
}
