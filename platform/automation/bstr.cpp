/*
 * Allocates, resizes, measures and frees length-prefixed strings whose callers hold a pointer to
 * the text, not to the start of the block. The allocating functions turn their argument into a
 * byte count and meet in Allocate, which builds the block. BlockOf steps back from text to block
 * for freeing and for reading the stored length. When a reallocation needs a new string, it is
 * built in full first and then swapped in by Replace.
 */
#include "platform/automation/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Block layout: [4 bytes padding][ULONG byte length][text][2 zero bytes].
// malloc returns 16-byte aligned blocks, so the text starts 8-aligned.
constexpr std::size_t kHeader = 8;
constexpr UINT kMaxByteLength = 0x7FFFFFFF;

char* BlockOf(BSTR string) { return reinterpret_cast<char*>(string) - kHeader; }

std::size_t TextLength(const OLECHAR* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Allocates a string of byte_length bytes, copying them from `bytes` or
// zero-filling when bytes is null.
BSTR Allocate(const void* bytes, std::size_t byte_length) {
    if (byte_length > kMaxByteLength) return nullptr;
    // Room for the terminator, rounded up to whole code units.
    const std::size_t size = kHeader + ((byte_length + 2 + 1) & ~std::size_t{1});
    // Byte lengths 3 and 4 both take 8 + 6 bytes: the odd one is followed by three zero bytes, the
    // even one by two.
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, 4);
    const ULONG stored = static_cast<ULONG>(byte_length);
    std::memcpy(block + 4, &stored, sizeof stored);
    char* text = block + kHeader;
    if (bytes != nullptr) {
        std::memcpy(text, bytes, byte_length);
    } else {
        std::memset(text, 0, byte_length);
    }
    std::memset(text + byte_length, 0, size - kHeader - byte_length);
    return reinterpret_cast<BSTR>(text);
}

BOOL Replace(BSTR* string, BSTR fresh) {
    if (fresh == nullptr) return FALSE;
    // The old string is freed this late because the text just copied into fresh may have been part
    // of it.
    SysFreeString(*string);
    *string = fresh;
    return TRUE;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = TextLength(text);
    // Checking in code units keeps the multiplication below from wrapping; the largest accepted
    // length, 0x3FFFFFFF, gives 0x7FFFFFFE bytes.
    if (length > kMaxByteLength / 2) return nullptr;
    return Allocate(text, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxByteLength / 2) return nullptr;
    return Allocate(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return Allocate(bytes, length); }

BOOL SysReAllocString(BSTR* string, const OLECHAR* text) {
    if (string == nullptr) return FALSE;
    if (text == nullptr) {
        SysFreeString(*string);
        *string = nullptr;
        return TRUE;
    }
    return Replace(string, SysAllocString(text));
}

BOOL SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length) {
    if (string == nullptr) return FALSE;
    if (text != nullptr) return Replace(string, SysAllocStringLen(text, length));
    BSTR fresh = SysAllocStringLen(nullptr, length);
    if (fresh == nullptr) return FALSE;
    // Growing from 3 to 5 units keeps 3 and leaves 2 zeros; shrinking from 5 to 3 keeps 3. A null
    // *string has length 0, so nothing is copied from it.
    const UINT kept = SysStringLen(*string) < length ? SysStringLen(*string) : length;
    if (kept > 0) std::memcpy(fresh, *string, std::size_t{kept} * sizeof(OLECHAR));
    return Replace(string, fresh);
}

void SysFreeString(BSTR string) {
    if (string != nullptr) std::free(BlockOf(string));
}

UINT SysStringByteLen(BSTR string) {
    if (string == nullptr) return 0;
    ULONG stored;
    std::memcpy(&stored, BlockOf(string) + 4, sizeof stored);
    return stored;
}

UINT SysStringLen(BSTR string) { return SysStringByteLen(string) / sizeof(OLECHAR); }
