// The runs over files, each file one document's run (document_run.h).
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"
#include "file_access.h"
#include "file_list.h"
#include "file_run_options.h"

// The files the operands name (--files-from's among them), the tree they
// lie in, and the number that could not be listed (each reported).
struct file_operands {
    std::vector<file_entry> files;
    file_tree tree;
    int failures = 0;
    bool given = false; // a file was named at all
    // --check and --in-place (but by .editorconfig's rules): files is left
    // empty, and trim_operands lists the files of these names (and their
    // tree) while its jobs take them.
    bool listed_later = false;
    list_start names;
};
file_operands gather_operands(const file_run_options &options);

// --check without -e: standard input, named "-".
int check_standard_input(const file_run_options &options);
// One file to standard output, as the filter does standard input.
int trim_one_file(const file_run_options &options, const file_entry &entry, const file_tree &tree,
                  teardown at_exit);
// --check or --in-place over the files, on the jobs.
int trim_operands(const file_run_options &options, const file_operands &operands);
