// Parses the document on standard input with libxml2, fed by our own
// reader, and accepts it only when every byte of the input went into it.
#pragma once

#include "xml_handles.h"

// What the parse saw that later steps need to know, so that they need not
// walk the whole tree to find out.
struct document_facts {
    bool entity_references = false;         // in element content
    bool namespace_names_to_escape = false; // see escape_namespace_names_for_saving
    bool elements_in_a_namespace = false;
};

struct read_document {
    // Absent after a diagnostic: libxml2's for a malformed document, ours
    // for an input that could not be read or was not taken whole.
    DocPtr doc;
    document_facts facts;
    bool empty = false; // standard input held no byte at all
    // Why the document was refused, when libxml2 has not said it: for
    // "fenwisk: <error>"; empty otherwise.
    char error[256] = {};
};

// parser_options: libxml2's, 0 or XML_PARSE_HUGE.
read_document read_standard_input_document(int parser_options);
