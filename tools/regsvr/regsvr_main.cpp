// tarvix-regsvr [--system] [-u] MODULE
//
// Loads MODULE and calls its DllRegisterServer (with -u, its
// DllUnregisterServer), inside an apartment and one batch of registry
// changes, so the registry gets all of it in one rewrite or none of it.
// With --system the classes are registered for the whole machine: in the
// system hive's writable part (which needs the rights to write there; a
// process running as root always works on the system hive). Prints the
// outcome; a failure is printed with its code, message text and, for a
// registry file that cannot be used, the file and line. After unregistering
// for the user, says which keys stay registered by the system hive. Exit
// status: 0 on success, 1 when the registry cannot be read, the module
// cannot be loaded, lacks the entry point or the call fails, 2 for a usage
// error.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/version.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/messages.h"
#include "platform/text/utf.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: tarvix-regsvr [--system] [-u] MODULE\n"
        "Registers the classes of a component module by calling its DllRegisterServer.\n"
        "\n"
        "  -u          unregister: call DllUnregisterServer instead\n"
        "  --system    register for the whole machine (in the system hive) rather than\n"
        "              for the user who runs it\n"
        "  -h, --help  show this help\n"
        "  --version   show the version\n"
        "\n"
        "Exit status: 0 on success, 1 on failure, 2 for a usage error.\n",
        out);
}

// A bare file name that exists here is loaded from here, not searched for.
std::string LoadPath(const std::string& module) {
    struct stat info {};
    if (module.find('/') == std::string::npos && ::stat(module.c_str(), &info) == 0) return "./" + module;
    return module;
}

// The registry's own words for the last failure, as " (TEXT)", or "".
std::string RegistryReason() {
    const std::string text = RegLastErrorText();
    return text.empty() ? std::string() : " (" + text + ")";
}

// Says, per file, which keys the user's unregistration left to the system hive.
void ReportKeptKeys() {
    std::map<std::string, std::vector<std::u16string>> by_file;
    for (const RegKeptKey& kept : RegKeysKeptBySystem()) by_file[kept.file].push_back(kept.path);
    for (const auto& [file, keys] : by_file) {
        std::printf(
            "The system registration remains: %zu key%s, such as HKEY_CLASSES_ROOT\\%s, stay%s registered for the "
            "whole machine by %s (tarvix-regsvr --system -u, as root, removes them).\n",
            keys.size(), keys.size() == 1 ? "" : "s", Utf16ToUtf8(keys.front()).c_str(), keys.size() == 1 ? "s" : "",
            file.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool system = false;
    const char* module = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
            PrintUsage(stdout);
            return 0;
        }
        if (!options_done && std::strcmp(arg, "--version") == 0) {
            std::printf("tarvix-regsvr %s\n", kTarvixVersion);
            return 0;
        }
        if (!options_done && std::strcmp(arg, "-u") == 0) {
            unregister = true;
        } else if (!options_done && std::strcmp(arg, "--system") == 0) {
            system = true;
        } else if (!options_done && std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "tarvix-regsvr: unknown option %s\n", arg);
            PrintUsage(stderr);
            return kExitUsage;
        } else if (module == nullptr) {
            module = arg;
        } else {
            std::fprintf(stderr, "tarvix-regsvr: more than one module given\n");
            PrintUsage(stderr);
            return kExitUsage;
        }
    }
    if (module == nullptr) {
        std::fprintf(stderr, "tarvix-regsvr: no module given\n");
        PrintUsage(stderr);
        return kExitUsage;
    }

    if (system) RegUseMachineClasses(TRUE);
    // A registry that cannot be read is said at once, with its file and line.
    DWORD subkeys = 0;
    if (const LONG rc = RegQueryInfoKey(HKEY_CLASSES_ROOT, &subkeys, nullptr); rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "tarvix-regsvr: the registry cannot be read: %s\n",
                     RegLastErrorText().empty() ? HResultMessage(HRESULT_FROM_WIN32(rc)).c_str()
                                                : RegLastErrorText().c_str());
        return kExitFailure;
    }

    const char* entry_name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    void* handle = ::dlopen(LoadPath(module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "tarvix-regsvr: cannot load %s: %s\n", module, reason != nullptr ? reason : "unknown error");
        return kExitFailure;
    }
    auto entry = reinterpret_cast<DllRegisterServerFunc>(::dlsym(handle, entry_name));
    if (entry == nullptr) {
        std::fprintf(stderr, "tarvix-regsvr: %s has no %s entry point\n", module, entry_name);
        ::dlclose(handle);
        return kExitFailure;
    }
    const HRESULT init = CoInitialize(nullptr);
    HRESULT hr = HRESULT_FROM_WIN32(RegBeginBatch());
    std::string reason;
    if (SUCCEEDED(hr)) {
        hr = entry();
        if (FAILED(hr)) {
            reason = RegistryReason();
            RegAbandonBatch();
        } else {
            hr = HRESULT_FROM_WIN32(RegEndBatch());
            if (FAILED(hr)) reason = RegistryReason();
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    ::dlclose(handle);
    if (FAILED(hr)) {
        std::fprintf(stderr, "tarvix-regsvr: %s in %s failed with 0x%08X: %s%s\n", entry_name, module,
                     static_cast<unsigned>(hr), HResultMessage(hr).c_str(), reason.c_str());
        return kExitFailure;
    }
    std::printf("%s in %s succeeded.\n", entry_name, module);
    if (unregister) ReportKeptKeys();
    return 0;
}
