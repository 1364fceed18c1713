// Model-based random testing: random operations go to the engine and to a
// plain in-memory model at once; after every step the engine's listing and
// contents must equal the model's, and after closing and reopening the file
// as well. Besides the one-call operations of operations.h, the run keeps
// streams open across steps (writing, reading, resizing and cloning through
// them) so that the rules about open and reverted elements are exercised.
//
// A failure names its seed; HARDENING_MODEL_SEED=N runs that seed alone and
// HARDENING_MODEL_SEEDS=N runs seeds 1..N (16 by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/operations.h"

namespace hardening {
namespace {

// A stream kept open across steps, with the position the test expects it to have. Once its element
// is removed it is marked reverted but stays in the list, so later steps can check that its calls
// return STG_E_REVERTED.
struct Handle {
    ComPtr<IStream> stream;
    std::uint64_t id = 0;
    std::uint64_t position = 0;
    bool reverted = false;
};

// Drives one seeded sequence against a fresh file and a model that starts as an empty root. The
// string-returning steps and checks give "" for success; other text is a failure, and Run stops at
// the first one.
class ModelRun {
public:
    explicit ModelRun(std::uint64_t seed) : rng_(seed), file_(dir_.File("model.cfb")) {
        limits_.failing_operations = true;
        model_.root.storage = true;
        model_.root.id = model_.next_id++;
    }

    // Runs the steps; returns "" or what went wrong, with the recent steps.
    std::string Run(int steps) {
        HRESULT hr = CreateFile(file_, &root_);
        if (FAILED(hr)) return "StgCreateDocfile failed with " + HrText(hr);
        for (int step = 0; step < steps; ++step) {
            std::string failure = Step();
            if (failure.empty()) failure = Compare();
            if (!failure.empty()) return "step " + std::to_string(step) + ": " + failure + Recent();
        }
        // Closes the file once more, so that changes made since the last random reopen are also
        // checked from the stored file.
        std::string failure = Reopen();
        return failure.empty() ? failure : "final reopen: " + failure + Recent();
    }

private:
    // Both ends are included and lo must not exceed hi. Callers that pass size() - 1 must rule out
    // an empty list first, because the unsigned subtraction would wrap.
    std::uint64_t Uniform(std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_);
    }

    // Called before the engine is asked to act, so the failing step is the last one listed.
    void Note(const std::string& what) {
        recent_.push_back(what);
        if (recent_.size() > 12) recent_.pop_front();
    }

    std::string Recent() const {
        std::string out = "\nlast steps:";
        for (const auto& s : recent_) out += "\n  " + s;
        return out;
    }

    // Rebuilds the set from the handles instead of removing single ids, because a stream and its
    // clones share one id: closing one of them must leave the id open while another is live.
    // Needed after handles are closed or reverted, or a stream is newly opened.
    void RefreshOpen() {
        model_.open.clear();
        for (const auto& h : handles_)
            if (!h.reverted) model_.open.insert(h.id);
    }

    // Looks the node up by id in the current tree, since a path or pointer kept from an earlier
    // step could be stale. Null when the id is no longer in the tree.
    Node* NodeOf(const Handle& h) {
        Path path;
        return PathOfId(model_.root, h.id, &path) ? Find(model_.root, path) : nullptr;
    }

    // Out of 100 rolls, 62 change the tree, 8 open a stream, 27 use an open one (or open one if
    // there is none), 1 closes all streams and 2 reopen the file.
    std::string Step() {
        const std::uint64_t roll = Uniform(0, 99);
        if (roll < 62) return TreeStep();
        if (roll < 70) return OpenHandle();
        if (roll < 97) return handles_.empty() ? OpenHandle() : HandleStep();
        if (roll < 98) {
            Note("close every open stream");
            handles_.clear();
            RefreshOpen();
            return {};
        }
        return Reopen();
    }

    std::string TreeStep() {
        const Operation op = NextOperation(rng_, model_, limits_);
        Note(Describe(op));
        const Expected expected = ApplyToModel(&model_, op);
        const HRESULT hr = ApplyToEngine(root_.get(), op);
        if (hr != expected.hr) return Describe(op) + " returned " + HrText(hr) + ", expected " + HrText(expected.hr);
        // Every handle with a removed id is reverted, clones included; the rebuild that follows
        // then drops those ids from the open set.
        for (auto& h : handles_)
            if (std::count(expected.removed.begin(), expected.removed.end(), h.id)) h.reverted = true;
        RefreshOpen();
        return {};
    }

    std::string OpenHandle() {
        std::vector<Path> storages, streams;
        ListPaths(model_.root, &storages, &streams);
        // A tree without streams makes this a step that does nothing, and the draw below needs a
        // non-empty list.
        if (streams.empty()) return {};
        const Path path = streams[Uniform(0, streams.size() - 1)];
        const std::uint64_t id = Find(model_.root, path)->id;
        Note("open stream \"" + PathText(path) + "\"");
        // A stream that already has a live handle must refuse a second open; reverted handles do
        // not count.
        const HRESULT expected = model_.open.count(id) ? STG_E_ACCESSDENIED : S_OK;
        ComPtr<IStorage> parent;
        // The path without its last part names the parent, and is empty for a stream directly in
        // the root. The parent is released on return while the stream is kept, so the stream must
        // work without it.
        HRESULT hr = OpenStoragePath(root_.get(), Path(path.begin(), path.end() - 1), kReadWrite, &parent);
        if (FAILED(hr)) return "opening the storages to \"" + PathText(path) + "\" failed with " + HrText(hr);
        Handle h;
        hr = parent->OpenStream(path.back().c_str(), nullptr, kReadWrite, 0, h.stream.Out());
        if (hr != expected) return "OpenStream returned " + HrText(hr) + ", expected " + HrText(expected);
        if (SUCCEEDED(hr)) {
            h.id = id;
            handles_.push_back(std::move(h));
            RefreshOpen();
        }
        return {};
    }

    std::string Seek(Handle& h, std::uint64_t position) {
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(position);
        ULARGE_INTEGER now{};
        const HRESULT hr = h.stream->Seek(move, STREAM_SEEK_SET, &now);
        // A reverted stream passes when it answers STG_E_REVERTED; its recorded position then
        // stays as it was.
        if (hr != (h.reverted ? STG_E_REVERTED : S_OK)) return "Seek returned " + HrText(hr);
        if (!h.reverted) {
            if (now.QuadPart != position) return "Seek landed at " + std::to_string(now.QuadPart);
            h.position = position;
        }
        return {};
    }

    // Reads n bytes at the handle's position and compares them with the model.
    std::string ReadAndCompare(Handle& h, std::uint64_t n) {
        std::string buf(n, '\0');
        ULONG got = 0;
        const HRESULT hr = h.stream->Read(buf.data(), static_cast<ULONG>(n), &got);
        if (h.reverted) return hr == STG_E_REVERTED ? std::string() : "Read on a reverted stream returned " + HrText(hr);
        if (hr != S_OK) return "Read returned " + HrText(hr);
        const std::string& bytes = NodeOf(h)->bytes;
        // The position may lie past the end, where substr would throw. With 100 bytes, reading 50
        // at 80 must give 20 bytes, and reading at 150 must give none, both with S_OK.
        const std::string want = h.position >= bytes.size() ? std::string() : bytes.substr(h.position, n);
        // Capped at n so that a wrong count from the engine is reported by the next check instead
        // of growing the buffer.
        buf.resize(std::min<std::size_t>(got, n));
        if (got != want.size()) return "Read gave " + std::to_string(got) + " bytes, expected " + std::to_string(want.size());
        if (buf != want) return "Read gave other bytes than were written";
        h.position += got;
        return {};
    }

    std::string HandleStep() {
        // The reference points into the vector, so it must not be used after a case adds or erases
        // a handle.
        Handle& h = handles_[Uniform(0, handles_.size() - 1)];
        Path path;
        const std::string name = h.reverted ? std::string("(reverted)")
                                 : PathOfId(model_.root, h.id, &path) ? "\"" + PathText(path) + "\""
                                                                       : std::string("?");
        Node* node = h.reverted ? nullptr : NodeOf(h);
        const std::uint64_t size = node ? node->bytes.size() : 0;
        // The result each direct call on the stream in the cases below must give.
        const HRESULT live = h.reverted ? STG_E_REVERTED : S_OK;
        switch (Uniform(0, 5)) {
            case 0: {  // write at a random place
                // May start up to 600 bytes past the end, to exercise the gap.
                const std::uint64_t offset = Uniform(0, size + 600);
                Operation op;
                op.kind = OpKind::Write;
                op.offset = offset;
                op.size = Uniform(0, 1) ? Uniform(1, 300) : Uniform(300, 6000);
                op.data_seed = static_cast<std::uint32_t>(rng_());
                Note("write through open stream " + name + " at " + std::to_string(offset) + ", " + std::to_string(op.size) + " bytes");
                if (std::string f = Seek(h, offset); !f.empty()) return f;
                const std::string data = WriteData(op);
                ULONG written = 0;
                const HRESULT hr = h.stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
                if (hr != live) return "Write returned " + HrText(hr);
                if (node) {
                    if (written != data.size()) return "Write wrote " + std::to_string(written) + " bytes";
                    // The gap reads as zeros: with 100 bytes, writing 50 at 400 grows the stream
                    // to 450 and leaves 100 to 399 zero.
                    if (node->bytes.size() < offset + data.size()) node->bytes.resize(offset + data.size(), '\0');
                    std::copy(data.begin(), data.end(), node->bytes.begin() + static_cast<std::ptrdiff_t>(offset));
                    h.position += written;
                }
                return {};
            }
            case 1: {  // read at a random place
                const std::uint64_t offset = Uniform(0, size + 100);
                const std::uint64_t n = Uniform(0, 5000);
                Note("read through open stream " + name + " at " + std::to_string(offset) + ", " + std::to_string(n) + " bytes");
                if (std::string f = Seek(h, offset); !f.empty()) return f;
                return ReadAndCompare(h, n);
            }
            case 2: {  // resize across the mini-stream cutoff
                ULARGE_INTEGER new_size;
                // The fixed sizes sit on and beside 64 and 4096. The random size is drawn even
                // when another entry is picked, so each resize uses the same number of calls to
                // Uniform.
                const std::uint64_t sizes[] = {0, 63, 64, 4095, 4096, 4097, Uniform(0, 9000)};
                new_size.QuadPart = sizes[Uniform(0, 6)];
                Note("set size of open stream " + name + " to " + std::to_string(new_size.QuadPart));
                const HRESULT hr = h.stream->SetSize(new_size);
                if (hr != live) return "SetSize returned " + HrText(hr);
                // Growth adds zeros. The handle's position is left alone, so after shrinking it
                // can lie past the end.
                if (node) node->bytes.resize(new_size.QuadPart, '\0');
                return {};
            }
            case 3: {  // clone, then read through the clone from the shared position
                Note("clone open stream " + name + " and read");
                Handle clone;
                const HRESULT hr = h.stream->Clone(clone.stream.Out());
                if (hr != live) return "Clone returned " + HrText(hr);
                if (!node) return {};
                clone.id = h.id;
                // The clone starts where the original stands and moves on its own from then on;
                // later steps through either handle would show a shared position.
                clone.position = h.position;
                if (std::string f = ReadAndCompare(clone, Uniform(0, 700)); !f.empty()) return "through the clone: " + f;
                // The open set needs no rebuild, as the live original already holds this id.
                handles_.push_back(std::move(clone));
                return {};
            }
            case 4: {  // Stat agrees with the model's size
                Note("stat open stream " + name);
                STATSTG stat{};
                const HRESULT hr = h.stream->Stat(&stat, STATFLAG_NONAME);
                if (hr != live) return "Stat returned " + HrText(hr);
                if (node && stat.cbSize.QuadPart != size)
                    return "Stat says " + std::to_string(stat.cbSize.QuadPart) + " bytes, expected " + std::to_string(size);
                return {};
            }
            default: {
                Note("close open stream " + name);
                // The index comes from the element's address. Later handles shift down, and h no
                // longer names the closed one.
                handles_.erase(handles_.begin() + (&h - handles_.data()));
                RefreshOpen();
                return {};
            }
        }
    }

    std::string Compare() {
        Node actual;
        std::string problem;
        // The callback supplies the content of streams this run holds open, which cannot be opened
        // a second time. It reads through a clone, so the handle's own position does not move.
        const HRESULT hr = ReadTree(root_.get(), &actual, &problem, [this](const Path& path, std::string* out) {
            const Node* node = Find(model_.root, path);
            for (auto& h : handles_) {
                if (h.reverted || !node || h.id != node->id) continue;
                ComPtr<IStream> clone;
                HRESULT hr = h.stream->Clone(clone.Out());
                if (FAILED(hr)) return hr;
                LARGE_INTEGER zero{};
                hr = clone->Seek(zero, STREAM_SEEK_SET, nullptr);
                return FAILED(hr) ? hr : ReadToEnd(clone.get(), out);
            }
            // No live handle explains a refusal here, so it is passed on as a failure.
            return STG_E_ACCESSDENIED;
        });
        if (FAILED(hr)) return "reading the tree: " + problem;
        return FirstDifference(model_.root, actual);
    }

    std::string Reopen() {
        Note("close and reopen the file");
        // Streams and root must go before the file is opened again, as they would still hold it.
        handles_.clear();
        RefreshOpen();
        root_.Reset();
        // The content is compared under a read-only open first, then under a writable one, whose
        // root stays open for the following steps.
        for (const DWORD mode : {STGM_READ | STGM_SHARE_DENY_WRITE, kReadWrite}) {
            const HRESULT hr = OpenFile(file_, mode, &root_);
            if (FAILED(hr)) return "StgOpenStorage(" + HrText(static_cast<HRESULT>(mode)) + ") failed with " + HrText(hr);
            if (std::string f = Compare(); !f.empty()) return "after reopening: " + f;
            if (mode != kReadWrite) root_.Reset();
        }
        return {};
    }

    // Source of all random choices; the distributions are library-defined, so a seed repeats its
    // run only with the same standard library.
    std::mt19937_64 rng_;
    // Declared before the path built from it and before the root and handles, so it is destroyed
    // after them: streams close first, then the root, then the directory goes.
    TempDir dir_;
    std::string file_;
    GeneratorLimits limits_;
    Model model_;
    ComPtr<IStorage> root_;
    std::vector<Handle> handles_;
    std::deque<std::string> recent_;
};

// A single seed takes precedence over a count.
std::vector<std::uint64_t> Seeds() {
    if (const char* one = std::getenv("HARDENING_MODEL_SEED")) return {std::strtoull(one, nullptr, 10)};
    std::uint64_t count = 16;
    if (const char* n = std::getenv("HARDENING_MODEL_SEEDS")) count = std::strtoull(n, nullptr, 10);
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = 1; s <= count; ++s) seeds.push_back(s);
    return seeds;
}

TEST(ModelBasedTest, RandomSequencesAgreeWithTheModel) {
    // The step count does not influence the choices, so a shorter run of a seed repeats the
    // beginning of a longer one.
    const int steps = std::getenv("HARDENING_MODEL_STEPS") ? std::atoi(std::getenv("HARDENING_MODEL_STEPS")) : 300;
    for (const std::uint64_t seed : Seeds()) {
        const std::string failure = ModelRun(seed).Run(steps);
        ASSERT_EQ(failure, "") << "seed " << seed << " (HARDENING_MODEL_SEED=" << seed << ")";
    }
}

}  // namespace
}  // namespace hardening
