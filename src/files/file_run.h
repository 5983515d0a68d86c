// The runs over files, each file one document's run (document_run.h).
#pragma once

#include <string>
#include <vector>

#include "document_options.h"
#include "exit_status.h"
#include "file_access.h"

// What the file forms are told by the command line, beside the document's.
struct file_run_options : document_options {
    // Every operand is a file ("-" standard input; none, standard input).
    char **files = nullptr;
    int file_count = 0;
    bool in_place = false;
    bool check = false;
    unsigned jobs = 0; // 0: one per available core
    // What the file forms print: only the names (-l), or a diff (--diff).
    bool list = false;
    bool diff = false;
    bool null = false; // -0: --files-from's names and -l's end with NUL
    const char *files_from = nullptr;
    std::vector<const char *> include;
    std::vector<const char *> exclude;
    const char *stdin_filename = nullptr; // the name of "-" in every line
    bool follow_links = false;            // to files outside the tree too
    // Each file's rules from its .editorconfig properties (editorconfig_rules.h).
    bool editorconfig = false;
};

// The files the operands name (--files-from's among them), the tree they
// lie in, and the number that could not be listed (each reported).
struct file_operands {
    std::vector<file_entry> files;
    file_tree tree;
    int failures = 0;
    bool given = false; // a file was named at all
};
file_operands gather_operands(const file_run_options &options);

// --check without -e: standard input, named "-".
int check_standard_input(const file_run_options &options);
// One file to standard output, as the filter does standard input.
int trim_one_file(const file_run_options &options, const file_entry &entry, const file_tree &tree,
                  teardown at_exit);
// --check or --in-place over the files, on the jobs.
int trim_operands(const file_run_options &options, const file_operands &operands);
