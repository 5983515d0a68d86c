// What --in-place would do with a file, which --check says: the one
// decision both make, so that the check never asks for what the fix will
// not do.
#pragma once

#include "file_access.h"

// What became of one file.
enum class file_verdict {
    unchanged, // trimming leaves it as it is
    changes,   // --in-place replaced it, or would
    failed,    // refused or failed, and said why by its name
};

// Whether a regular file opened from a path may be replaced: not when it
// has other hard links, which the rename would split, nor when it is
// immutable or append-only, which refuse the rename, nor when it is
// compressed, which the writer does not write. A refusal is reported.
bool may_replace(const char *name, opened_file &file);

// The verdict on a file that was read whole and trimmed (status is the
// document run's), from the number of edits trimming makes in it.
file_verdict verdict_of(int status, std::size_t edits);
