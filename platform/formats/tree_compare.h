// Comparing two compound files element by element: the elements only one
// of them holds, and how the elements both hold differ. These are the rules
// `cfbtool diff` and Corvane's Compare With... both follow:
//
// - Names pair as the format orders them: shorter names first, then unit by
//   unit with ASCII letters upper-cased, so "Data" in one file pairs with
//   "DATA" in the other (a change of name); other letters that differ in
//   case only are different names. Pairs and lone elements come in that
//   order, a storage before what it holds.
// - An element only one file holds is one difference; what a storage of
//   that kind holds is not listed.
// - Two elements of different types differ in type and nothing else is
//   compared (nor what a storage of the pair holds).
// - Otherwise they are compared by name (its case), size, content (two
//   streams of the same size), class, state bits, modification and creation
//   time (unless times are left out); the root by size, class and state
//   bits only, its times being the files' own. Content is read a chunk at a
//   time, never whole.
//
// The files are read through TreeStorage and TreeStream, which each client
// implements over the interfaces it reaches files by, so the walk does not
// know which. It goes in steps, so that a window can compare a slice at a
// time between its events and stop whenever it likes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

namespace formats {

// What is compared of one element.
struct ElementRecord {
    std::u16string name;
    DWORD type = 0;  // STGTY_STORAGE 1, STGTY_STREAM 2, ...
    ULONGLONG size = 0;
    GUID clsid{};
    DWORD state_bits = 0;
    FILETIME modified{};
    FILETIME created{};
};

inline constexpr DWORD kStorageType = 1;
inline constexpr DWORD kStreamType = 2;

// The order names pair in (above): negative, 0 or positive.
int CompareElementNames(std::u16string_view a, std::u16string_view b);

class TreeStream {
public:
    virtual ~TreeStream() = default;
    // Reads up to `size` bytes from the current position into `buffer`;
    // *read is how many (0 at the end). A failure's HRESULT otherwise.
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
};

class TreeStorage {
public:
    virtual ~TreeStorage() = default;
    // The records of the storage's children, in any order.
    virtual HRESULT Children(std::vector<ElementRecord>* children) = 0;
    // The child `child` (one of Children()' records) opened for reading,
    // owned by the caller.
    virtual HRESULT OpenStorage(const ElementRecord& child, std::unique_ptr<TreeStorage>* storage) = 0;
    virtual HRESULT OpenStream(const ElementRecord& child, std::unique_ptr<TreeStream>* stream) = 0;
};

// The fields in which two elements differ, as bits.
enum DifferenceField : unsigned {
    kTypeField = 1u << 0,
    kNameField = 1u << 1,
    kSizeField = 1u << 2,
    kContentField = 1u << 3,
    kClassField = 1u << 4,
    kStateBitsField = 1u << 5,
    kModifiedField = 1u << 6,
    kCreatedField = 1u << 7,
};

enum class DifferenceKind { kOnlyInA, kOnlyInB, kDiffers };

struct Difference {
    DifferenceKind kind = DifferenceKind::kDiffers;
    // The names from the root to the element (empty for the root), A's
    // spelling for a pair.
    std::vector<std::u16string> path;
    ElementRecord a;  // for kOnlyInA and kDiffers
    ElementRecord b;  // for kOnlyInB and kDiffers
    unsigned fields = 0;  // kDiffers: DifferenceField bits
};

// Why a comparison stopped: which file (0 for A, 1 for B), at which path
// (the storage listed or the element opened or read), and the failure.
struct CompareFailure {
    int file = 0;
    std::vector<std::u16string> path;
    HRESULT hr = S_OK;
};

class TreeComparison {
public:
    // Compares the trees below the roots `a` and `b` (whose own records are
    // `root_a` and `root_b`); leaves the times out with `ignore_times`.
    TreeComparison(const ElementRecord& root_a, std::unique_ptr<TreeStorage> a, const ElementRecord& root_b,
                   std::unique_ptr<TreeStorage> b, bool ignore_times);
    ~TreeComparison();

    enum class State { kRunning, kDone, kFailed };
    // Does one piece of the work (one pair or lone element, or one chunk of
    // two streams' content) and appends to *found the differences it
    // completes, in the order above. kRunning while work is left; kDone at
    // the end; kFailed when reading a file failed (failure() says where;
    // what was found before stays found). After kDone or kFailed it returns
    // the same again and does nothing.
    State Step(std::vector<Difference>* found);
    const CompareFailure& failure() const { return failure_; }

    // Bytes of each file read a chunk at a time.
    static constexpr ULONG kChunk = 1u << 20;

private:
    struct Level;
    struct Content;
    State Fail(int file, std::vector<std::u16string> path, HRESULT hr);
    State Descend(std::unique_ptr<TreeStorage> a, std::unique_ptr<TreeStorage> b, std::vector<std::u16string> path);
    State ComparePair(Level& level, const ElementRecord& a, const ElementRecord& b, std::vector<Difference>* found);
    State ContinueContent(std::vector<Difference>* found);
    unsigned FieldDifferences(const ElementRecord& a, const ElementRecord& b, bool root) const;

    bool ignore_times_;
    State state_ = State::kRunning;
    CompareFailure failure_;
    bool root_done_ = false;
    ElementRecord root_a_, root_b_;
    std::unique_ptr<TreeStorage> start_a_, start_b_;
    std::vector<Level> levels_;
    std::unique_ptr<Content> content_;
    std::unique_ptr<char[]> buffer_a_, buffer_b_;
};

}  // namespace formats
