// What --check prints: one line for every edit trimming would make, in the
// form compilers use, FILE:LINE:COLUMN: what.
#pragma once

#include <cstddef>
#include <string>

#include "preserving_writer.h"

struct check_report {
    const char *name;
    std::string lines;
    std::size_t edits = 0;
    // Lines and columns are counted through the input as the edits come.
    std::size_t counted_to = 0;
    unsigned long line = 1;
    unsigned long column = 1;
    bool after_carriage_return = false;
    bool write_failed = false;
    int write_error = 0;
};

// The observer that adds the lines to report.
edit_observer observe_into(check_report &report);

// Writes the lines so far on standard output in one piece, so that files
// checked at once never split a line (a file's lines are sent whole up to
// 64 KiB, so that memory does not grow with the edits). Returns false when
// this or an earlier write failed.
bool send_check_report(check_report &report);
