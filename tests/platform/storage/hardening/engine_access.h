// Small helpers for driving the engine through its public interface: an
// owning interface pointer, UTF-16 file names, opening storages along a path,
// and reading a whole compound file back into a tree.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/base/com_ptr.h"
#include "platform/storage/storage.h"
#include "tests/platform/storage/hardening/tree_model.h"

namespace hardening {

inline constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

std::u16string Wide(const std::string& ascii);
// Hex form of an HRESULT, "0x80030109".
std::string HrText(HRESULT hr);

HRESULT CreateFile(const std::string& path, ComPtr<IStorage>* root);
HRESULT OpenFile(const std::string& path, DWORD mode, ComPtr<IStorage>* root);

// Opens the storage at path below root (root itself for the empty path).
HRESULT OpenStoragePath(IStorage* root, const Path& path, DWORD mode, ComPtr<IStorage>* out);

// Reads every stream of the whole tree. When a stream cannot be opened
// because it is already open, open_stream_content (if given) supplies its
// bytes. Checks on the way that the enumerator gives names in the file
// format's order and types that open as what they claim; the first failure
// is described in *problem.
using OpenStreamContent = std::function<HRESULT(const Path&, std::string*)>;
HRESULT ReadTree(IStorage* storage, Node* out, std::string* problem, const OpenStreamContent& open_stream_content = {});

// Reads a stream from its current position to its end.
HRESULT ReadToEnd(IStream* stream, std::string* out);

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace hardening
