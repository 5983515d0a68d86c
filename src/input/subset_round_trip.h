// Whether libxml2's save writes a document's internal subset so that it
// reads back as the declarations that were read. It does not always: a
// default value that is not valid for its type is dropped and its ATTLIST
// left without one, a default holding '<' or a character reference to a
// line end is written raw, a default that refers to an undeclared entity
// after a parameter-entity reference is written where no such reference
// excuses it. The subset as it would be written is parsed again (it is
// small) and its declarations compared with those read.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <vector>

// Where a declaration of the internal subset was read: an element, an
// attribute or an entity declaration (the DTD's children), or a notation.
struct declaration_line {
    const void *declaration;
    int line;
};

// What the messages name: the file (null or "-" for standard input), the
// lines of the declarations, and the line of the end of the document type
// declaration, for what none of them accounts for.
struct subset_origin {
    const char *file = nullptr;
    const std::vector<declaration_line> *lines = nullptr;
    int end_line = 0;
};

// True when the internal subset of doc (or its absence) reads back as it
// was read; otherwise false, with why in reason. parser_options are the
// document's own (XML_PARSE_HUGE).
bool subset_reads_back(xmlDoc *doc, int parser_options, const subset_origin &origin, char *reason,
                       std::size_t size);
