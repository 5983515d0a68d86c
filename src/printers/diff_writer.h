// --diff: a unified diff of a file and what --in-place would write, made
// from the edits as they come (each deletes bytes or puts one space for
// them), with three lines of context, as patch -p1 and git apply read it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "file_output.h"

struct diff_writer {
    std::string name; // in git's header lines, quoted as git quotes it
    file_output *out = nullptr;
    // The lines from the last line start where both versions began a line:
    // an edit may delete line ends.
    std::string old_lines;
    std::string new_lines;
    bool changed = false;
    std::size_t old_line = 1; // the first line of old_lines
    std::size_t new_line = 1;
    // Unchanged lines not in a hunk yet: the last three before a change.
    std::deque<std::string> before;
    // The hunk being made, and the unchanged lines since its last change.
    bool in_hunk = false;
    std::size_t hunk_old_start = 0, hunk_new_start = 0;
    std::size_t hunk_old_count = 0, hunk_new_count = 0;
    std::string hunk;
    std::deque<std::string> after;
    bool headed = false;
};

// Bytes that stay as they are.
void diff_same(diff_writer &diff, const unsigned char *bytes, std::size_t size);
// Bytes deleted, or replaced by one space.
void diff_edit(diff_writer &diff, const unsigned char *bytes, std::size_t size, bool space);
// The end of the input: the last hunk goes out.
void diff_end(diff_writer &diff);
