// Every property-set stream of the corpus: it decodes without damage, an
// unchanged set writes back as its own bytes, and so does every section
// rebuilt with no value changed (each value kept as its stored span).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/propset/property_set.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {

using namespace propset;

struct CorpusStream {
    std::string file;
    std::string path;
    std::string bytes;
};

std::vector<CorpusStream> PropertyStreams() {
    std::vector<CorpusStream> found;
    for (const char* folder : {"real", "malformed"}) {
        const std::filesystem::path dir = storage_test::CorpusDir() + "/" + folder;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".json" || entry.path().extension() == ".md") continue;
            ComPtr<IStorage> root;
            const std::u16string name = storage_test::U16(entry.path().string());
            if (FAILED(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                      root.Out())))
                continue;  // a file the engine refuses has no streams to read
            storage_test::Tree tree;
            if (FAILED(storage_test::ReadTree(root.get(), &tree))) continue;
            for (const auto& [path, bytes] : tree.streams) {
                const std::size_t slash = path.rfind('/');
                const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
                if (path[base] != '\005') continue;
                found.push_back({entry.path().filename().string(), path, std::string(bytes.begin(), bytes.end())});
            }
        }
    }
    return found;
}

TEST(CorpusPropertySets, EveryStreamDecodesAndWritesBackUnchanged) {
    const std::vector<CorpusStream> streams = PropertyStreams();
    ASSERT_GE(streams.size(), 8u);
    std::size_t decoded = 0;
    for (const CorpusStream& stream : streams) {
        SCOPED_TRACE(stream.file + ": " + stream.path);
        PropertySet set;
        const DecodeResult result = DecodePropertySet(stream.bytes, &set);
        if (stream.path.find("NotAPropertySet") != std::string::npos) {
            EXPECT_EQ(result, DecodeResult::kNotAPropertySet);
            continue;
        }
        ASSERT_EQ(result, DecodeResult::kDecoded) << (set.damage.empty() ? "" : set.damage[0]);
        ++decoded;
        std::string out;
        std::string error;
        ASSERT_TRUE(EncodePropertySet(stream.bytes, set, &out, &error)) << error;
        EXPECT_EQ(out, stream.bytes);
        // Rebuilding every section with every value kept gives the same bytes.
        for (Section& section : set.sections) section.changed = true;
        ASSERT_TRUE(EncodePropertySet(stream.bytes, set, &out, &error)) << error;
        EXPECT_EQ(out, stream.bytes);
    }
    EXPECT_GE(decoded, 7u);
}

}  // namespace
