// The second way of writing a trimmed document: its own bytes, edited only
// where a text or attribute value now holds less whitespace than it was
// written with.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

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
    // What could not be edited and why, when an edit could not be made.
    const char *failed_what = "the text";
    // The text node or attribute (as a node) the sink's edits are for.
    const xmlNode *editing = nullptr;
};

// Where a start tag that ends at end begins in bytes: at the last '<'
// before its end, as neither names nor values hold one (0 when bytes hold
// none).
inline std::size_t start_tag_begin_before(const unsigned char *bytes, std::size_t end) {
    std::size_t at = end;
    while (at > 0 && bytes[at] != '<') {
        --at;
    }
    return at;
}

// The edits for an element's attribute values.
bool edit_start_tag(preserving_edits &edits, const xmlNode *element);
// The same for an element met without its node: its start tag ends at
// tag_end of the input, and its attributes (as nodes, in their order) hold
// what the values are to stand for.
bool edit_start_tag_ending_at(preserving_edits &edits, const xmlNode *element, std::size_t tag_end);
// The edits for a text of length bytes of content written as [range) of
// the input.
bool edit_text_of(preserving_edits &edits, byte_range range, const xmlChar *content,
                  std::size_t length);
// The edits for a node and everything below it that the parse located.
bool edit_subtree(preserving_edits &edits, xmlNode *node);

// Makes the output in the source's own bytes: the source with the edits
// that make every text node and attribute value the parse located stand
// for what the tree holds now. Returns its length, or false when an edit
// cannot be made, and then failed_at and failed_what say where and what.
bool make_preserved_output(const xmlDoc *doc, const source_document &source, std::size_t &length,
                           std::size_t &failed_at, const char *&failed_what);

// Told of each edit make_preserved_output would make, with the text node or
// attribute it is for; window[0] is byte base of the input.
struct edit_observer {
    void *context;
    void (*edit)(void *context, const xmlNode *node, source_edit edit, const unsigned char *window,
                 std::size_t base);
    // The window's bytes before to are about to be dropped (null: not
    // needed): what the observer counts through them must be counted now.
    void (*dropping)(void *context, const unsigned char *window, std::size_t base, std::size_t to);
};

// The edits alone, in the order of the input: nothing is written, and the
// source bytes are left as they are.
bool observe_edits(const xmlDoc *doc, const source_document &source, edit_observer observer,
                   std::size_t &failed_at, const char *&failed_what);
