/*
 * Feeds one input to the VBA decoders and aborts when a rule breaks. The input is decompressed and
 * also decoded directly as a dir stream; decompressed output takes the second route too.
 */
#include "fuzz/vba_fuzz_entry.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/formats/vba_compression.h"
#include "platform/formats/vba_project.h"

namespace {

constexpr std::size_t kLimit = 1 << 20;

void Check(bool rule) {
    if (!rule) std::abort();
}

void DecodeDir(std::string_view dir, std::string_view bytes) {
    formats::VbaProject project;
    std::string error;
    const bool decoded = formats::DecodeVbaDir(dir, &project, &error);
    // Only a silent failure breaks the rule.
    Check(decoded || !error.empty());
    // Modules left by a failed decode are tried too, but need no stream name.
    for (const formats::VbaModule& module : project.modules) {
        if (decoded) Check(!module.stream_name.empty());
        std::string source;
        // Cleared so that an earlier reason cannot pass for this call's.
        error.clear();
        const bool read = formats::VbaModuleSource(module, bytes, kLimit, &source, &error);
        Check(read || !error.empty());
        Check(source.size() <= kLimit);
    }
}

}  // namespace

void VbaFuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string out, error;
    const bool ok = formats::DecompressVba(bytes, kLimit, &out, &error);
    Check(ok || !error.empty());
    Check(out.size() <= kLimit);
    DecodeDir(bytes, bytes);
    if (ok) DecodeDir(out, bytes);
}
