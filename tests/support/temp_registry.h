// A registry of its own for one test: TARVIX_REGISTRY_DIR points to a fresh
// temporary folder while the object lives, and back to what it was after.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

class TempRegistry {
public:
    TempRegistry() : folder_("registry") {
        if (const char* saved = std::getenv("TARVIX_REGISTRY_DIR")) saved_ = saved;
        setenv("TARVIX_REGISTRY_DIR", folder_.path().c_str(), 1);
    }
    ~TempRegistry() {
        if (saved_) {
            setenv("TARVIX_REGISTRY_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("TARVIX_REGISTRY_DIR");
        }
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& path() const { return folder_.path(); }

private:
    TempDir folder_;
    std::optional<std::string> saved_;
};
