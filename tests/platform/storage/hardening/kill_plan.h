// The sequence of operations the kill test's writer applies, shared by the
// writer and the harness that checks the file after each kill: the same
// seed and starting tree always give the same operations and states.
#pragma once

#include <random>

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
    const Node& State() const { return model_.root; }

private:
    std::mt19937_64 rng_;
    Model model_;
    GeneratorLimits limits_{.max_elements = 30, .max_total_bytes = 160 * 1024, .max_depth = 3, .failing_operations = false};
};

}  // namespace hardening
