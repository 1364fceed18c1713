// Random operations on a compound file, each one mutating call of the engine
// at most, applied alike to the engine and to the in-memory model.
//
// Because every operation is a single call, an interrupted or failed
// operation must leave the file holding either the model's state before it
// or the state after it. The generator only reads the model, so the same
// seed and the same starting tree always give the same sequence.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/tree_model.h"

namespace hardening {

enum class OpKind {
    CreateStream,      // CreateStream of a new empty stream
    CreateStorage,     // CreateStorage of a new empty storage
    ReplaceWithStream, // CreateStream with STGM_CREATE over an existing element
    Write,             // one Write at an offset, possibly past the end
    SetSize,           // SetSize up or down
    Rename,            // RenameElement
    Destroy,           // DestroyElement (recursive for storages)
    Move,              // MoveElementTo with STGMOVE_MOVE
    Copy,              // MoveElementTo with STGMOVE_COPY
    Commit,            // Commit of the root: no change to the content
};

struct Operation {
    OpKind kind = OpKind::Commit;
    Path parent;           // storage holding the element
    std::u16string name;   // the element
    std::u16string new_name;
    Path dest;             // destination storage of Move and Copy
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // bytes written, or the new size
    std::uint32_t data_seed = 0;
};

std::string Describe(const Operation& op);

// The bytes a Write operation writes.
std::string WriteData(const Operation& op);

struct GeneratorLimits {
    std::size_t max_elements = 40;
    std::size_t max_total_bytes = 256 * 1024;
    std::size_t max_depth = 3;
    // Also produce operations that must fail (duplicate names, missing
    // elements) with the code the engine documents.
    bool failing_operations = false;
};

// The model: a tree whose elements carry ids, the ids of elements some open
// object wraps, and the next free id.
struct Model {
    Node root;
    std::set<std::uint64_t> open;
    std::uint64_t next_id = 1;
};

// Gives every element of a tree read from a file a fresh id.
void AssignIds(Model* model);

Operation NextOperation(std::mt19937_64& rng, const Model& model, const GeneratorLimits& limits);

// What the call must return, and the ids of elements it removes (whose
// open objects become reverted). On success the model holds the new state.
struct Expected {
    HRESULT hr = S_OK;
    std::vector<std::uint64_t> removed;
};
Expected ApplyToModel(Model* model, const Operation& op);

// Performs the operation on the engine below root. The storages on the way
// are opened and released around the one mutating call.
HRESULT ApplyToEngine(IStorage* root, const Operation& op);

}  // namespace hardening
