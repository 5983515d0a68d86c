// The second way of writing a trimmed document: its own bytes, edited only
// where a text or attribute value now holds less whitespace than it was
// written with.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdio>

#include "source_text.h"

// The input's bytes, or a window of them: bytes[0] is byte base of the
// input.
struct source_document {
    unsigned char *bytes; // write_preserving makes the output here, over them
    std::size_t size;
    const source_encoding *encoding;
    std::size_t base = 0;
};

// Making the edits, node by node, in the order of the document; the sink
// is given them with offsets in the window.
struct preserving_edits {
    const xmlDoc *doc;
    source_document source;
    edit_sink sink;
    std::size_t failed_at = 0; // in the input, when an edit could not be made
    // False when no argument can have selected an attribute: then no start
    // tag needs looking at.
    bool attributes = true;
    // The text node or attribute (as a node) the sink's edits are for.
    const xmlNode *editing = nullptr;
};

// The edits for an element's attribute values.
bool edit_start_tag(preserving_edits &edits, const xmlNode *element);
// The edits for a node and everything below it that the parse located.
bool edit_subtree(preserving_edits &edits, xmlNode *node);

// Writes the source to out with the edits that make every text node and
// attribute value the parse located stand for what the tree holds now.
// When an edit cannot be made nothing is written, and failed_at says
// where. Either way the source bytes are used up.
bool write_preserving(const xmlDoc *doc, const source_document &source, std::FILE *out,
                      std::size_t &failed_at);

// Told of each edit write_preserving would make, with the text node or
// attribute it is for; window[0] is byte base of the input.
struct edit_observer {
    void *context;
    void (*edit)(void *context, const xmlNode *node, source_edit edit, const unsigned char *window,
                 std::size_t base);
};

// The edits alone, in the order of the input: nothing is written, and the
// source bytes are left as they are.
bool observe_edits(const xmlDoc *doc, const source_document &source, edit_observer observer,
                   std::size_t &failed_at);
