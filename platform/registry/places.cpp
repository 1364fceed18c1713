/*
 * Works out, from the environment and from where this library is installed, the folders that hold
 * the registry's files. LocateRegistry settles the user's folder first, because the system folders
 * may be derived from it: an override names one folder for both, a relocated user folder gets a
 * system.d below it, and only otherwise are the installation's folders used. The environment is
 * read at each call, while the installation is examined once per process and kept.
 */
#include "platform/registry/places.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// The value of a TARVIX_* variable; null when unset, empty, or the process
// is set-id (its environment is its caller's to choose).
const char* OwnVariable(const char* name) {
    const char* value = secure_getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The size test keeps a lone slash: "/a//" becomes "/a", but "/" stays "/".
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// "/usr/lib" gives "/usr", "/usr" gives "/", and a name without a slash gives ".".
std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folders of the system hive of the installation holding this library.
struct InstalledFolders {
    std::string package;
    std::string admin;
};

InstalledFolders FindInstalledFolders() {
    Dl_info info{};
    std::string library = "/usr/lib/libtarvix-platform.so";
    if (::dladdr(reinterpret_cast<const void*>(&FindInstalledFolders), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0') {
        // realpath follows symbolic links, so the folders are derived from the real library file;
        // if it fails, the path dladdr gave is used.
        char resolved[PATH_MAX];
        library = ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    }
    const std::string library_folder = Parent(library);
    // /opt/t/lib/x86_64-linux-gnu/x.so has /opt/t/lib above its folder, whose last part is lib, so
    // the prefix is /opt/t. For /usr/lib/x.so the folder above is /usr, which is the prefix
    // itself.
    const std::string above = Parent(library_folder);
    // PREFIX/lib/<triplet> or PREFIX/lib, PREFIX/lib64.
    const std::string prefix = BaseName(above) == "lib" ? Parent(above) : above;
    // An empty root keeps the paths below from starting with two slashes when the prefix is "/".
    const std::string root = prefix == "/" ? "" : prefix;
    InstalledFolders folders;
    folders.package = root + "/lib/tarvix/registry.d";
    folders.admin = prefix == "/usr" || prefix == "/" ? "/etc/tarvix/registry.d" : root + "/etc/tarvix/registry.d";
    return folders;
}

const InstalledFolders& Installed() {
    static const InstalledFolders folders = FindInstalledFolders();
    return folders;
}

}  // namespace

bool LocateRegistry(RegistryPlaces* places, std::string* error_text) {
    places->privileged = geteuid() == 0 || getauxval(AT_SECURE) != 0;
    const char* explicit_folder = OwnVariable("TARVIX_REGISTRY_DIR");
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (explicit_folder != nullptr) {
        places->user_folder = explicit_folder;
    } else if (config_home != nullptr && config_home[0] == '/') {
        places->user_folder = std::string(config_home) + "/tarvix/registry";
    } else {
        // Reached too when XDG_CONFIG_HOME is a relative path, which is ignored.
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
        places->user_folder = home_folder + "/.config/tarvix/registry";
    }
    places->user_folder = WithoutTrailingSlashes(places->user_folder);
    if (const char* system = OwnVariable("TARVIX_SYSTEM_REGISTRY_DIR")) {
        places->package_folder = places->admin_folder = WithoutTrailingSlashes(system);
    } else if (explicit_folder != nullptr) {
        places->package_folder = places->admin_folder = places->user_folder + "/system.d";
    } else {
        places->package_folder = Installed().package;
        places->admin_folder = Installed().admin;
    }
    return true;
}
