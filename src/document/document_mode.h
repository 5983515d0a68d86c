// What the mode that runs does with a document besides taking its bytes:
// the filter, --in-place and --check differ here, and the sink that gets
// the bytes knows nothing of it.
#pragma once

#include "document_edits.h"

struct document_mode {
    // The option the user typed for the mode that writes the document's own
    // bytes, for the messages about what it cannot do.
    const char *name = "--preserve-formatting";
    // What it cannot do to an input in an encoding it cannot edit.
    const char *refusal = "edited by --preserve-formatting";
    // Said after an edit that could not be made.
    const char *when_not_edited = "";
    // What is written reaches its reader at once (standard output): a
    // failed document may be partly out already, and the run holds one
    // document, whose tree may be prefaulted.
    bool reaches_reader = false;
    // Reads the document's edits, when set (--check), and the end of a
    // good document; unset, the edits are made and the bytes written.
    edit_reader *edits = nullptr;
};

// The filter: the document to standard output.
inline constexpr document_mode filter_mode{.reaches_reader = true};
inline constexpr document_mode in_place_mode{
    .name = "--in-place", .refusal = "edited by --in-place", .when_not_edited = "; left as it is"};
// --check writes nothing: what it cannot do is the fix it reports.
inline document_mode check_mode(edit_reader &edits) {
    return {.name = "--check", .refusal = "fixed by --in-place", .edits = &edits};
}
