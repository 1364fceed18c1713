// Helpers for the engine's tests: owning interface pointers, temporary
// folders, UTF-16 names, SHA-256, the corpus's .streams.json files, and
// reading a whole compound file back as a map of stream paths to bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/com_ptr.h"
#include "platform/storage/storage.h"
#include "tests/support/temp_dir.h"

namespace storage_test {

using ::TempDir;

std::u16string U16(const std::string& utf8);
std::string Utf8(const std::u16string& text);
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

struct StreamFacts {
    std::uint64_t size = 0;
    std::string sha256;
};
// The map a corpus file's .streams.json holds: stream path -> size, SHA-256.
std::map<std::string, StreamFacts> ReadStreamsJson(const std::string& path);

// Every stream below storage (paths joined with "/") with its bytes; every
// storage path maps to nothing in `storages`. Fails the calling test on an
// unexpected code.
struct Tree {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    std::vector<std::string> storages;
};
HRESULT ReadTree(IStorage* storage, Tree* tree);

std::vector<std::uint8_t> ReadAll(IStream* stream);
std::vector<std::uint8_t> FileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A pattern of n bytes that differs with seed.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed);

// The folder of real files written by other programs (tests/data/corpus).
std::string CorpusDir();

}  // namespace storage_test
