// tarvix-regsvr [-u] MODULE
//
// Loads MODULE and calls its DllRegisterServer (with -u, its
// DllUnregisterServer), inside an apartment. Prints the outcome; a failure
// is printed with its code and message text. Exit status: 0 on success, 1
// when the module cannot be loaded, lacks the entry point or the call fails,
// 2 for a usage error.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/version.h"
#include "platform/com/com.h"
#include "platform/text/messages.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: tarvix-regsvr [-u] MODULE\n"
        "Registers the classes of a component module by calling its DllRegisterServer.\n"
        "\n"
        "  -u          unregister: call DllUnregisterServer instead\n"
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

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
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
    const HRESULT hr = entry();
    if (SUCCEEDED(init)) CoUninitialize();
    ::dlclose(handle);
    if (FAILED(hr)) {
        std::fprintf(stderr, "tarvix-regsvr: %s in %s failed with 0x%08X: %s\n", entry_name, module,
                     static_cast<unsigned>(hr), HResultMessage(hr).c_str());
        return kExitFailure;
    }
    std::printf("%s in %s succeeded.\n", entry_name, module);
    return 0;
}
