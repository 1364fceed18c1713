// The VBA decompressor against the published worked examples and the test
// encoder, on hostile containers, and the dir-stream decoder on built
// projects.
#include <gtest/gtest.h>

#include <random>

#include "platform/formats/vba_compression.h"
#include "platform/formats/vba_project.h"
#include "tests/platform/formats/vba_test_encoder.h"

namespace {

// Feeds byte strings to DecompressVba, DecodeVbaDir and VbaModuleSource and compares the results,
// or the exact error texts, with what is expected. The inputs are either spelled out as bytes or
// made by the vba_test encoder. The published examples check the decoder and the encoder against
// the same bytes, which is what lets the round-trip tests rely on the encoder. Error texts include
// byte offsets, so a refusal has to name the right place as well as the right reason.
std::string Hex(std::initializer_list<int> bytes) {
    std::string out;
    for (const int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

struct GoldenCase {
    const char* name;
    std::string compressed;
    std::string text;
};

// The worked examples of the format's description (no compression, normal
// compression).
const GoldenCase kGolden[] = {
    {"Literals", Hex({0x01, 0x19, 0xB0, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x00, 0x69, 0x6A,
                      0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x00, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x2E}),
     "abcdefghijklmnopqrstuv."},
    {"CopyTokens",
     Hex({0x01, 0x2F, 0xB0, 0x00, 0x23, 0x61, 0x61, 0x61, 0x62, 0x63, 0x64, 0x65, 0x82, 0x66, 0x00, 0x70, 0x61,
          0x67, 0x68, 0x69, 0x6A, 0x01, 0x38, 0x08, 0x61, 0x6B, 0x6C, 0x00, 0x20, 0x6D, 0x6E, 0x6F, 0x70, 0x06,
          0x71, 0x02, 0x70, 0x04, 0x00, 0x72, 0x73, 0x74, 0x75, 0x76, 0x10, 0x77, 0x78, 0x79, 0x7A, 0x00, 0x2C}),
     "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa"},
};

// Runs each example in both directions. Comparing the compressed bytes is stricter than a round
// trip, since a different but still valid choice of matches would fail here.
TEST(VbaCompression, DecompressesThePublishedExamples) {
    for (const GoldenCase& c : kGolden) {
        SCOPED_TRACE(c.name);
        std::string out, error;
        ASSERT_TRUE(formats::DecompressVba(c.compressed, formats::kVbaDecompressLimit, &out, &error)) << error;
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(vba_test::Compress(c.text), c.compressed) << "the test encoder follows the published algorithm";
    }
}

TEST(VbaCompression, RoundTripsTheTestEncoder) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so the noise is
    // the same on every run.
    std::mt19937 random(7);
    // Random bytes hold almost no repeats of three or more. A chunk of 4096 literals needs 512
    // flag bytes on top, 4608 in all, so the encoder stores such chunks raw.
    std::string noise(3 * 4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::string source;
    // The 900 macros come to 36,790 bytes, which is nine chunks with a partial one at the end.
    for (int i = 0; i < 900; ++i) source += "Sub Macro" + std::to_string(i) + "()\r\n    MsgBox \"x\"\r\nEnd Sub\r\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"Empty", ""},
        {"OneByte", "a"},
        {"LongRun", std::string(10000, 'a')},
        {"ExactlyOneChunk", std::string(4096, 'q')},
        {"SourceOverManyChunks", source},
        {"RawChunks", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, error;
        ASSERT_TRUE(formats::DecompressVba(vba_test::Compress(c.text), formats::kVbaDecompressLimit, &out, &error))
            << error;
        EXPECT_EQ(out, c.text);
    }
}

TEST(VbaCompression, RefusesHostileContainers) {
    // Compresses to one literal and one copy token of 4095 bytes. The signature, the header and
    // the flag byte take offsets 0 to 3, the literal is at 4 and the token at 5, which is the
    // offset in the error text.
    const std::string run = vba_test::Compress(std::string(4096, 'a'));
    // In the token cases the flag byte 0x02 makes the first item a literal and the second a token.
    // After one byte of output, token 0x1000 reaches back 2 bytes, which is before the chunk.
    // Token 0x0FFF reaches back 1 byte but copies 4098, more than a chunk may hold; its limit of 1
    // << 20 is large so that the chunk rule is the one that refuses it.
    const struct {
        const char* name;
        std::string compressed;
        std::size_t limit;
        const char* error;
    } cases[] = {
        {"Empty", "", 100, "no compressed container signature at offset 0"},
        {"WrongSignature", Hex({0x02, 0x19, 0xB0}), 100, "no compressed container signature at offset 0"},
        {"HeaderCutOff", Hex({0x01, 0x19}), 100, "chunk header cut off at offset 1"},
        {"BadChunkSignature", Hex({0x01, 0x19, 0xA0, 0x00, 0x61}), 100, "bad chunk signature at offset 1"},
        {"TokenBeforeTheChunk", Hex({0x01, 0x03, 0xB0, 0x02, 0x61, 0x00, 0x10}), 100,
         "copy token reaches before its chunk at offset 5"},
        {"TokenAtTheStart", Hex({0x01, 0x02, 0xB0, 0x01, 0x00, 0x00}), 100,
         "copy token reaches before its chunk at offset 4"},
        {"TokenCutOff", Hex({0x01, 0x02, 0xB0, 0x02, 0x61, 0x00}), 100, "copy token cut off at offset 5"},
        {"ChunkPastItsSize", Hex({0x01, 0x03, 0xB0, 0x02, 0x61, 0xFF, 0x0F}), 1 << 20,
         "chunk longer than 4096 bytes at offset 5"},
        {"OverTheLimit", run, 1000, "output passes the limit at offset 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, error;
        EXPECT_FALSE(formats::DecompressVba(c.compressed, c.limit, &out, &error));
        EXPECT_EQ(error, c.error);
        // The limit holds for partial output too, even when decompression fails.
        EXPECT_LE(out.size(), c.limit);
    }
}

TEST(VbaProject, DecodesABuiltDirStream) {
    const std::vector<vba_test::Module> modules = {
        {"ThisDocument", "ThisDocument", 1234, true},
        {"Module1", "Module1", 77, false},
    };
    formats::VbaProject project;
    std::string error;
    ASSERT_TRUE(formats::DecodeVbaDir(vba_test::DirStream("Project", modules), &project, &error)) << error;
    EXPECT_EQ(project.code_page, 1252);
    EXPECT_EQ(project.sys_kind, 1u);
    EXPECT_EQ(project.name, u"Project");
    ASSERT_EQ(project.modules.size(), 2u);
    EXPECT_EQ(project.modules[0].name, u"ThisDocument");
    EXPECT_EQ(project.modules[0].text_offset, 1234u);
    EXPECT_TRUE(project.modules[0].is_class);
    EXPECT_EQ(project.modules[1].stream_name, u"Module1");
    EXPECT_EQ(project.modules[1].text_offset, 77u);
    EXPECT_FALSE(project.modules[1].is_class);
}

TEST(VbaProject, RefusesBrokenDirStreams) {
    const std::string whole = vba_test::DirStream("P", {{"M", "M", 0, false}});
    std::string orphan;
    // A module offset record with no module name record (0x0019) before it.
    vba_test::Record(&orphan, 0x0031, std::string(4, '\0'));
    std::string nameless;
    // This record takes 7 bytes, a 6-byte header and one letter, so the record that exposes the
    // missing stream name starts at offset 7.
    vba_test::Record(&nameless, 0x0019, "M");
    vba_test::Record(&nameless, 0x002B, "");
    std::string unterminated;
    vba_test::Record(&unterminated, 0x0019, "M");
    // A second module name arrives while the first module still lacks its stream name. The error
    // must point here, at offset 7, and not at the end record further on.
    vba_test::Record(&unterminated, 0x0019, "N");
    vba_test::Record(&unterminated, 0x001A, "N");
    vba_test::Record(&unterminated, 0x002B, "");
    std::string huge;
    // Only a header, claiming the largest 32-bit size with no data behind it. A bounds check that
    // adds this size in 32 bits would wrap around.
    vba_test::PutU16(&huge, 0x0004), vba_test::PutU32(&huge, 0xFFFFFFFF);
    const struct {
        const char* name;
        std::string dir;
        const char* error;
    } cases[] = {
        {"CutInARecordHeader", whole.substr(0, 3), "record header cut off at offset 0 of the dir stream"},
        {"HugeSize", huge, "record runs past the end at offset 0 of the dir stream"},
        {"ModuleRecordFirst", orphan, "module record before a module name at offset 0 of the dir stream"},
        {"NoStreamName", nameless, "module without a stream name at offset 7 of the dir stream"},
        {"NextModuleBeforeAStreamName", unterminated, "module without a stream name at offset 7 of the dir stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        formats::VbaProject project;
        std::string error;
        EXPECT_FALSE(formats::DecodeVbaDir(c.dir, &project, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(VbaProject, ModuleSourceStartsAtItsOffset) {
    const std::string text = "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n";
    // The 40 leading bytes are not a compressed container, so decompression works only if it
    // starts at the module's offset.
    const std::string stream = std::string(40, '\x07') + vba_test::Compress(text);
    formats::VbaModule module;
    module.text_offset = 40;
    std::string source, error;
    ASSERT_TRUE(formats::VbaModuleSource(module, stream, formats::kVbaDecompressLimit, &source, &error)) << error;
    EXPECT_EQ(source, text);
    // Past the end of the stream, so the call has to refuse before it looks for a container.
    module.text_offset = 5000;
    EXPECT_FALSE(formats::VbaModuleSource(module, stream, formats::kVbaDecompressLimit, &source, &error));
    EXPECT_EQ(error, "text offset 5000 past the stream's end (" + std::to_string(stream.size()) + " bytes)");
}

}  // namespace
