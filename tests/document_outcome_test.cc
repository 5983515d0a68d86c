// What a document's run came to decides, alone, whether its sink takes the
// output and what the run exits with.
#include "document_outcome.h"

#include <gtest/gtest.h>

#include <vector>

#include "exit_status.h"

namespace {

using o = argument_outcome;

// One row of the table: the first four fields after the label and the argument list are copied
// into an outcome, and the last three are what the functions must answer for it.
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
    {.what = "good and written",
     .document_good = true,
     .output_failed = false,
     .written = true,
     .arguments = {o::selected, o::selected_nothing},
     .complete = true,
     .applied = true,
     .status = 0},
    {.what = "no argument",
     .document_good = true,
     .output_failed = false,
     .written = true,
     .arguments = {},
     .complete = true,
     .applied = true,
     .status = 0},
    {.what = "an argument failed",
     .document_good = true,
     .output_failed = false,
     .written = true,
     .arguments = {o::selected, o::failed},
     .complete = true,
     .applied = false,
     .status = 1},
    {.what = "only argument failed",
     .document_good = true,
     .output_failed = false,
     .written = true,
     .arguments = {o::failed},
     .complete = true,
     .applied = false,
     .status = 1},
    {.what = "the commit failed",
     .document_good = true,
     .output_failed = false,
     .written = false,
     .arguments = {o::selected},
     .complete = true,
     .applied = true,
     .status = 1},
    {.what = "an edit failed",
     .document_good = true,
     .output_failed = true,
     .written = false,
     .arguments = {o::selected},
     .complete = false,
     .applied = true,
     .status = 1},
    {.what = "malformed",
     .document_good = false,
     .output_failed = false,
     .written = false,
     .arguments = {o::selected_nothing},
     .complete = false,
     .applied = true,
     .status = 1},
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
    // The document stays good, so the edit alone must make the output incomplete. The offset and
    // the description are kept for the message.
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
