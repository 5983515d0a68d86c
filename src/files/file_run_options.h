// What the file forms are told by the command line, beside the document's.
#pragma once

#include <vector>

#include "document_options.h"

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
    bool hidden = false;                  // walks enter hidden directories too
    // Each file's rules from its .editorconfig properties (editorconfig_rules.h).
    bool editorconfig = false;
};
