// The command line: options, mixed with the element arguments as getopt_long
// permutes them unless POSIXLY_CORRECT is set, then the element arguments.
#pragma once

#include <vector>

#include "namespace_bindings.h"

struct argument_plan;

struct run_options {
    bool normalize = false;
    // libxml2's XML_PARSE_HUGE: no limit on text and attribute size or depth.
    bool relax_limits = false;
    // Write the input's own bytes, edited only where whitespace is trimmed.
    bool preserve_formatting = false;
    // --stream: every element argument must be one the document can be
    // trimmed by as it is read, and the document one that can be.
    bool stream = false;
    // The element arguments, in command-line order.
    char **arguments = nullptr;
    int count = 0;
    // Every -N value, in command-line order, read and as it was typed.
    std::vector<namespace_binding> namespaces;
    std::vector<const char *> namespace_values;
    // With at least one -e, the element arguments are the -e values and
    // every operand is a file ("-" standard input; none, standard input).
    std::vector<char *> elements;
    char **files = nullptr;
    int file_count = 0;
    bool in_place = false;
    bool check = false;
    unsigned jobs = 0; // 0: one per available core
    // The arguments as compiled for the run (see run.h); null: each
    // document compiles them.
    const argument_plan *plan = nullptr;
    // What the file forms print: only the names (-l), or a diff (--diff).
    bool list = false;
    bool diff = false;
    bool null = false; // -0: --files-from's names and -l's end with NUL
    const char *files_from = nullptr;
    std::vector<const char *> include;
    std::vector<const char *> exclude;
    const char *stdin_filename = nullptr; // the name of "-" in every line
};

// Parses argv with getopt_long, which may reorder it. Returns the exit
// status when the run ends with the command line (usage, help, version, an
// option error, each already written), or -1 to go on with the document.
int read_options(int argc, char **argv, run_options &options);
