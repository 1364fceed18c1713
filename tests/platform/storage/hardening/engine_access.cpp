/*
 * Gives the tests short ways into the storage API: creating and opening files, walking down to a
 * nested storage, and reading a whole tree into a Node. ReadTree hands over to ReadStorage, which
 * calls itself for each substorage and checks the enumeration as it goes. Both return an HRESULT
 * and, on failure, put a sentence in `problem` that names the element by its path.
 */
#include "tests/platform/storage/hardening/engine_access.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace hardening {

// Widens char by char without decoding, so it is right for ASCII only.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string HrText(HRESULT hr) {
    char buf[16];
    // Through unsigned, a failure code, which is negative as an HRESULT, prints as eight digits,
    // such as 0x80030005.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

HRESULT CreateFile(const std::string& path, ComPtr<IStorage>* root) {
    const std::u16string name = Wide(path);
    return StgCreateDocfile(name.c_str(), kReadWrite | STGM_CREATE, 0, root->Out());
}

HRESULT OpenFile(const std::string& path, DWORD mode, ComPtr<IStorage>* root) {
    const std::u16string name = Wide(path);
    return StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, root->Out());
}

HRESULT OpenStoragePath(IStorage* root, const Path& path, DWORD mode, ComPtr<IStorage>* out) {
    // `current` releases what it holds, so it needs a reference of its own beside the caller's.
    // With an empty path, `out` receives root itself with this reference.
    root->AddRef();
    ComPtr<IStorage> current;
    *current.Out() = root;
    for (const auto& part : path) {
        ComPtr<IStorage> next;
        HRESULT hr = current->OpenStorage(part.c_str(), nullptr, mode, nullptr, 0, next.Out());
        if (FAILED(hr)) return hr;
        // Lets go of the parent once its child is open; `out` is set only when the whole path was
        // opened.
        current = std::move(next);
    }
    *out = std::move(current);
    return S_OK;
}

HRESULT ReadToEnd(IStream* stream, std::string* out) {
    out->clear();
    char buf[16384];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buf, sizeof buf, &got);
        if (FAILED(hr)) return hr;
        // Checked before the append, which would otherwise read past the end of buf.
        if (got > sizeof buf) return E_UNEXPECTED;
        out->append(buf, got);
        // Only a read of zero bytes ends the loop; a short one just goes round again.
        if (got == 0) return S_OK;
    }
}

namespace {

bool AllAscii(const std::u16string& s) {
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}

// `path` names the storage being read. Each element is pushed on it while it is handled and popped
// afterwards, so messages and the callback get the full path; after a failure it is left as it
// was, since the whole walk stops.
HRESULT ReadStorage(IStorage* storage, Path& path, Node* out, std::string* problem,
                    const OpenStreamContent& open_stream_content) {
    out->storage = true;
    ComPtr<IEnumSTATSTG> items;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, items.Out());
    if (FAILED(hr)) {
        *problem = "EnumElements of \"" + PathText(path) + "\" failed with " + HrText(hr);
        return hr;
    }
    std::u16string previous;
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = items->Next(1, &stat, &fetched);
        if (FAILED(hr)) {
            *problem = "enumerating \"" + PathText(path) + "\" failed with " + HrText(hr);
            return hr;
        }
        if (hr == S_FALSE || fetched == 0) break;
        if (!stat.pwcsName) {
            *problem = "an element of \"" + PathText(path) + "\" has no name";
            return E_UNEXPECTED;
        }
        const std::u16string name(stat.pwcsName);
        // The enumerator leaves the name's memory to its caller, so it is freed as soon as it has
        // been copied.
        CoTaskMemFree(stat.pwcsName);
        path.push_back(name);
        CfbNameLess less;
        // Names must strictly increase, so an equal neighbour fails too. The check needs two ASCII
        // neighbours; a name beyond ASCII is compared with neither the one before nor the one
        // after it.
        if (!previous.empty() && AllAscii(previous) && AllAscii(name) && !less(previous, name)) {
            *problem = "\"" + PathText(path) + "\" was enumerated after \"" + NameText(previous) + "\"";
            return E_UNEXPECTED;
        }
        previous = name;
        Node child;
        child.storage = stat.type == STGTY_STORAGE;
        if (stat.type == STGTY_STORAGE) {
            ComPtr<IStorage> sub;
            hr = storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.Out());
            if (FAILED(hr)) {
                *problem = "OpenStorage of \"" + PathText(path) + "\" failed with " + HrText(hr);
                return hr;
            }
            hr = ReadStorage(sub.get(), path, &child, problem, open_stream_content);
            if (FAILED(hr)) return hr;
        } else if (stat.type == STGTY_STREAM) {
            ComPtr<IStream> stream;
            hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
            // A stream that can't be opened because access is denied may be supplied by the
            // callback, whose result then replaces the error. Without a callback the denial is
            // reported as a failure.
            if (hr == STG_E_ACCESSDENIED && open_stream_content) {
                hr = open_stream_content(path, &child.bytes);
            } else if (SUCCEEDED(hr)) {
                hr = ReadToEnd(stream.get(), &child.bytes);
            }
            if (FAILED(hr)) {
                *problem = "reading \"" + PathText(path) + "\" failed with " + HrText(hr);
                return hr;
            }
            // Applies to content from the callback as well, so that must match the listed size
            // too.
            if (child.bytes.size() != stat.cbSize.QuadPart) {
                *problem = "\"" + PathText(path) + "\" is listed with " + std::to_string(stat.cbSize.QuadPart) +
                           " bytes but reads " + std::to_string(child.bytes.size());
                return E_UNEXPECTED;
            }
        } else {
            *problem = "\"" + PathText(path) + "\" has type " + std::to_string(stat.type);
            return E_UNEXPECTED;
        }
        // Catches names the map holds as equal, including those the order check above passed over.
        if (!out->children.emplace(name, std::move(child)).second) {
            *problem = "\"" + PathText(path) + "\" is listed twice";
            return E_UNEXPECTED;
        }
        path.pop_back();
    }
    return S_OK;
}

}  // namespace

// Clears `out` first. After a failure it holds just the root's elements that were read completely
// before it.
HRESULT ReadTree(IStorage* storage, Node* out, std::string* problem, const OpenStreamContent& open_stream_content) {
    *out = Node{};
    Path path;
    return ReadStorage(storage, path, out, problem, open_stream_content);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hardening-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be writable and holds the real path
    // only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace hardening
