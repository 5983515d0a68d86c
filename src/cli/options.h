// The command line: options, mixed with the element arguments as getopt_long
// permutes them unless POSIXLY_CORRECT is set, then the element arguments.
#pragma once

#include <vector>

#include "file_run.h"

struct run_options : file_run_options {
    // With at least one -e, the element arguments are the -e values and
    // every operand is a file.
    std::vector<char *> elements;
};

// Parses argv with getopt_long, which may reorder it. Returns the exit
// status when the run ends with the command line (usage, help, version, an
// option error, each already written), or -1 to go on with the document.
int read_options(int argc, char **argv, run_options &options);

// After the reason for a usage error: the form's usage and where to read
// more. Returns the exit status.
int usage_error(bool file_form);
