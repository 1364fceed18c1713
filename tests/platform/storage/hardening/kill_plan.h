// The sequence of operations the kill test's writer applies, shared by the
// writer and the harness that checks the file after each kill: the same
// seed and starting tree always give the same operations and states. The
// writer applies them one call at a time, or in groups of changes.
#pragma once

#include <random>
#include <vector>

#include "tests/platform/storage/hardening/operations.h"

namespace hardening {

class KillPlan {
public:
    KillPlan(std::uint64_t seed, Model start) : rng_(seed), model_(std::move(start)) {}

    // The next operation; the model moves to the state after it.
    Operation Next() {
        const Operation op = NextOperation(rng_, model_, limits_);
        ApplyToModel(&model_, op);
        return op;
    }
    // The next group of changes: 1 to 6 operations, abandoned one time in
    // four; the model moves to the state after the group (the state before
    // it when abandoned).
    struct Group {
        std::vector<Operation> ops;
        bool abandoned = false;
    };
    Group NextGroup() {
        Group group;
        const std::size_t size = 1 + rng_() % 6;
        group.abandoned = rng_() % 4 == 0;
        Model trial = model_;
        for (std::size_t i = 0; i < size; ++i) {
            group.ops.push_back(NextOperation(rng_, trial, limits_));
            ApplyToModel(&trial, group.ops.back());
        }
        if (!group.abandoned) model_ = std::move(trial);
        return group;
    }
    const Node& State() const { return model_.root; }

private:
    std::mt19937_64 rng_;
    Model model_;
    GeneratorLimits limits_{.max_elements = 30, .max_total_bytes = 160 * 1024, .max_depth = 3, .failing_operations = false};
};

}  // namespace hardening
