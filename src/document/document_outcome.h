// Everything one document's run came to, filled by whichever path took the
// document and complete before anything is reported, so that the notes,
// the messages and the exit status are decided once, from it alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "notes.h"

struct document_outcome {
    std::vector<argument_result> results; // one an element argument
    bool document_good = false;           // read whole and trimmed
    bool input_empty = false;             // standard input held no byte at all
    std::vector<std::string> errors;      // why the run failed, where ours to say
    // The output could not be made (an edit, the save): nothing is committed.
    bool output_failed = false;
    // Where an edit could not be made, and what, when that is why.
    bool edit_failed = false;
    std::size_t not_editable_at = 0;
    const char *not_editable = nullptr;
    // A document that failed after its first bytes were sent.
    unsigned long long sent_before_failure = 0;
    bool left_in_file = false; // a regular file that held more than the run wrote
    bool written = false;      // committed to its sink

    explicit document_outcome(std::size_t argument_count) : results(argument_count) {}
};

void add_error(document_outcome &outcome, std::string error);
void fail_edit(document_outcome &outcome, std::size_t at, const char *what);

// Whether every element argument was evaluated: a file is not replaced by
// a document some argument failed on.
bool every_argument_applied(const document_outcome &outcome);

// Whether the sink is to take the output (else it is abandoned).
bool output_complete(const document_outcome &outcome);

// 0 when the document was written whole by every argument, else 1.
int exit_status_of(const document_outcome &outcome);
