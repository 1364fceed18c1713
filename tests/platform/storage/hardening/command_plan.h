// Random cfbtool commands that change a file (put, rm -r, mv, mkdir -p,
// setclass, setstate, pack -f), chosen from the file's expected content,
// with the content each one leads to. The kill test runs them one by one and
// kills them at random instants.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "tests/platform/storage/hardening/tree_model.h"

namespace hardening {

// What a command may change: the tree, and the root's CLSID and state bits
// (the commands set those of the root only, which no command removes).
struct FileState {
    Node tree;
    CLSID clsid{};
    std::uint32_t state_bits = 0;
};

// The first difference between two states as a sentence, or "".
std::string StateDifference(const FileState& expected, const FileState& actual);

struct ToolCommand {
    std::string kind;               // the cfbtool command: "put", "rm", ...
    std::vector<std::string> args;  // what follows "cfbtool"
    FileState after;
};

// Element names it makes are short lower-case ASCII ones, so that paths
// need no escaping. The sources a command reads (put's file, pack's
// folder) are written below `work` (an existing folder, emptied of earlier
// sources by the call).
class CommandPlan {
public:
    CommandPlan(std::uint64_t seed, std::string file, std::string work) : rng_(seed), file_(std::move(file)),
                                                                         work_(std::move(work)) {}

    ToolCommand Next(const FileState& before);

private:
    std::uint64_t Uniform(std::uint64_t lo, std::uint64_t hi) {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_);
    }
    std::u16string FreshName();
    std::string StreamBytes();
    ToolCommand Put(const FileState& before, const Path& path);
    ToolCommand Pack();

    std::mt19937_64 rng_;
    std::string file_;
    std::string work_;
    std::uint64_t names_ = 0;
};

// "/a/b" for a path of plain names.
std::string ToolPath(const Path& path);

}  // namespace hardening
