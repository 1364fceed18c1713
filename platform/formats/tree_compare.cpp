/*
 * Walks two element trees in lockstep and reports how they differ, one small piece per call of
 * Step. Both child lists of a storage pair are sorted into name order and merged with two cursors,
 * and a matching pair of storages pushes a new level on a stack, so the walk is depth first
 * without recursion. Streams of equal size are parked with the differences found so far and read
 * chunk by chunk in later steps, before the walk moves on. A failed listing, open or read drops
 * the stack and the open streams and ends the comparison.
 */
#include "platform/formats/tree_compare.h"

#include <algorithm>
#include <cstring>

#include "platform/text/ascii.h"

namespace formats {

// One pair of storages being merged. i and j index the next unhandled child on each side, and both
// storages stay open because their children are opened through them.
struct TreeComparison::Level {
    std::unique_ptr<TreeStorage> a, b;
    std::vector<ElementRecord> children_a, children_b;
    std::size_t i = 0, j = 0;
    std::vector<std::u16string> path;
};

struct TreeComparison::Content {
    std::unique_ptr<TreeStream> a, b;
    Difference pending;  // the pair's differences so far
};

// Length decides before any character, so "Z" sorts before "AA". SortByName and the merge in Step
// must share this order, or matching names would miss each other.
int CompareElementNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = AsciiUpper(a[i]);
        const char16_t y = AsciiUpper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

namespace {

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

void SortByName(std::vector<ElementRecord>* records) {
    std::sort(records->begin(), records->end(), [](const ElementRecord& x, const ElementRecord& y) {
        return CompareElementNames(x.name, y.name) < 0;
    });
}

}  // namespace

TreeComparison::TreeComparison(const ElementRecord& root_a, std::unique_ptr<TreeStorage> a,
                               const ElementRecord& root_b, std::unique_ptr<TreeStorage> b, bool ignore_times)
    : ignore_times_(ignore_times),
      root_a_(root_a),
      root_b_(root_b),
      start_a_(std::move(a)),
      start_b_(std::move(b)),
      buffer_a_(new char[kChunk]),
      buffer_b_(new char[kChunk]) {}

// Defined here because Level and Content are complete here; the header only declares them, and
// destroying the members that hold them needs the full types.
TreeComparison::~TreeComparison() = default;

// Type, name and content are left to ComparePair, which knows whether they apply to the pair.
unsigned TreeComparison::FieldDifferences(const ElementRecord& a, const ElementRecord& b, bool root) const {
    unsigned fields = 0;
    if (a.size != b.size) fields |= kSizeField;
    if (std::memcmp(&a.clsid, &b.clsid, sizeof a.clsid) != 0) fields |= kClassField;
    if (a.state_bits != b.state_bits) fields |= kStateBitsField;
    if (!ignore_times_ && !root) {
        if (!SameTime(a.modified, b.modified)) fields |= kModifiedField;
        if (!SameTime(a.created, b.created)) fields |= kCreatedField;
    }
    return fields;
}

// The path is taken by value because a caller may pass the one stored in content_, which is reset
// here. References into levels_ die too, so callers must return at once.
TreeComparison::State TreeComparison::Fail(int file, std::vector<std::u16string> path, HRESULT hr) {
    failure_ = {file, std::move(path), hr};
    content_.reset();
    levels_.clear();
    state_ = State::kFailed;
    return state_;
}

// The level joins the stack after both sides are listed and sorted, so Step meets complete,
// ordered lists. Two empty storages are pushed as well and popped by the next Step.
TreeComparison::State TreeComparison::Descend(std::unique_ptr<TreeStorage> a, std::unique_ptr<TreeStorage> b,
                                              std::vector<std::u16string> path) {
    Level level;
    HRESULT hr = a->Children(&level.children_a);
    if (FAILED(hr)) return Fail(0, std::move(path), hr);
    hr = b->Children(&level.children_b);
    if (FAILED(hr)) return Fail(1, std::move(path), hr);
    SortByName(&level.children_a);
    SortByName(&level.children_b);
    level.a = std::move(a);
    level.b = std::move(b);
    level.path = std::move(path);
    levels_.push_back(std::move(level));
    return State::kRunning;
}

TreeComparison::State TreeComparison::ComparePair(Level& level, const ElementRecord& a, const ElementRecord& b,
                                                  std::vector<Difference>* found) {
    std::vector<std::u16string> path = level.path;
    path.push_back(a.name);
    Difference difference{DifferenceKind::kDiffers, path, a, b, 0};
    if (a.type != b.type) {
        difference.fields = kTypeField;
        found->push_back(std::move(difference));
        return State::kRunning;
    }
    // Paired names can differ in ASCII case alone, since anything more gives them a nonzero order.
    if (a.name != b.name) difference.fields |= kNameField;
    difference.fields |= FieldDifferences(a, b, false);
    // Unequal sizes already prove a difference, so such streams are reported below without being
    // opened.
    if (a.type == kStreamType && a.size == b.size) {
        auto content = std::make_unique<Content>();
        HRESULT hr = level.a->OpenStream(a, &content->a);
        if (FAILED(hr)) return Fail(0, std::move(path), hr);
        hr = level.b->OpenStream(b, &content->b);
        if (FAILED(hr)) return Fail(1, std::move(path), hr);
        content->pending = std::move(difference);
        content_ = std::move(content);
        return State::kRunning;
    }
    // Reported before descending, so that a storage precedes its contents in *found.
    if (difference.fields != 0) found->push_back(difference);
    if (a.type != kStorageType) return State::kRunning;
    std::unique_ptr<TreeStorage> child_a;
    std::unique_ptr<TreeStorage> child_b;
    HRESULT hr = level.a->OpenStorage(a, &child_a);
    if (FAILED(hr)) return Fail(0, std::move(path), hr);
    hr = level.b->OpenStorage(b, &child_b);
    if (FAILED(hr)) return Fail(1, std::move(path), hr);
    return Descend(std::move(child_a), std::move(child_b), std::move(path));
}

// With full reads, two equal streams of 1.5 MiB take three steps: 1 MiB, 0.5 MiB, then 0 bytes,
// which ends the pair.
TreeComparison::State TreeComparison::ContinueContent(std::vector<Difference>* found) {
    Content& content = *content_;
    ULONG got_a = 0;
    ULONG got_b = 0;
    HRESULT hr = content.a->Read(buffer_a_.get(), kChunk, &got_a);
    if (FAILED(hr)) return Fail(0, content.pending.path, hr);
    hr = content.b->Read(buffer_b_.get(), kChunk, &got_b);
    if (FAILED(hr)) return Fail(1, content.pending.path, hr);
    // The counts are compared first, so memcmp runs over a length both buffers hold.
    const bool differ = got_a != got_b || std::memcmp(buffer_a_.get(), buffer_b_.get(), got_a) != 0;
    if (!differ && got_a != 0) return State::kRunning;
    if (differ) content.pending.fields |= kContentField;
    if (content.pending.fields != 0) found->push_back(std::move(content.pending));
    content_.reset();
    return State::kRunning;
}

TreeComparison::State TreeComparison::Step(std::vector<Difference>* found) {
    if (state_ != State::kRunning) return state_;
    if (content_) return ContinueContent(found);
    if (!root_done_) {
        root_done_ = true;
        const unsigned fields = FieldDifferences(root_a_, root_b_, true);
        if (fields != 0) found->push_back({DifferenceKind::kDiffers, {}, root_a_, root_b_, fields});
        return Descend(std::move(start_a_), std::move(start_b_), {});
    }
    // A loop, because finishing the last child of a last child can end several levels at once.
    while (!levels_.empty() && levels_.back().i == levels_.back().children_a.size() &&
           levels_.back().j == levels_.back().children_b.size())
        levels_.pop_back();
    if (levels_.empty()) {
        state_ = State::kDone;
        return state_;
    }
    Level& level = levels_.back();
    // An exhausted side is checked before its cursor is used as an index. For A {a, c} and B {b,
    // c} the orders are -1, 1 and 0: a alone, b alone, then the pair c.
    const int order = level.i == level.children_a.size()   ? 1
                      : level.j == level.children_b.size() ? -1
                                                           : CompareElementNames(level.children_a[level.i].name,
                                                                                 level.children_b[level.j].name);
    if (order != 0) {
        // The conditional evaluates one branch, so only the cursor of the lone element's side
        // advances.
        const ElementRecord& lone = order < 0 ? level.children_a[level.i++] : level.children_b[level.j++];
        Difference difference{order < 0 ? DifferenceKind::kOnlyInA : DifferenceKind::kOnlyInB, level.path, {}, {}, 0};
        difference.path.push_back(lone.name);
        (order < 0 ? difference.a : difference.b) = lone;
        found->push_back(std::move(difference));
        return State::kRunning;
    }
    // The pair's records are copied: descending may grow levels_.
    const ElementRecord a = level.children_a[level.i++];
    const ElementRecord b = level.children_b[level.j++];
    return ComparePair(level, a, b, found);
}

}  // namespace formats
