// What --check finds in one file: one line for every edit trimming would
// make, in the form compilers use, FILE:LINE:COLUMN: what; or the edits
// as a diff; or only their number (-l).
#pragma once

#include <cstddef>
#include <string>

#include "diff_writer.h"
#include "document_edits.h"
#include "file_output.h"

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

// Adds the chunk's edits to the report, and counts through what is to be
// dropped of its window.
void read_edits(check_report &report, const edit_chunk &chunk);

// The input has ended, good: its last bytes are in the window.
void finish_check_report(check_report &report, const edit_window &window);

// --check's reader of the edits: they go to report (set its name and
// output first).
class check_edits final : public edit_reader {
  public:
    explicit check_edits(check_report &report);
    void read(const edit_chunk &chunk) override { read_edits(report_, chunk); }
    void end(const edit_window &window) override { finish_check_report(report_, window); }

  private:
    check_report &report_;
};
