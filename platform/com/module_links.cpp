/*
 * Decides from the files alone whether a module would bring in a second platform library.
 * ReadDynamic checks the ELF headers, finds the string table and collects the SONAME, the needed
 * names and the search path. Own runs the same reader once on the library that contains this code
 * and keeps the result. LinksOtherPlatform then compares names first and, when they agree, walks
 * the search path and compares files by device and inode.
 */
#include "platform/com/internal/module_links.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char kPlatformPrefix[] = "libtarvix-platform.so";

// The parts of a module's dynamic section that say what it loads.
struct DynamicInfo {
    std::string soname;
    std::vector<std::string> needed;
    std::string search_path;  // DT_RUNPATH, else DT_RPATH
};

// pread may return fewer bytes than asked, so this loops until all are there; end of file and an
// error both give false.
bool ReadAt(int fd, off_t offset, void* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, static_cast<char*>(out) + done, size - done, offset + static_cast<off_t>(done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Reads a 64-bit little-endian ELF file's dynamic section; false for
// anything else or a file that does not hold together.
bool ReadDynamic(const std::string& path, DynamicInfo* info) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test below
    // then turns such a path away.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
    Elf64_Ehdr header{};
    // The table is read straight into an Elf64_Phdr array, so the entry size must match; the limit
    // on e_phnum bounds that allocation.
    if (!ReadAt(fd, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 4096)
        return false;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!ReadAt(fd, static_cast<off_t>(header.e_phoff), segments.data(), segments.size() * sizeof(Elf64_Phdr)))
        return false;
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
    if (dynamic == nullptr) return false;
    const auto file_size = static_cast<std::uint64_t>(file.st_size);
    // The offset is tested first so that the subtraction cannot wrap. This also keeps the
    // allocation below within the file's size.
    if (dynamic->p_offset > file_size || dynamic->p_filesz > file_size - dynamic->p_offset) return false;
    std::vector<Elf64_Dyn> entries(dynamic->p_filesz / sizeof(Elf64_Dyn));
    if (!ReadAt(fd, static_cast<off_t>(dynamic->p_offset), entries.data(), entries.size() * sizeof(Elf64_Dyn)))
        return false;
    // Names are offsets into the string table, which may be declared after them, so a first pass
    // finds the table and a later one reads the names.
    std::uint64_t string_address = 0;
    std::uint64_t string_size = 0;
    for (const Elf64_Dyn& entry : entries) {
        if (entry.d_tag == DT_STRTAB) string_address = entry.d_un.d_ptr;
        if (entry.d_tag == DT_STRSZ) string_size = entry.d_un.d_val;
    }
    // The string table's address, as a file offset through its segment.
    std::uint64_t string_offset = 0;
    bool mapped = false;
    for (const Elf64_Phdr& segment : segments) {
        // DT_STRTAB holds a virtual address. With p_vaddr 0x1000 and p_offset 0x400, address
        // 0x1200 is at file offset 0x600. p_filesz is the bound because bytes past it exist only
        // in memory.
        if (segment.p_type == PT_LOAD && string_address >= segment.p_vaddr &&
            string_address - segment.p_vaddr < segment.p_filesz) {
            string_offset = segment.p_offset + (string_address - segment.p_vaddr);
            mapped = true;
        }
    }
    if (!mapped || string_size == 0 || string_offset > file_size || string_size > file_size - string_offset) return false;
    std::string strings(string_size, '\0');
    if (!ReadAt(fd, static_cast<off_t>(string_offset), strings.data(), strings.size())) return false;
    // An offset outside the table gives an empty string. An entry without a NUL ends at the one
    // std::string keeps after its last character.
    const auto text_at = [&](std::uint64_t at) {
        return at < strings.size() ? std::string(strings.c_str() + at) : std::string();
    };
    // Held apart so that DT_RUNPATH wins whichever tag comes first.
    std::string rpath;
    for (const Elf64_Dyn& entry : entries) {
        if (entry.d_tag == DT_NEEDED) info->needed.push_back(text_at(entry.d_un.d_val));
        if (entry.d_tag == DT_SONAME) info->soname = text_at(entry.d_un.d_val);
        if (entry.d_tag == DT_RUNPATH) info->search_path = text_at(entry.d_un.d_val);
        if (entry.d_tag == DT_RPATH) rpath = text_at(entry.d_un.d_val);
    }
    if (info->search_path.empty()) info->search_path = rpath;
    return true;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The process's platform library: its path and SONAME.
struct OwnPlatform {
    std::string path;
    std::string soname;
    dev_t device = 0;
    ino_t inode = 0;
};

// The address of a function in this file leads dladdr to the object that holds it. When a step
// fails, the fields it would fill stay empty or 0.
const OwnPlatform& Own() {
    static const OwnPlatform own = [] {
        OwnPlatform found;
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&LinksOtherPlatform), &info) != 0 && info.dli_fname != nullptr)
            found.path = RealPath(info.dli_fname);
        DynamicInfo dynamic;
        if (!found.path.empty() && ReadDynamic(found.path, &dynamic)) found.soname = dynamic.soname;
        struct stat file {};
        if (!found.path.empty() && stat(found.path.c_str(), &file) == 0) {
            found.device = file.st_dev;
            found.inode = file.st_ino;
        }
        return found;
    }();
    return own;
}

std::string ExpandOrigin(std::string folder, const std::string& origin) {
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
        // The search resumes after the inserted text, so an origin that itself contains the token
        // cannot make this loop endless.
        for (std::size_t at = folder.find(token); at != std::string::npos; at = folder.find(token, at + origin.size()))
            folder.replace(at, std::strlen(token), origin);
    }
    return folder;
}

}  // namespace

bool LinksOtherPlatform(const std::string& path, std::string* other) {
    const OwnPlatform& own = Own();
    if (own.soname.empty()) return false;  // this process's platform is not a shared library we can name
    DynamicInfo module;
    if (!ReadDynamic(path, &module)) return false;
    const std::string real = RealPath(path);
    // $ORIGIN stands for the folder of the resolved file: /opt/app/mod.so gives /opt/app, so
    // $ORIGIN/../lib becomes /opt/app/../lib.
    const std::string origin = real.substr(0, real.rfind('/'));
    for (const std::string& needed : module.needed) {
        if (needed.compare(0, sizeof kPlatformPrefix - 1, kPlatformPrefix) != 0) continue;
        if (needed != own.soname) {
            *other = needed;
            return true;
        }
        std::size_t start = 0;
        // For "a:b" the pieces start at 0 and 2, then start is 4 and exceeds the size of 3. An
        // empty path gives one empty piece, which is skipped.
        while (start <= module.search_path.size()) {
            std::size_t end = module.search_path.find(':', start);
            if (end == std::string::npos) end = module.search_path.size();
            const std::string folder = ExpandOrigin(module.search_path.substr(start, end - start), origin);
            start = end + 1;
            if (folder.empty()) continue;
            struct stat file {};
            if (stat((folder + "/" + needed).c_str(), &file) != 0) continue;
            // The first folder that has the file decides; later ones are not looked at.
            if (file.st_dev == own.device && file.st_ino == own.inode) return false;
            *other = RealPath(folder + "/" + needed);
            return true;
        }
    }
    return false;
}
