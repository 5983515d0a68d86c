// The second way of writing a trimmed document: its own bytes, edited only
// where a text or attribute value now holds less whitespace than it was
// written with.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdio>

#include "source_text.h"

struct source_document {
    unsigned char *bytes; // the output is made here, over the source
    std::size_t size;
    const source_encoding *encoding;
};

// Writes the source to out with the edits that make every text node and
// attribute value the parse located stand for what the tree holds now.
// When an edit cannot be made nothing is written, and error says where.
// Either way the source bytes are used up.
bool write_preserving(const xmlDoc *doc, const source_document &source, std::FILE *out,
                      char *error, std::size_t error_size);
