/*
 * Prepares an isolated environment in dependent steps: folder, registry directory, environment
 * variable, runtime and last the registration. The variable is set first so that the runtime and
 * the registering library both run with it in place. A failing step stores its reason in FError
 * and ends the set-up, while FFolder and FInitialized tell the destructor how much to undo.
 */
#include "bench/editor/bench_session.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "platform/com/com.h"

namespace {

std::string ScratchRoot() {
    const char* root = getenv("TMPDIR");
    return root != nullptr && *root != '\0' ? root : "/tmp";
}

bool RegisterLibrary() {
    void* module = dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    auto* registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    const bool registered = registerServer != nullptr && registerServer() == S_OK;
    dlclose(module);
    return registered;
}

}  // namespace

TBenchSession::TBenchSession(const char* name) {
    std::string pattern = ScratchRoot() + "/" + name + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        FError = "could not make a scratch folder under " + ScratchRoot();
        return;
    }
    FFolder = buffer.data();
    const std::string registry = FFolder + "/registry";
    std::error_code error;
    if (!std::filesystem::create_directory(registry, error) ||
        setenv("TARVIX_REGISTRY_DIR", registry.c_str(), 1) != 0) {
        FError = "could not make the registry folder " + registry;
        return;
    }
    if (CoInitialize(nullptr) != S_OK) {
        FError = "could not initialise the component runtime";
        return;
    }
    FInitialized = true;
    if (!RegisterLibrary()) FError = "could not register the library";
}

TBenchSession::~TBenchSession() {
    if (FInitialized) {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    if (!FFolder.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
}
