// What a document's run came to decides, alone, whether its sink takes the
// output and what the run exits with.
#include "document_outcome.h"

#include <gtest/gtest.h>

#include <vector>

#include "exit_status.h"

namespace {

using o = argument_outcome;

struct outcome_case {
    const char *what;
    bool document_good;
    bool output_failed;
    bool written;
    std::vector<argument_outcome> arguments;
    bool complete; // the sink takes the output
    bool applied;  // every argument evaluated
    int status;
};

const outcome_case cases[] = {
    {"good and written", true, false, true, {o::selected, o::selected_nothing}, true, true, 0},
    {"no argument", true, false, true, {}, true, true, 0},
    {"an argument failed", true, false, true, {o::selected, o::failed}, true, false, 1},
    {"only argument failed", true, false, true, {o::failed}, true, false, 1},
    {"the commit failed", true, false, false, {o::selected}, true, true, 1},
    {"an edit failed", true, true, false, {o::selected}, false, true, 1},
    {"malformed", false, false, false, {o::selected_nothing}, false, true, 1},
};

TEST(DocumentOutcome, DecidesTheCommitAndTheStatus) {
    for (const outcome_case &c : cases) {
        document_outcome outcome(c.arguments.size());
        for (std::size_t i = 0; i < c.arguments.size(); ++i) {
            outcome.results[i].outcome = c.arguments[i];
        }
        outcome.document_good = c.document_good;
        outcome.output_failed = c.output_failed;
        outcome.written = c.written;
        EXPECT_EQ(output_complete(outcome), c.complete) << c.what;
        EXPECT_EQ(every_argument_applied(outcome), c.applied) << c.what;
        EXPECT_EQ(exit_status_of(outcome), c.status) << c.what;
    }
}

TEST(DocumentOutcome, AFailedEditStopsTheOutputAndSaysWhere) {
    document_outcome outcome(1);
    outcome.document_good = true;
    fail_edit(outcome, 42, "the attribute");
    EXPECT_FALSE(output_complete(outcome));
    EXPECT_TRUE(outcome.edit_failed);
    EXPECT_EQ(outcome.not_editable_at, 42u);
    EXPECT_STREQ(outcome.not_editable, "the attribute");
    add_error(outcome, "");
    EXPECT_TRUE(outcome.errors.empty()) << "an empty error is none";
    add_error(outcome, "x: cannot");
    EXPECT_EQ(outcome.errors.size(), 1u);
}

} // namespace
