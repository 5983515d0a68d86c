// The command line: options, mixed with the element arguments as getopt_long
// permutes them unless POSIXLY_CORRECT is set, then the element arguments.
#pragma once

#include <libxml/tree.h>

#include <vector>

enum class option_outcome {
    run,           // go on with the document
    usage,         // -h or -?
    help,          // --help: the usage and the long options
    version,       // --version
    error,         // getopt_long has written its diagnostic
    invalid_value, // an option value was refused, with a diagnostic of ours
    out_of_memory, // a -N value could not be kept
};

struct parsed_options {
    option_outcome outcome = option_outcome::run;
    bool normalize = false;
    // libxml2's XML_PARSE_HUGE: no limit on text and attribute size or depth.
    bool relax_limits = false;
    // Write the input's own bytes, edited only where whitespace is trimmed.
    bool preserve_formatting = false;
    // Index in argv of the first element argument, once the outcome is run.
    int first_element_argument = 0;
    // Every -N value as it was typed, in command-line order.
    std::vector<const char *> namespace_values;
};

// Parses argv with getopt_long, which may reorder it. Every -N value goes to
// the namespace holder, in command-line order. Parsing stops at the first
// option that ends the process.
parsed_options parse_options(int argc, char **argv, xmlNode *namespace_holder);
