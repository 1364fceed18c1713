#pragma once

#include <string>

// The set-up every editor bench shares: a scratch folder, a registry inside
// it, the component runtime, and the library registered in that registry, so
// that a run never touches the user's own registry.
class TBenchSession {
public:
    // Makes a scratch folder "NAME-XXXXXX" under TMPDIR (or /tmp), points
    // TARVIX_REGISTRY_DIR at a registry inside it, initialises the component
    // runtime and registers the library the bench was built with. On success
    // Ok() is true; on failure it is false and Error() names the step that
    // failed. Either way the destructor undoes what was done.
    explicit TBenchSession(const char* name);
    // Frees the runtime's unused libraries, uninitialises the runtime if this
    // session initialised it, and removes the folder with all it holds.
    ~TBenchSession();
    TBenchSession(const TBenchSession&) = delete;
    TBenchSession& operator=(const TBenchSession&) = delete;

    bool Ok() const { return FError.empty(); }
    // Why the set-up failed; empty when it did not.
    const std::string& Error() const { return FError; }
    // The scratch folder; empty when it could not be made.
    const std::string& Folder() const { return FFolder; }

private:
    std::string FFolder;
    std::string FError;
    bool FInitialized = false;
};
