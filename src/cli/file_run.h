// The runs over files, each file one document's run (document_run.h).
#pragma once

#include "document_run.h"
#include "options.h"

// --check without -e: standard input, named "-".
int check_standard_input(const run_options &options);
// With -e: the files named (standard input when none is), one to standard
// output, or each in place, or each checked.
int trim_files(const run_options &options, teardown at_exit);
