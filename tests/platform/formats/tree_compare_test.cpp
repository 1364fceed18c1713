// The comparison of two element trees, over trees kept in memory: each kind
// of difference, their order, content compared across the chunk size, the
// root's own rules, and a read failure that stops the walk where it was.
#include "platform/formats/tree_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using formats::Difference;
using formats::DifferenceKind;
using formats::ElementRecord;
using formats::TreeComparison;

// Compares pairs of element trees held in memory, by driving a TreeComparison one Step at a time
// until it leaves kRunning. Node values describe a tree, and MemoryStorage and MemoryStream serve
// it through the interfaces that the comparison reads from. Both adapters keep references into the
// Node trees, so a tree has to stay alive and in place while its comparison runs. The tests start
// from two equal trees, change one of them, and check the reported differences as short text
// lines, or the failure that ended the walk.
struct Node {
    ElementRecord record;
    std::string content;
    std::vector<Node> children;
    HRESULT read_failure = S_OK;  // what reading the content gives
};

// Takes the recorded size from the content, so "12345" gives a record of 5 bytes. A test that
// later assigns content directly keeps that recorded size, so it must use text of the same length
// unless a size mismatch is wanted.
Node Stream(std::u16string name, std::string content) {
    Node node;
    node.record.name = std::move(name);
    node.record.type = formats::kStreamType;
    node.record.size = content.size();
    // The size is read above, before this move empties the parameter.
    node.content = std::move(content);
    return node;
}

// Sets only the name, the type and the children. The class, state bits and times keep the record's
// defaults, so two storages built alike compare equal until a test changes one.
Node Storage(std::u16string name, std::vector<Node> children) {
    Node node;
    node.record.name = std::move(name);
    node.record.type = formats::kStorageType;
    node.children = std::move(children);
    return node;
}

class MemoryStream : public formats::TreeStream {
public:
    explicit MemoryStream(const Node& node) : node_(node) {}
    // Serves the content in pieces and reports the end as a successful read of zero bytes. With
    // "12345" and a size of 3, successive calls give 3, 2 and then 0 bytes. The position never
    // passes the content's size, so the unsigned subtraction cannot wrap.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        // Checked before anything is written, so a failing node fails on its first read and leaves
        // the buffer and the count untouched.
        if (FAILED(node_.read_failure)) return node_.read_failure;
        *read = static_cast<ULONG>(std::min<std::size_t>(size, node_.content.size() - at_));
        std::memcpy(buffer, node_.content.data() + at_, *read);
        at_ += *read;
        return S_OK;
    }

private:
    const Node& node_;
    std::size_t at_ = 0;
};

class MemoryStorage : public formats::TreeStorage {
public:
    explicit MemoryStorage(const Node& node) : node_(node) {}
    // Appends the records in the order the node holds them, without sorting. The name order that
    // the tests expect therefore has to come from the comparison.
    HRESULT Children(std::vector<ElementRecord>* children) override {
        for (const Node& child : node_.children) children->push_back(child.record);
        return S_OK;
    }
    HRESULT OpenStorage(const ElementRecord& child, std::unique_ptr<formats::TreeStorage>* out) override {
        *out = std::make_unique<MemoryStorage>(Find(child));
        return S_OK;
    }
    HRESULT OpenStream(const ElementRecord& child, std::unique_ptr<formats::TreeStream>* out) override {
        *out = std::make_unique<MemoryStream>(Find(child));
        return S_OK;
    }

private:
    // Matches the name exactly, case included. When "Data" is paired with "DATA", each side must
    // be opened with the record that its own storage listed, or this lookup records a test
    // failure.
    const Node& Find(const ElementRecord& record) const {
        for (const Node& child : node_.children)
            if (child.record.name == record.name) return child;
        ADD_FAILURE() << "no such child";
        // ADD_FAILURE does not leave the function, so some valid reference still has to be
        // returned.
        return node_;
    }
    const Node& node_;
};

// The differences as lines: "A path", "B path" or "D path fields".
std::vector<std::string> Lines(const std::vector<Difference>& differences) {
    std::vector<std::string> lines;
    for (const Difference& difference : differences) {
        std::string line = difference.kind == DifferenceKind::kOnlyInA   ? "A "
                           : difference.kind == DifferenceKind::kOnlyInB ? "B "
                                                                         : "D ";
        // Narrows each UTF-16 unit to one byte, which is enough for these names: U+00C9 becomes
        // the byte C9 that the expected line "B /\xC9mpty" spells.
        for (const std::u16string& name : difference.path) line += "/" + std::string(name.begin(), name.end());
        // The root has an empty path and would otherwise print no slash at all.
        if (difference.path.empty()) line += "/";
        // The fields form a bit mask, printed as one decimal number, so two changed fields give
        // the sum of their bits.
        if (difference.kind == DifferenceKind::kDiffers) line += " " + std::to_string(difference.fields);
        lines.push_back(line);
    }
    return lines;
}

struct Outcome {
    TreeComparison::State state;
    std::vector<std::string> lines;
    // Counts the steps that returned kRunning; the last one, which ends the walk, is not included.
    int steps = 0;
};

Outcome Compare(const Node& a, const Node& b, bool ignore_times) {
    // The root records are passed in separately because no parent storage exists to list them.
    TreeComparison comparison(a.record, std::make_unique<MemoryStorage>(a), b.record, std::make_unique<MemoryStorage>(b),
                              ignore_times);
    std::vector<Difference> found;
    Outcome outcome{TreeComparison::State::kRunning, {}, 0};
    while ((outcome.state = comparison.Step(&found)) == TreeComparison::State::kRunning) ++outcome.steps;
    outcome.lines = Lines(found);
    return outcome;
}

// The test cases address these children by index: 0 is Data, 1 is Dir with its leaf, and 2 is
// Empty. Reordering them would change what the cases do.
Node Base() {
    Node root = Storage(u"Root Entry", {Stream(u"Data", "12345"), Storage(u"Dir", {Stream(u"leaf", "abc")}),
                                        Storage(u"Empty", {})});
    return root;
}

TEST(TreeComparison, FindsEachKindOfDifferenceInNameOrder) {
    using formats::kClassField;
    using formats::kContentField;
    using formats::kCreatedField;
    using formats::kModifiedField;
    using formats::kNameField;
    using formats::kSizeField;
    using formats::kStateBitsField;
    using formats::kTypeField;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the tree they are given.
        void (*change)(Node& root);
        bool ignore_times;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the same", [](Node&) {}, false, {}},
        {"size", [](Node& r) { r.children[0] = Stream(u"Data", "123"); }, false, {"D /Data " + std::to_string(kSizeField)}},
        {"content", [](Node& r) { r.children[0].content = "12346"; }, false,
         {"D /Data " + std::to_string(kContentField)}},
        {"only in A, a storage without what it holds", [](Node& r) { r.children.erase(r.children.begin() + 1); },
         false, {"A /Dir"}},
        {"only in B", [](Node& r) { r.children[1].children.push_back(Stream(u"new", "")); }, false, {"B /Dir/new"}},
        {"type, and nothing below it", [](Node& r) { r.children[1] = Stream(u"Dir", "x"); }, false,
         {"D /Dir " + std::to_string(kTypeField)}},
        {"a name in another case pairs", [](Node& r) { r.children[0].record.name = u"DATA"; }, false,
         {"D /Data " + std::to_string(kNameField)}},
        {"a non-ASCII letter in another case does not pair",
         [](Node& r) { r.children[2].record.name = u"\u00C9mpty"; }, false, {"A /Empty", "B /\xC9mpty"}},
        {"class and state bits of a storage",
         [](Node& r) {
             r.children[2].record.clsid.Data1 = 7;
             r.children[2].record.state_bits = 0x10;
         },
         false, {"D /Empty " + std::to_string(kClassField | kStateBitsField)}},
        {"times", [](Node& r) { r.children[1].record.modified.dwLowDateTime = 1; r.children[1].record.created.dwHighDateTime = 2; },
         false, {"D /Dir " + std::to_string(kModifiedField | kCreatedField)}},
        {"times left out", [](Node& r) { r.children[1].record.modified.dwLowDateTime = 1; }, true, {}},
        {"the root's times are the files' own", [](Node& r) { r.record.modified.dwLowDateTime = 1; }, false, {}},
        {"the root's class", [](Node& r) { r.record.clsid.Data2 = 1; }, false, {"D / " + std::to_string(kClassField)}},
        {"a storage before what it holds, names by length first",
         [](Node& r) {
             // Three changes at different depths fix the order of the report. "Z" has one letter
             // and comes before "Dir" with three, though it was added last, and Dir's own change
             // comes before that of its leaf.
             r.children[1].record.state_bits = 1;
             r.children[1].children[0].content = "abd";
             r.children.push_back(Stream(u"Z", ""));
         },
         false, {"B /Z", "D /Dir " + std::to_string(kStateBitsField), "D /Dir/leaf " + std::to_string(kContentField)}},
    };
    const Node a = Base();
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's change does not reach the next.
        Node b = Base();
        c.change(b);
        EXPECT_EQ(Compare(a, b, c.ignore_times).lines, c.expected) << c.name;
    }
}

TEST(TreeComparison, ComparesContentAChunkAtATimeAcrossTheChunkSize) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t changed;  // the byte of B that differs, or size for none
    };
    // The cases are placed relative to the real chunk size, so they stay on its boundaries if that
    // size changes.
    const std::size_t chunk = TreeComparison::kChunk;
    const std::vector<Case> cases = {
        {"the last byte of the first chunk", chunk + 10, chunk - 1},
        {"the first byte of the second chunk", chunk + 10, chunk},
        {"the last byte", 2 * chunk + 1, 2 * chunk},
        {"none, exactly two chunks", 2 * chunk, 2 * chunk},
    };
    for (const Case& c : cases) {
        Node a = Storage(u"Root Entry", {Stream(u"big", std::string(c.size, 'x'))});
        Node b = a;
        // A changed position equal to the size means that no byte differs. The replacement keeps
        // the length, so only content can differ.
        if (c.changed < c.size) b.children[0].content[c.changed] = 'y';
        const Outcome outcome = Compare(a, b, false);
        // One stream yields at most one difference. The step count below is a lower bound: a
        // change at offset chunk needs at least 2 + 1 steps, and two equal chunks need at least 2
        // + 2.
        EXPECT_EQ(outcome.lines.size(), c.changed < c.size ? 1u : 0u) << c.name;
        // One step for the root, one for the pair, one per chunk read.
        EXPECT_GE(outcome.steps, static_cast<int>(2 + std::min(c.changed, c.size) / chunk)) << c.name;
    }
}

TEST(TreeComparison, AReadFailureStopsTheWalkAndSaysWhere) {
    struct Case {
        const char* name;
        bool in_b;
    };
    for (const Case& c : std::vector<Case>{{"in A", false}, {"in B", true}}) {
        // By length and then letter, the walk meets A, then Dir with its failing stream, then Zed.
        // This puts one finished pair before the failure and one after it.
        Node a = Storage(u"Root Entry", {Stream(u"A", "1"), Storage(u"Dir", {Stream(u"bad", "22")}), Stream(u"Zed", "3")});
        Node b = a;
        // Gives the walk a difference to report before it reaches the failing stream.
        b.children[0].content = "2";
        (c.in_b ? b : a).children[1].children[0].read_failure = E_FAIL;
        // Built here and not through Compare, because the failure details have to be read from the
        // comparison object afterwards.
        TreeComparison comparison(a.record, std::make_unique<MemoryStorage>(a), b.record,
                                  std::make_unique<MemoryStorage>(b), false);
        std::vector<Difference> found;
        TreeComparison::State state;
        while ((state = comparison.Step(&found)) == TreeComparison::State::kRunning) {
        }
        EXPECT_EQ(state, TreeComparison::State::kFailed) << c.name;
        EXPECT_EQ(comparison.Step(&found), TreeComparison::State::kFailed) << c.name << ": it stays failed";
        // The file is given as an index: 0 for the first tree and 1 for the second.
        EXPECT_EQ(comparison.failure().file, c.in_b ? 1 : 0) << c.name;
        EXPECT_EQ(comparison.failure().path, (std::vector<std::u16string>{u"Dir", u"bad"})) << c.name;
        EXPECT_EQ(comparison.failure().hr, E_FAIL) << c.name;
        EXPECT_EQ(Lines(found), std::vector<std::string>{"D /A " + std::to_string(formats::kContentField)})
            << c.name << ": what was found before stays";
    }
}

}  // namespace
