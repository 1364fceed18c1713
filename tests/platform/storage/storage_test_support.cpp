/*
 * Turns files, COM streams and whole storage trees into byte vectors and maps keyed by path, and
 * generates repeatable test bytes. ReadStreamsJson loads a corpus description through a one-pass
 * reader whose position only moves forward. ReadTree walks an open IStorage, drains its streams
 * through ReadAll, and builds its paths in UTF-8. Malformed JSON surfaces as an exception, whereas
 * ReadTree reports failure through its HRESULT.
 */
#include "tests/platform/storage/storage_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/storage/internal/sha256.h"
#include "platform/text/utf.h"

namespace storage_test {

std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    storage::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    // Two digits for each of the 32 digest bytes plus a terminator. Each snprintf writes its own
    // terminator, which the next byte's digits overwrite; the last one, for i = 31, lands in
    // out[64].
    char out[65];
    const storage::Sha256::Digest digest = hash.Finish();
    for (std::size_t i = 0; i < digest.size(); ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return std::string(out, 64);
}

namespace {

// Just enough JSON for the corpus files: an object of objects of strings
// and numbers.
class JsonReader {
public:
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

    // Commas are optional to this parser, unknown fields are parsed and dropped, and a repeated
    // outer key keeps its last entry.
    std::map<std::string, StreamFacts> Read() {
        std::map<std::string, StreamFacts> out;
        Expect('{');
        while (Peek() != '}') {
            std::string key = String();
            Expect(':');
            Expect('{');
            StreamFacts facts;
            while (Peek() != '}') {
                std::string field = String();
                Expect(':');
                if (Peek() == '"') {
                    std::string value = String();
                    if (field == "sha256") facts.sha256 = value;
                } else {
                    // Peek has already skipped whitespace, so pos_ sits on the first digit; "120"
                    // builds up as 1, 12, 120. A value such as true or -5 consumes nothing here,
                    // and the next String call then throws.
                    std::uint64_t n = 0;
                    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                        n = n * 10 + static_cast<std::uint64_t>(text_[pos_++] - '0');
                    if (field == "size") facts.size = n;
                }
                if (Peek() == ',') ++pos_;
            }
            Expect('}');
            out[key] = facts;
            if (Peek() == ',') ++pos_;
        }
        return out;
    }

private:
    // Skips whitespace for good, then returns the next character without consuming it. Inside a
    // string literal spaces are data, so String indexes text_ directly there.
    char Peek() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ >= text_.size()) throw std::runtime_error("unexpected end of JSON");
        return text_[pos_];
    }
    void Expect(char c) {
        if (Peek() != c) throw std::runtime_error(std::string("JSON: expected ") + c);
        ++pos_;
    }
    std::string String() {
        Expect('"');
        std::u16string units;
        std::string bytes;
        auto flush = [&] {
            if (!units.empty()) bytes += Utf8(units), units.clear();
        };
        while (text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c != '\\') {
                flush();
                bytes += c;
                continue;
            }
            char e = text_[pos_++];
            if (e == 'u') {
                units += static_cast<char16_t>(std::stoul(text_.substr(pos_, 4), nullptr, 16));
                pos_ += 4;
                continue;
            }
            flush();
            switch (e) {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'r': bytes += '\r'; break;
            case 'b': bytes += '\b'; break;
            case 'f': bytes += '\f'; break;
            // Covers the quote, backslash and slash escapes, which stand for themselves.
            default: bytes += e; break;
            }
        }
        flush();
        ++pos_;
        return bytes;
    }

    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace

// A file that cannot be opened gives empty text, so Read throws rather than returning an empty
// map.
std::map<std::string, StreamFacts> ReadStreamsJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return JsonReader(text.str()).Read();
}

// A failed Read ends the loop just as end of stream does, leaving the bytes gathered so far.
std::vector<std::uint8_t> ReadAll(IStream* stream) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        ULONG got = 0;
        if (FAILED(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got)) || got == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

HRESULT ReadTree(IStorage* root, Tree* tree) {
    std::vector<std::pair<std::string, IStorage*>> pending{{"", root}};
    // Each pointer in pending carries one reference that owner takes over when it is popped, so
    // the caller's root needs an extra one.
    root->AddRef();
    HRESULT result = S_OK;
    while (!pending.empty()) {
        // Copies the pair, because pop_back destroys the element.
        auto [prefix, storage] = pending.back();
        pending.pop_back();
        ComPtr<IStorage> owner(storage);
        // After a failure the loop keeps popping without reading, so the remaining storages are
        // still released through owner.
        if (FAILED(result)) continue;
        ComPtr<IEnumSTATSTG> items;
        if (HRESULT hr = storage->EnumElements(0, nullptr, 0, items.Out()); FAILED(hr)) {
            result = hr;
            continue;
        }
        STATSTG stat;
        while (items->Next(1, &stat, nullptr) == S_OK) {
            std::u16string name = reinterpret_cast<const char16_t*>(stat.pwcsName);
            // The enumerator allocates the name for the caller, so it is freed once copied and
            // before any early exit.
            CoTaskMemFree(stat.pwcsName);
            std::string path = prefix + Utf8(name);
            if (stat.type == STGTY_STREAM) {
                ComPtr<IStream> stream;
                HRESULT hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                 stream.Out());
                if (FAILED(hr)) {
                    result = hr;
                    break;
                }
                tree->streams[path] = ReadAll(stream.get());
            } else {
                tree->storages.push_back(path);
                IStorage* sub = nullptr;
                HRESULT hr = storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                                  0, &sub);
                if (FAILED(hr)) {
                    result = hr;
                    break;
                }
                // The slash makes children of "a" appear as "a/b", while root entries have no
                // prefix.
                pending.emplace_back(path + "/", sub);
            }
        }
    }
    for (auto& [prefix, storage] : pending) storage->Release();
    return result;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same n and seed give the same bytes, and a shorter result is a prefix of a longer one.
// Unsigned wraparound is relied on: seed 0 starts x at 12345, the first step gives 3554416254, and
// bits 16 to 23 yield 0xDC.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345;
        out[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

std::string CorpusDir() { return STORAGE_CORPUS_DIR; }

}  // namespace storage_test
