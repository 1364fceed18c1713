/*
 * Keeps every text reported so far in a set and prints while holding the lock, so lines never
 * interleave.
 */
#include "platform/registry/trouble.h"

#include <cstdio>
#include <mutex>
#include <set>

void ReportOnce(const std::string& text) {
    static std::mutex mutex;
    static auto* const reported = new std::set<std::string>;  // never destroyed: reports may come at exit
    std::lock_guard lock(mutex);
    if (!reported->insert(text).second) return;
    std::fprintf(stderr, "tarvix: %s\n", text.c_str());
}
