/*
 * Records errors and failed edits in a document's outcome, and derives from it whether the output
 * may be committed and what the exit status is.
 */
#include "document_outcome.h"

#include <algorithm>
#include <utility>

#include "exit_status.h"

void add_error(document_outcome &outcome, std::string error) {
    if (!error.empty()) {
        outcome.errors.push_back(std::move(error));
    }
}

void fail_edit(document_outcome &outcome, std::size_t at, const char *what) {
    outcome.edit_failed = true;
    // document_good may still be true here, so this flag is what makes output_complete refuse the
    // commit.
    outcome.output_failed = true;
    outcome.not_editable_at = at;
    outcome.not_editable = what;
}

bool every_argument_applied(const document_outcome &outcome) {
    return std::none_of(
        outcome.results.begin(), outcome.results.end(),
        [](const argument_result &result) { return result.outcome == argument_outcome::failed; });
}

bool output_complete(const document_outcome &outcome) {
    return outcome.document_good && !outcome.output_failed;
}

int exit_status_of(const document_outcome &outcome) {
    return outcome.written && every_argument_applied(outcome) ? exit_success : exit_failure;
}
