// Where the registry's files are, looked up again at every call.
//
// The user's hives: $TARVIX_REGISTRY_DIR, else $XDG_CONFIG_HOME/tarvix/registry,
// else ~/.config/tarvix/registry.
//
// The system hive (the classes of the whole machine under
// HKEY_CLASSES_ROOT) is read from two folders of fragment files:
//   - the package folder, where packages install theirs:
//     PREFIX/lib/tarvix/registry.d;
//   - the administrator's folder, where `tarvix-regsvr --system` writes:
//     /etc/tarvix/registry.d when PREFIX is /usr, else PREFIX/etc/tarvix/registry.d.
// PREFIX is found from the installed platform library (PREFIX/lib,
// PREFIX/lib64 or PREFIX/lib/<multiarch triplet>), so a prefix install and
// a build tree each have their own. $TARVIX_SYSTEM_REGISTRY_DIR names one
// folder that serves as both; without it, a registry relocated with
// $TARVIX_REGISTRY_DIR has its system hive in its "system.d" subfolder, so
// that a relocated registry never reads the machine's.
//
// A privileged process (running as root, or set-user-id / set-group-id) is
// marked `privileged`; a set-id process ignores every TARVIX_* variable.
#pragma once

#include <string>

struct RegistryPlaces {
    std::string user_folder;
    std::string package_folder;
    std::string admin_folder;  // may equal package_folder
    bool privileged = false;
};

// Fills *places; false with *error_text when there is no folder for the
// user's hives (no variable and no home folder).
bool LocateRegistry(RegistryPlaces* places, std::string* error_text);

// The file name, in the administrator's folder, of the system hive's
// writable part: what changes made for the whole machine go into.
inline constexpr const char* kSystemHiveFileName = "local.reg";
