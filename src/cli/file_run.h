// One document's run, parametrized by where it comes from and where it
// goes, and the runs over files made of it.
#pragma once

#include <unistd.h>

#include <cstdio>

#include "options.h"
#include "run.h"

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

int trim_document(const run_options &options, const document_io &io, teardown at_exit);

// The document on standard input to standard output.
int trim_standard_input(const run_options &options, teardown at_exit);
// --check without -e: standard input, named "-".
int check_standard_input(const run_options &options);
// With -e: the files named (standard input when none is), one to standard
// output, or each in place, or each checked.
int trim_files(const run_options &options, teardown at_exit);
