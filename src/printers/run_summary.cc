/*
 * Reports a run's counts in one line, with "file" singular only for one change.
 */
#include "run_summary.h"

#include "report.h"

void report_summary(const run_counts &counts, bool checking) {
    report("%zu file%s %s, %zu unchanged, %zu failed", counts.changes,
           counts.changes == 1 ? "" : "s", checking ? "would change" : "trimmed", counts.unchanged,
           counts.failed);
}
