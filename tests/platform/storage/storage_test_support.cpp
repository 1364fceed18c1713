#include "tests/platform/storage/storage_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/text/utf.h"

namespace storage_test {

std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

namespace {

std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<std::uint8_t> m = bytes;
    std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t chunk = 0; chunk < m.size(); chunk += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t{m[chunk + 4 * i]} << 24) | (std::uint32_t{m[chunk + 4 * i + 1]} << 16) |
                   (std::uint32_t{m[chunk + 4 * i + 2]} << 8) | m[chunk + 4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    char out[65];
    for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return std::string(out, 64);
}

namespace {

// Just enough JSON for the corpus files: an object of objects of strings
// and numbers.
class JsonReader {
public:
    explicit JsonReader(std::string text) : text_(std::move(text)) {}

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

std::map<std::string, StreamFacts> ReadStreamsJson(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return JsonReader(text.str()).Read();
}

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
    root->AddRef();
    HRESULT result = S_OK;
    while (!pending.empty()) {
        auto [prefix, storage] = pending.back();
        pending.pop_back();
        ComPtr<IStorage> owner(storage);
        if (FAILED(result)) continue;
        ComPtr<IEnumSTATSTG> items;
        if (HRESULT hr = storage->EnumElements(0, nullptr, 0, items.Out()); FAILED(hr)) {
            result = hr;
            continue;
        }
        STATSTG stat;
        while (items->Next(1, &stat, nullptr) == S_OK) {
            std::u16string name = reinterpret_cast<const char16_t*>(stat.pwcsName);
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
