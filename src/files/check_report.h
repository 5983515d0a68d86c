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
};

// The observer that adds the lines to report.
edit_observer observe_into(check_report &report);

// Writes the file's lines on standard output in one piece, so that files
// checked at once never mix their lines. Returns false on a write error.
bool send_check_report(const check_report &report);
