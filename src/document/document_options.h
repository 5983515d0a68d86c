// What one document's run is told by the command line: the element
// arguments and how they trim, as plain data.
#pragma once

#include <vector>

#include "element_argument.h"
#include "namespace_bindings.h"

struct argument_plan;
struct run_notes;

struct document_options {
    bool normalize = false;
    bool respect_xml_space = false; // --respect-xml-space
    // libxml2's XML_PARSE_HUGE: no limit on text and attribute size or depth.
    bool relax_limits = false;
    // Write the input's own bytes, edited only where whitespace is trimmed.
    bool preserve_formatting = false;
    // --stream: every element argument must be one the document can be
    // trimmed by as it is read, and the document one that can be.
    bool stream = false;
    // The element arguments, in command-line order, each read once.
    std::vector<element_argument> arguments;
    // Every -N value, in command-line order, read and as it was typed.
    std::vector<namespace_binding> namespaces;
    std::vector<const char *> namespace_values;
    // The arguments as compiled for the run (argument_plan.h); null: each
    // document compiles them.
    const argument_plan *plan = nullptr;
    // The file forms' notes, gathered to be said once for the run (notes.h);
    // null: each document says its own.
    run_notes *notes = nullptr;
};
