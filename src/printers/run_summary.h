// The line a run over several files ends with: how many it changed (or,
// checking, would change), left unchanged, and failed on.
#pragma once

#include <cstddef>

struct run_counts {
    std::size_t changes = 0;
    std::size_t unchanged = 0;
    std::size_t failed = 0;
};

// checking: --check's words ("would change") instead of --in-place's.
void report_summary(const run_counts &counts, bool checking);
