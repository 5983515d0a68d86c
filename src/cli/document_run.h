// One document from its input to its output: read, trimmed on the path
// chosen for it (as it streams, or on the whole tree), written, and its
// outcome reported. The same for standard input and for every file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "exit_status.h"
#include "notes.h"
#include "options.h"
#include "stream_selection.h"

struct check_report;

struct document_io {
    int fd = STDIN_FILENO;
    // The name every message about the document begins with; null for
    // standard input without -e, whose messages stay as they always were.
    const char *subject = nullptr;
    std::FILE *out = stdout;
    // --check: the edits are told here, and nothing is written.
    check_report *check = nullptr;
};

// What the element arguments come to, made once for a run and read by every
// document of it: the selection a document streams by, or why none does
// and the line to say when the tree that takes the document runs out.
struct argument_plan {
    bool streams = false;
    stream_selection selection;
    stream_selection shadow; // for the notes on paths that select nothing
    stream_refusal refusal;
    std::string whole_document;
    command_for_notes command; // the options the notes' commands repeat

    explicit argument_plan(const run_options &options);
};

int trim_document(const run_options &options, const document_io &io, teardown at_exit);

// The document on standard input to standard output.
int trim_standard_input(const run_options &options, teardown at_exit);

// Makes libxml2 open nothing but standard input from now on: no catalog,
// external entity, DTD or network resource. (The benchmark's floor takes
// this step the same way.)
void open_standard_input_only();
