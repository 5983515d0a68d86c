// What --check finds in one file: one line for every edit trimming would
// make, in the form compilers use, FILE:LINE:COLUMN: what; or the edits
// as a diff; or only their number (-l).
#pragma once

#include <cstddef>
#include <string>

#include "diff_writer.h"
#include "file_output.h"
#include "source_edits.h"

enum class check_form { lines, diff, count };

struct check_report {
    const char *name = nullptr;
    std::string shown; // the name in the lines: printable_name
    file_output *out = nullptr;
    check_form form = check_form::lines;
    std::size_t edits = 0;
    // Lines and columns are counted through the input as the edits come;
    // a byte-order mark is not a column.
    std::size_t counted_to = 0;
    unsigned long line = 1;
    unsigned long column = 1;
    bool after_carriage_return = false;
    diff_writer diff;
    std::size_t diffed_to = 0;
};

// The observer that adds the lines to report.
edit_observer observe_into(check_report &report);

// The input has ended: its last bytes are window[0, size), byte base of
// the input first.
void finish_check_report(check_report &report, const unsigned char *window, std::size_t base,
                         std::size_t size);
