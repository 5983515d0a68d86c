// What the mode that runs does with a document besides taking its bytes:
// the filter, --in-place and --check differ here, and the sink that gets
// the bytes knows nothing of it.
#pragma once

#include "source_edits.h"

struct document_mode {
    // The option the user typed for the mode that writes the document's own
    // bytes, for the messages about what it cannot do.
    const char *name = "--preserve-formatting";
    // Said after an edit that could not be made.
    const char *when_not_edited = "";
    // What is written reaches its reader at once (standard output): a
    // failed document may be partly out already, and the run holds one
    // document, whose tree may be prefaulted.
    bool reaches_reader = false;
    // Told of every edit instead of the bytes being written, when set
    // (--check).
    const edit_observer *edits = nullptr;
};

// The filter: the document to standard output.
inline constexpr document_mode filter_mode{.reaches_reader = true};
inline constexpr document_mode in_place_mode{.name = "--in-place",
                                             .when_not_edited = "; left as it is"};
inline document_mode check_mode(const edit_observer &edits) {
    return {.name = "--check", .edits = &edits};
}
